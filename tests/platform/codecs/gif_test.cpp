/*
 * Checks a GIF decoder against files built in memory. A test describes a picture as hex-digit rows
 * and a palette, Encode turns that into bytes through giflib, Decode runs the decoder over them,
 * and Layout turns the bitmap back into hex rows for comparison. The decoder swaps index 0 with
 * the background index, so checks undo that through FileIndex or look colours up by the stored
 * index. Other tests damage a well-formed file, by removing its colour map or cutting it short,
 * and check the status and whether a bitmap exists.
 */
#include "StatusNames.h"
#include "platform/codecs/Decoders.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <gif_lib.h>

#include <vector>

using codecs::DecodedImage;
using codecs::StatusCode;

namespace {

using Palette = std::vector<GifColorType>;

// The width and height must match the rows in pixels, because Indices walks them and not the
// string. Leaving transparent at -1 writes no graphics control extension at all; index 0 is a real
// value.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    QString pixels;       // rows of hex digits separated by '/', top row first
    Palette localMap;     // empty: the frame uses the global map
    bool interlaced = false;
    int transparent = -1; // index named by a graphics control extension
};

struct Gif {
    int screenW = 0, screenH = 0, background = 0;
    Palette globalMap;
    std::vector<Frame> frames;
};

Frame At(int left, int top, int width, int height, const QString& pixels)
{
    Frame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.pixels = pixels;
    return f;
}

// Green rises by one per entry, so the entries of the ramps used here all differ, and the seed
// moves only red. Ramp(4, 10) starts 10/100/250, 13/101/243 and Ramp(2, 200) starts 200/100/250,
// so a colour taken from the wrong map shows up.
Palette Ramp(int n, int seed)
{
    Palette p;
    for (int i = 0; i < n; ++i)
        p.push_back(GifColorType{GifByteType(seed + i * 3), GifByteType(100 + i), GifByteType(250 - i * 7)});
    return p;
}

// Hex-digit rows to indices; digits beyond the row's length are a fixture bug.
std::vector<GifPixelType> Indices(const QString& rows, int width, int height)
{
    std::vector<GifPixelType> out;
    const QStringList list = rows.split('/');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out.push_back(GifPixelType(QString(list.value(y).at(x)).toInt(nullptr, 16)));
    return out;
}

// Write callback for giflib, which takes a return value other than n as a failed write. UserData
// is the address of the QByteArray given to EGifOpen, so that array must outlive the encoder.
int AppendToArray(GifFileType* gif, const GifByteType* data, int n)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
}

struct MapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using MapHandle = std::unique_ptr<ColorMapObject, MapDeleter>;

// An empty palette gives a null handle, which giflib takes as no map. GifMakeMapObject also
// returns null when the count is not a power of two, so palettes need 2, 4, 8, 16 and so on
// entries.
MapHandle MakeMap(const Palette& p)
{
    return MapHandle(p.empty() ? nullptr : GifMakeMapObject(int(p.size()), p.data()));
}

// Encodes with giflib's own encoder, so the fixtures are GIFs as real files hold them.
QByteArray Encode(const Gif& file)
{
    QByteArray bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, AppendToArray, &error);
    if (!gif)
        return {};
    // The version goes out together with the screen descriptor, so it has to be chosen first; the
    // graphics control extension belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    MapHandle global = MakeMap(file.globalMap);
    bool ok = EGifPutScreenDesc(gif, file.screenW, file.screenH, 8, file.background, global.get()) == GIF_OK;
    for (const Frame& f : file.frames) {
        if (f.transparent >= 0) {
            GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
            GifByteType ext[4];
            const size_t len = EGifGCBToExtension(&gcb, ext);
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
        }
        MapHandle local = MakeMap(f.localMap);
        ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local.get()) == GIF_OK;
        std::vector<GifPixelType> px = Indices(f.pixels, f.width, f.height);
        std::vector<int> rows;
        // Lines are stored in the order they are put, so the four interlace passes are laid out
        // here. With 10 rows the order is 0 8, then 4, then 2 6, then 1 3 5 7 9.
        if (f.interlaced) {
            for (int y = 0; y < f.height; y += 8) rows.push_back(y);
            for (int y = 4; y < f.height; y += 8) rows.push_back(y);
            for (int y = 2; y < f.height; y += 4) rows.push_back(y);
            for (int y = 1; y < f.height; y += 2) rows.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y) rows.push_back(y);
        }
        for (int y : rows)
            ok = ok && EGifPutLine(gif, px.data() + y * f.width, f.width) == GIF_OK;
    }
    // EGifCloseFile stands left of && so that it runs even after a failed write, when the chain
    // above has skipped the rest; it also frees the encoder. A failure gives an empty array.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? bytes : QByteArray();
}

// giflib refuses to write a frame without any colour table, so one is removed afterwards.
QByteArray WithoutGlobalMap(QByteArray gif)
{
    // Byte 10 is the packed field of the screen descriptor. Its low three bits hold the map size:
    // 1 gives 2 << 1 = 4 entries, so 12 bytes go from offset 13, where the map begins. The count
    // has to be read before the next line clears those bits along with the map flag.
    const int entries = 2 << (gif[10] & 7);
    gif[10] = char(gif[10] & 0x70);
    gif.remove(13, entries * 3);
    return gif;
}

DecodedImage Decode(const QByteArray& bytes, codecs::Status* status = nullptr)
{
    codecs::MemorySource src(bytes.constData(), std::size_t(bytes.size()));
    DecodedImage img;
    codecs::Status s = codecs::DecodeGif(src, img);
    if (status)
        *status = s;
    return img;
}

// The decoder stores the background as index 0 and index 0 as the background, table entries
// with them, so that the bitmap as made shows the background untouched; `background` undoes
// that and gives the file's own indices.
int FileIndex(int stored, int background)
{
    // The swap is its own inverse. With background 2, stored 0 gives 2, stored 2 gives 0 and 1
    // stays 1; with background 0 nothing changes.
    return stored == 0 ? background : stored == background ? 0 : stored;
}

QString Layout(const gfx::Bitmap& bmp, int background = 0)
{
    QStringList rows;
    for (int y = 0; y < bmp.Height(); ++y) {
        QString row;
        for (int x = 0; x < bmp.Width(); ++x)
            row += QString::number(FileIndex(bmp.Row(y)[x], background), 16);
        rows << row;
    }
    return rows.join('/');
}

// 64 x 64 with a busy pattern so the image data spans many blocks; no pixel
// uses the background index 0.
Gif Busy()
{
    QStringList rows;
    // A fixed seed and wrapping 32-bit arithmetic give the same picture on each run. The remainder
    // plus 1 lies in 1 to 15, so a 0 in a decoded layout can only be background.
    std::uint32_t noise = 12345;
    for (int y = 0; y < 64; ++y) {
        QString row;
        for (int x = 0; x < 64; ++x) {
            noise = noise * 1103515245u + 12345u;
            row += QString::number((noise >> 16) % 15 + 1, 16);
        }
        rows << row;
    }
    return Gif{64, 64, 0, Ramp(16, 1), {At(0, 0, 64, 64, rows.join('/'))}};
}

} // namespace

Q_DECLARE_METATYPE(Palette)

class GifTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signature_data();
    void signature();
    void decodes_data();
    void decodes();
    void clearEntryKeepsItsPixels_data();
    void clearEntryKeepsItsPixels();
    void refuses_data();
    void refuses();
    void truncated_data();
    void truncated();
};

void GifTest::signature_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("gif");
    QTest::newRow("gif89a") << QByteArray("GIF89a\x01\x00") << true;
    QTest::newRow("gif87a") << QByteArray("GIF87a") << true;
    QTest::newRow("too short") << QByteArray("GIF89") << false;
    QTest::newRow("other version") << QByteArray("GIF90a") << false;
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1a\n") << false;
}

void GifTest::signature()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, gif);
    QCOMPARE(codecs::IsGifSignature(reinterpret_cast<const std::uint8_t*>(head.constData()),
                                    std::size_t(head.size())),
             gif);
}

void GifTest::decodes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Palette>("table");

    const Palette global = Ramp(4, 10);
    const Palette two = Ramp(2, 200);
    const Palette sixteen = Ramp(16, 30);
    Frame local = At(0, 0, 2, 2, "01/11");
    local.localMap = two;
    Frame interlaced = At(0, 0, 2, 10, "00/11/22/33/44/55/66/77/88/99");
    interlaced.interlaced = true;
    Frame transparent = At(0, 0, 2, 2, "12/21");
    transparent.transparent = 1;

    QTest::newRow("frame at an offset on the background")
        << Encode({4, 3, 2, global, {At(1, 1, 2, 2, "01/10")}}) << "2222/2012/2102" << global;
    QTest::newRow("local map replaces the global one") << Encode({2, 2, 3, global, {local}}) << "01/11" << two;
    QTest::newRow("interlaced rows in order")
        << Encode({2, 10, 0, sixteen, {interlaced}}) << "00/11/22/33/44/55/66/77/88/99" << sixteen;
    QTest::newRow("only the first frame shows")
        << Encode({2, 2, 0, global, {At(0, 0, 2, 2, "01/10"), At(0, 0, 2, 2, "33/33")}}) << "01/10" << global;
    QTest::newRow("transparency index ignored") << Encode({2, 2, 0, global, {transparent}}) << "12/21" << global;
    // The width becomes left + width = 1 + 2 = 3, and the column the frame leaves free shows
    // background 3.
    QTest::newRow("screen 0x0 takes the frame's extent")
        << Encode({0, 0, 3, global, {At(1, 0, 2, 2, "01/10")}}) << "301/310" << global;
    QTest::newRow("frame 0x0 leaves the background")
        << Encode({3, 2, 1, global, {At(0, 0, 0, 0, "")}}) << "111/111" << global;
    // Of the frame only column 0 lands on the screen, at x = 2, and only its first two rows, at y
    // = 1 and 2: digits 1 and 3.
    QTest::newRow("frame reaching past the screen is clipped")
        << Encode({3, 3, 0, global, {At(2, 1, 2, 3, "12/31/22")}}) << "000/001/003" << global;
    QTest::newRow("frame larger than the screen is clipped")
        << Encode({2, 2, 0, global, {At(0, 0, 3, 3, "123/231/312")}}) << "12/23" << global;
    QTest::newRow("frame wholly outside the screen")
        << Encode({2, 2, 3, global, {At(5, 5, 2, 2, "01/10")}}) << "33/33" << global;
    QTest::newRow("indices beyond a 2-entry map find zero entries")
        << Encode({3, 2, 5, two, {At(0, 0, 2, 2, "03/31")}}) << "035/315" << two;
}

void GifTest::decodes()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, layout);
    QFETCH(Palette, table);
    QVERIFY2(!file.isEmpty(), "fixture could not be encoded");

    codecs::Status status = codecs::Status::Ok();
    DecodedImage img = Decode(file, &status);
    QVERIFY2(status.ok(), status.Message().c_str());
    QVERIFY(img.bitmap);
    QCOMPARE(img.bitmap->BitsPerPixel(), 8);
    QVERIFY(!img.hasAlpha);
    // The screen descriptor's background index.
    const int background = static_cast<unsigned char>(file[11]);
    QCOMPARE(Layout(*img.bitmap, background), layout);
    const gfx::RGBQuad* colours = img.bitmap->ColorTable();
    // Checks the whole table, not just the entries in use. With background 2, entry 0 must hold
    // the file's colour 2 and entry 2 its colour 0; an index past the map must be all zero.
    for (int i = 0; i < 256; ++i) {
        const int index = FileIndex(i, background);
        const gfx::RGBQuad want = index < int(table.size())
            ? gfx::RGBQuad{table[index].Blue, table[index].Green, table[index].Red, 0}
            : gfx::RGBQuad{};
        QVERIFY2(colours[i] == want, qPrintable(QString("colour %1").arg(i)));
    }
}

void GifTest::clearEntryKeepsItsPixels_data()
{
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("transparent");
    QTest::newRow("the background is clear") << 2 << 2;
    QTest::newRow("background 0, another clear") << 0 << 1;
    QTest::newRow("entry 0 clear, another background") << 3 << 0;
}

// A frame that leaves a screen column uncovered: every pixel, framed or background, shows
// its file entry's colour, and only the clear entry's pixels are clear.
void GifTest::clearEntryKeepsItsPixels()
{
    QFETCH(int, background);
    QFETCH(int, transparent);
    const Palette global = Ramp(4, 10);
    Frame frame = At(0, 0, 2, 2, "01/23");
    frame.transparent = transparent;
    const QByteArray file = Encode({3, 2, background, global, {frame}});
    QVERIFY2(!file.isEmpty(), "fixture could not be encoded");
    codecs::Status status = codecs::Status::Ok();
    const DecodedImage img = Decode(file, &status);
    QVERIFY2(status.ok(), status.Message().c_str());
    const gfx::Bitmap& bmp = *img.bitmap;
    const char* const want[2] = {"01", "23"};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Column 2 lies outside the 2-pixel-wide frame, so the background is expected there.
            // The want rows repeat the frame's pixel string and have to change with it.
            const int index = x < 2 ? want[y][x] - '0' : background;
            const int stored = bmp.Row(y)[x];
            // Looking the colour up through the stored index makes the check independent of how
            // the decoder renumbers entries. With background 2 and transparent 2, the frame's
            // pixel 2 and the whole last column get alpha 0.
            const gfx::RGBQuad colour = bmp.ColorTable()[stored];
            QCOMPARE(colour, (gfx::RGBQuad{global[index].Blue, global[index].Green, global[index].Red, 0}));
            QCOMPARE(int(bmp.paletteAlpha.at(std::size_t(stored))), index == transparent ? 0 : 255);
        }
}

void GifTest::refuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<StatusCode>("code");
    const Palette global = Ramp(4, 10);
    QTest::newRow("screen and frame both 0x0") << Encode({0, 0, 0, global, {At(0, 0, 0, 0, "")}})
                                               << StatusCode::BadHeader;
    QTest::newRow("no colour map") << WithoutGlobalMap(Encode({2, 2, 0, global, {At(0, 0, 2, 2, "01/10")}}))
                                   << StatusCode::Unsupported;
    QTest::newRow("no image") << Encode({2, 2, 0, global, {}}) << StatusCode::NoImage;
    QTest::newRow("not a GIF") << QByteArray("GIF?? certainly not an image") << StatusCode::NotRecognised;
}

void GifTest::refuses()
{
    QFETCH(QByteArray, file);
    QFETCH(StatusCode, code);
    codecs::Status status = codecs::Status::Ok();
    DecodedImage img = Decode(file, &status);
    QVERIFY(!status.ok());
    QVERIFY(!status.reason().empty());
    QCOMPARE(status.code(), code);
    QCOMPARE(status.format(), std::string("GIF"));
    QVERIFY(!img.bitmap);
}

void GifTest::truncated_data()
{
    QTest::addColumn<int>("keep");       // bytes kept, counted from the end when negative
    QTest::addColumn<QString>("expect"); // fail, partial or whole
    // 6 signature + 7 screen descriptor + 48 map + 10 image descriptor, then the data.
    QTest::newRow("signature only") << 6 << "fail";
    QTest::newRow("in the screen descriptor") << 10 << "fail";
    QTest::newRow("in the global map") << 20 << "fail";
    // The image descriptor spans bytes 61 to 70, so 66 stops five bytes into it and 71 right after
    // it. 76 adds the code size, one block length and three data bytes.
    QTest::newRow("in the image descriptor") << 66 << "fail";
    QTest::newRow("before the code size") << 71 << "fail";
    QTest::newRow("in the first row") << 76 << "fail";
    QTest::newRow("half the data") << -1000 << "partial";
    QTest::newRow("without trailer") << -1 << "whole";
    QTest::newRow("without block terminator") << -2 << "whole";
}

void GifTest::truncated()
{
    QFETCH(int, keep);
    QFETCH(QString, expect);
    const QByteArray whole = Encode(Busy());
    // Guarantees that cutting 1000 bytes still leaves more than 1000, far past the 71 that precede
    // the image data, so the partial case has a complete first row to compare.
    QVERIFY(whole.size() > 2000);
    const DecodedImage reference = Decode(whole);
    QVERIFY(reference.bitmap);

    codecs::Status status = codecs::Status::Ok();
    const DecodedImage img = Decode(whole.left(keep >= 0 ? keep : whole.size() + keep), &status);
    if (expect == "fail") {
        QVERIFY(!status.ok());
        QVERIFY(!status.reason().empty());
        QCOMPARE(status.code(), StatusCode::Truncated);
        QVERIFY(!img.bitmap);
        return;
    }
    QVERIFY2(status.ok(), status.Message().c_str());
    QVERIFY(img.bitmap);
    const QString got = Layout(*img.bitmap);
    const QString want = Layout(*reference.bitmap);
    if (expect == "whole") {
        QCOMPARE(got, want);
        return;
    }
    // What was decoded is right; everything else is the background, never stale bytes.
    QCOMPARE(got.left(64), want.left(64));
    QVERIFY(got.endsWith(QString(64, '0')));
    // Both layouts have their separators at the same places, so a differing character is a pixel.
    // Busy() never draws 0, which is why 0 can stand for an undecoded one.
    for (int i = 0; i < got.size(); ++i)
        QVERIFY2(got[i] == want[i] || got[i] == '0', qPrintable(QString("pixel %1").arg(i)));
}

QTEST_GUILESS_MAIN(GifTest)
#include "gif_test.moc"

#include "MetadataFixtures.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/Orientation.h"
#include "platform/pixels/RowReader.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The 3 x 2 pattern "ABC/DEF" as each orientation shows it upright, as Pillow's
// ImageOps.exif_transpose draws files tagged by exiftool -Orientation#=N.
const char* const kUpright[9] = {nullptr, "ABC/DEF", "CBA/FED", "FED/CBA", "DEF/ABC",
                                 "AD/BE/CF", "DA/EB/FC", "FC/EB/DA", "CF/BE/AD"};

// The parts are the rows from top to bottom, so rows[y][x] - 'A' is the letter's number. For
// orientation 6, "DA/EB/FC" gives three rows of two, with letter 3 in the top left corner.
QList<QByteArray> Rows(const char* layout)
{
    return QByteArray(layout).split('/');
}

// A stored value for letter k at each depth; at one bit only A and B are set, which still
// tells every orientation apart.
unsigned ValueFor(int bpp, int k)
{
    switch (bpp) {
    case 1:
        return k < 2 ? 1 : 0;
    case 4:
        return unsigned(k + 1);
    case 8:
        return unsigned(10 * (k + 1));
    default:
        // The bytes of each value differ, so swapped bytes would show. Letter 5 gives 0x80060C12,
        // of which Masked keeps 0x0C12 at 16 bits. The high term puts 0x00, 0x40 or 0x80 in the
        // fourth byte, so a 32-bit turn that lost that byte would be caught.
        return 0x010203u * unsigned(k + 1) + 0x40000000u * unsigned(k % 3);
    }
}

// Reads the raw stored value, which up to 8 bits is a palette index and not a colour. Comparing
// these shows that a turn moves pixels without touching them.
unsigned StoredAt(const gfx::Bitmap& bmp, int x, int y)
{
    const std::uint8_t* row = bmp.Row(y);
    switch (bmp.BitsPerPixel()) {
    case 1:
        // The leftmost pixel is the top bit: x = 10 is bit 5 of byte 1. At 4 bits the even pixel
        // has the high half of the byte.
        return row[x / 8] >> (7 - x % 8) & 1;
    case 4:
        return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    case 8:
        return row[x];
    default: {
        const int bytes = bmp.BitsPerPixel() / 8;
        unsigned v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= unsigned(row[x * bytes + i]) << (8 * i);
        return v;
    }
    }
}

// The counterpart of StoredAt, with the same layout. At 1 and 4 bits it only sets bits, so the
// pixel has to be zero beforehand and v has to fit the depth, or it would spill into a neighbour.
// The callers pass v through Masked for that reason.
void Store(gfx::Bitmap& bmp, int x, int y, unsigned v)
{
    std::uint8_t* row = bmp.Row(y);
    switch (bmp.BitsPerPixel()) {
    case 1:
        row[x / 8] = std::uint8_t(row[x / 8] | v << (7 - x % 8));
        return;
    case 4:
        row[x / 2] = std::uint8_t(row[x / 2] | v << (x % 2 ? 0 : 4));
        return;
    case 8:
        row[x] = std::uint8_t(v);
        return;
    default:
        for (int i = 0; i < bmp.BitsPerPixel() / 8; ++i)
            row[x * (bmp.BitsPerPixel() / 8) + i] = std::uint8_t(v >> (8 * i));
    }
}

unsigned Masked(int bpp, unsigned v)
{
    // Shifting a 32-bit value by 32 is undefined in C++, so the full depth is returned as it is.
    // At 4 bits the mask is 15.
    return bpp >= 32 ? v : v & ((1u << bpp) - 1);
}

// Colours far apart, so that JPEG's losses cannot turn one letter into another.
const QRgb kColours[6] = {qRgb(220, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 220),
                          qRgb(230, 230, 40), qRgb(40, 220, 220), qRgb(220, 40, 220)};
// The steps of 50 leave room for the tolerance of 24 used for JPEG: 50 reaches up to 74 and 100
// only down to 76, so no reading matches two letters.
const int kGreys[6] = {0, 50, 100, 150, 200, 250};

// Letter k of the pattern in the image Qt is asked to write.
QRgb ColourFor(QImage::Format format, int k)
{
    // As in ValueFor, only A and B are set at one bit. The expected colours have to follow what
    // the format can hold, since the same function draws the image and judges the result.
    if (format == QImage::Format_Mono)
        return k < 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    if (format == QImage::Format_Grayscale8)
        return qRgb(kGreys[k], kGreys[k], kGreys[k]);
    return kColours[k];
}

// Each channel is compared on its own and alpha is not looked at.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// The 3 x 2 pattern of kColours, 24-bit or with a partly transparent letter, as BGR(A) rows
// top-down.
QByteArray PatternPixels(int channels)
{
    QByteArray px;
    for (int k = 0; k < 6; ++k) {
        px.append(char(qBlue(kColours[k]))).append(char(qGreen(kColours[k]))).append(char(qRed(kColours[k])));
        // Letter 4, the E, is the one half-transparent pixel, so the position of the alpha is
        // checked along with that of the colours.
        if (channels == 4)
            px.append(char(k == 4 ? 0x80 : 0xFF));
    }
    return px;
}

// The pattern as an uncompressed RGB(A) TIFF, the Orientation tag set unless 0.
QByteArray PatternTiff(const QString& path, int channels, int orientation)
{
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    // Any failure here ends in an empty array, which the calling test checks before it decodes.
    if (!tif)
        return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 3);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1);
    if (channels == 4) {
        // Unassociated alpha means that the colours are not multiplied by the opacity. They are
        // stored at full value, so the test can expect them back exactly.
        const std::uint16_t type = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
    }
    if (orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    const QByteArray bgr = PatternPixels(channels);
    bool written = true;
    for (int y = 0; y < 2; ++y) {
        // Takes one row of three pixels: with four channels, row 1 is bytes 12 to 23.
        // PatternPixels gives blue first and TIFF wants red first, so the loop below swaps the
        // first and third byte of each pixel.
        QByteArray row = bgr.mid(y * 3 * channels, 3 * channels);
        for (int x = 0; x < 3; ++x)
            std::swap(row[x * channels], row[x * channels + 2]);
        written = written && TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
    }
    // Closing writes the TIFF directory, so the file is complete, and can be read back, only after
    // this.
    TIFFClose(tif);
    QFile in(path);
    return written && in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// Builds one RIFF chunk: name, length with the lowest byte first, then the payload. An odd payload
// is followed by a zero byte that the length does not count, so that the next chunk starts at an
// even offset.
QByteArray RiffChunk(const char* fourcc, const QByteArray& payload)
{
    QByteArray c(fourcc, 4);
    for (int i = 0; i < 4; ++i)
        c.append(char((payload.size() >> (8 * i)) & 0xFF));
    c += payload;
    if (payload.size() % 2)
        c.append('\0');
    return c;
}

// The pattern as a lossless WebP, extended (VP8X) with an EXIF chunk after the image, in
// the "Exif\0\0"-prefixed form exiftool writes when `prefixed`.
QByteArray PatternWebp(int channels, const QByteArray& exif, bool prefixed)
{
    const QByteArray px = PatternPixels(channels);
    std::uint8_t* encoded = nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(px.constData());
    // The strides 12 and 9 are three pixels of four or three bytes, as PatternPixels packs its
    // rows without padding.
    const std::size_t size = channels == 4 ? WebPEncodeLosslessBGRA(bytes, 3, 2, 12, &encoded)
                                           : WebPEncodeLosslessBGR(bytes, 3, 2, 9, &encoded);
    // The encoder returns 0 on failure. Even a valid file has at least 20 bytes, 12 of RIFF header
    // and 8 of chunk header, and the first 12 are cut off below.
    if (size < 20) {
        WebPFree(encoded);
        return {};
    }
    const QByteArray simple(reinterpret_cast<const char*>(encoded), qsizetype(size));
    WebPFree(encoded);
    QByteArray vp8x(10, '\0');
    vp8x[0] = char(0x08 | (channels == 4 ? 0x10 : 0)); // EXIF, alpha
    // The canvas size is stored less one, in 24 bits with the lowest byte first: width from byte
    // 4, height from byte 7. The values are 2 and 1, so the higher bytes stay zero.
    vp8x[4] = 3 - 1;
    vp8x[7] = 2 - 1;
    // mid(12) drops the simple file's own RIFF header and keeps its image chunk, which then stands
    // between VP8X and EXIF under a new header.
    const QByteArray body = QByteArray("WEBP") + RiffChunk("VP8X", vp8x) + simple.mid(12)
        + RiffChunk("EXIF", (prefixed ? QByteArray("Exif\0\0", 6) : QByteArray()) + exif);
    QByteArray file("RIFF");
    // The RIFF length counts everything after itself, which is `body` with its leading "WEBP", and
    // not the eight bytes of "RIFF" and the length.
    for (int i = 0; i < 4; ++i)
        file.append(char((body.size() >> (8 * i)) & 0xFF));
    return file + body;
}

} // namespace

class OrientationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void uprightAtEveryDepth_data();
    void uprightAtEveryDepth();
    void turnedBackIsTheSame_data();
    void turnedBackIsTheSame();
    void placedInBandsPixelByPixel_data();
    void placedInBandsPixelByPixel();
    void cutOffJpegTurnsWhatItHas_data();
    void cutOffJpegTurnsWhatItHas();
    void decodedFilesOpenUpright_data();
    void decodedFilesOpenUpright();
    void tiffAndWebpOpenUpright_data();
    void tiffAndWebpOpenUpright();
    void hostileExifOpensUntagged_data();
    void hostileExifOpensUntagged();

private:
    // Most tests name their file after the row, so rows do not overwrite each other. Those names
    // have no extension from which a format could be told.
    QTemporaryDir dir_;
};

void OrientationTest::uprightAtEveryDepth_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("orientation");
    for (int bpp : {1, 4, 8, 16, 24, 32})
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("%d-bit, %d", bpp, orientation) << bpp << orientation;
}

void OrientationTest::uprightAtEveryDepth()
{
    QFETCH(int, bpp);
    QFETCH(int, orientation);
    auto source = gfx::Bitmap::Create(3, 2, bpp);
    QVERIFY(source);
    for (int k = 0; k < 6; ++k)
        Store(*source, k % 3, k / 3, Masked(bpp, ValueFor(bpp, k)));
    for (int i = 0; i < source->ColorCount(); ++i)
        source->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(i), std::uint8_t(255 - i), 7, 0};
    // Palette and opacities belong to the bitmap and not to its pixels, so a turn has to copy them
    // separately. Setting both here makes a forgotten copy visible in the checks at the end.
    if (bpp <= 8)
        source->paletteAlpha.assign(std::size_t(source->ColorCount()), 0x80);
    // This green mask marks the 16-bit layout with six bits of green. If it were lost in the turn,
    // the same pixels would be read as other colours.
    if (bpp == 16)
        source->greenMask = 0x07E0;

    // Starts as a refusal on purpose, so that the check for None shows that Upright set it and did
    // not just leave it alone.
    gfx::BitmapRefusal refusal = gfx::BitmapRefusal::BadSize;
    gfx::BitmapHandle upright = gfx::Upright(*source, orientation, &refusal);
    QCOMPARE(refusal, gfx::BitmapRefusal::None);
    // For orientation 1 there is nothing to turn. The result is a null handle without a refusal,
    // and the caller goes on using the source bitmap.
    if (orientation == 1) {
        QVERIFY(!upright);
        return;
    }
    QVERIFY(upright);
    const QList<QByteArray> rows = Rows(kUpright[orientation]);
    QCOMPARE(upright->Height(), int(rows.size()));
    QCOMPARE(upright->Width(), int(rows[0].size()));
    QCOMPARE(upright->BitsPerPixel(), bpp);
    // Follows each letter to its new place: for orientation 6 the top left must hold the value of
    // letter 3, D, which was stored at column 0, row 1.
    for (int y = 0; y < upright->Height(); ++y)
        for (int x = 0; x < upright->Width(); ++x)
            QCOMPARE(StoredAt(*upright, x, y), Masked(bpp, ValueFor(bpp, rows[y][x] - 'A')));
    if (bpp <= 8)
        QVERIFY(std::memcmp(upright->ColorTable(), source->ColorTable(),
                            sizeof(gfx::RGBQuad) * std::size_t(source->ColorCount())) == 0);
    QCOMPARE(upright->paletteAlpha, source->paletteAlpha);
    QCOMPARE(upright->Is565(), bpp == 16);
}

void OrientationTest::turnedBackIsTheSame_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("orientation");
    // Orientation 1 is left out because Upright returns no bitmap for it, so there would be
    // nothing to turn back.
    for (int bpp : {1, 4, 24})
        for (int orientation = 2; orientation <= 8; ++orientation)
            QTest::addRow("%d-bit, %d", bpp, orientation) << bpp << orientation;
}

// Large enough to span several tiles, with ragged edges: a turn and its inverse give back
// every pixel.
void OrientationTest::turnedBackIsTheSame()
{
    QFETCH(int, bpp);
    QFETCH(int, orientation);
    // Neither side is a multiple of eight: 203 is 25 * 8 + 3 and 141 is 17 * 8 + 5. At 1 and 4
    // bits the last byte of a row is therefore only partly used, before the turn and after it.
    auto source = gfx::Bitmap::Create(203, 141, bpp);
    QVERIFY(source);
    std::uint32_t seed = 12345;
    for (int y = 0; y < source->Height(); ++y)
        for (int x = 0; x < source->Width(); ++x) {
            // The fixed seed gives the same pixels on every run, and the unsigned arithmetic may
            // wrap. The low bits of such a generator repeat after a few steps, so the value is
            // taken from bit 8 upwards.
            seed = seed * 1664525u + 1013904223u;
            Store(*source, x, y, Masked(bpp, seed >> 8));
        }
    // The quarter turns 6 and 8 undo each other. Mirrorings, the half turn and the two diagonal
    // flips are each their own inverse.
    const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    gfx::BitmapHandle turned = gfx::Upright(*source, orientation);
    QVERIFY(turned);
    gfx::BitmapHandle back = gfx::Upright(*turned, inverse);
    QVERIFY(back);
    QCOMPARE(back->Width(), source->Width());
    QCOMPARE(back->Height(), source->Height());
    for (int y = 0; y < source->Height(); ++y)
        for (int x = 0; x < source->Width(); ++x)
            if (StoredAt(*back, x, y) != StoredAt(*source, x, y))
                QFAIL(qPrintable(QStringLiteral("differs at %1,%2").arg(x).arg(y)));
}

void OrientationTest::placedInBandsPixelByPixel_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("band");
    for (int bpp : {1, 4, 8, 16, 24, 32})
        for (int orientation = 2; orientation <= 8; ++orientation) {
            QTest::addRow("%d-bit, %d, bands of 77", bpp, orientation) << bpp << orientation << 77;
            QTest::addRow("%d-bit, %d, all at once", bpp, orientation) << bpp << orientation << 301;
        }
}

// Handed over in bands of 77 rows, as a decoder does, or all at once, a source taller than
// one run of the quarter turn and wider than its column groups, with ragged edges everywhere,
// lands where the orientation's mapping says, pixel by pixel.
void OrientationTest::placedInBandsPixelByPixel()
{
    QFETCH(int, bpp);
    QFETCH(int, orientation);
    QFETCH(int, band);
    const int width = 613, height = 301;
    auto source = gfx::Bitmap::Create(width, height, bpp);
    QVERIFY(source);
    std::uint32_t seed = 777;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            Store(*source, x, y, Masked(bpp, seed >> 4));
        }
    const bool swaps = gfx::SwapsSides(orientation);
    auto upright = gfx::Bitmap::Create(swaps ? height : width, swaps ? width : height, bpp);
    QVERIFY(upright);
    std::vector<const std::uint8_t*> rows;
    for (int first = 0; first < height; first += band) {
        const int count = std::min(band, height - first);
        rows.clear();
        for (int i = 0; i < count; ++i)
            rows.push_back(source->Row(first + i));
        gfx::PlaceUpright(rows.data(), first, count, width, height, orientation, *upright);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int rx = width - 1 - x, ry = height - 1 - y;
            const int tx[9] = {0, 0, rx, rx, x, y, ry, ry, y};
            const int ty[9] = {0, 0, y, ry, ry, x, x, rx, rx};
            if (StoredAt(*upright, tx[orientation], ty[orientation]) != StoredAt(*source, x, y))
                QFAIL(qPrintable(QStringLiteral("source %1,%2 is not at %3,%4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(tx[orientation])
                                     .arg(ty[orientation])));
        }
}

void OrientationTest::cutOffJpegTurnsWhatItHas_data()
{
    QTest::addColumn<int>("orientation");
    for (int orientation : {3, 5, 6, 7, 8})
        QTest::addRow("%d", orientation) << orientation;
}

// A tagged photo cut off part way: the decoder stops soon after its data ends, and what it
// turned while decoding is the untagged decode of the same bytes turned afterwards.
void OrientationTest::cutOffJpegTurnsWhatItHas()
{
    QFETCH(int, orientation);
    QImage image(200, 700, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF));
    const QByteArray whole = test::Encoded(image, "jpg", 90);
    QVERIFY(whole.size() > 4000);
    const QByteArray cut = whole.left(whole.size() * 2 / 5);
    auto decode = [&](const QByteArray& bytes, codecs::DecodedImage& out) {
        const QString path = dir_.filePath(QStringLiteral("cut-%1.jpg").arg(orientation));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return codecs::Status::Fail(codecs::StatusCode::WriteFailed, "cannot write the fixture");
        file.close();
        return codecs::DecodeFile(path.toStdString(), out);
    };
    codecs::DecodedImage plain, turned;
    const codecs::Status plainStatus = decode(cut, plain);
    QVERIFY2(plainStatus, plainStatus.reason().c_str());
    const codecs::Status turnedStatus =
        decode(test::WithJpegSegment(cut, 0xE1, test::ExifApp1(test::ExifWithOrientation(orientation))), turned);
    QVERIFY2(turnedStatus, turnedStatus.reason().c_str());
    QCOMPARE(turned.metadata.orientationApplied, orientation);

    // The last rows were never reached.
    const gfx::Bitmap& p = *plain.bitmap;
    QVERIFY(std::all_of(p.Row(p.Height() - 1), p.Row(p.Height() - 1) + p.Stride(), [](std::uint8_t b) { return b == 0; }));
    gfx::BitmapHandle expected = gfx::Upright(p, orientation);
    QVERIFY(expected);
    QCOMPARE(turned.bitmap->Width(), expected->Width());
    QCOMPARE(turned.bitmap->Height(), expected->Height());
    QVERIFY(std::memcmp(turned.bitmap->Data(), expected->Data(), expected->ByteSize()) == 0);
}

void OrientationTest::decodedFilesOpenUpright_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("qtFormat");
    QTest::addColumn<int>("heldBpp");
    QTest::addColumn<int>("orientation");
    struct Kind {
        const char* name;
        const char* format;
        QImage::Format qt;
        int held;
    };
    const Kind kinds[] = {
        {"PNG 1-bit", "png", QImage::Format_Mono, 1},
        {"PNG 4-bit", "png", QImage::Format_Indexed8, 4},
        {"PNG 8-bit", "png", QImage::Format_Indexed8, 8},
        {"PNG 24-bit", "png", QImage::Format_RGB32, 24},
        {"PNG 32-bit", "png", QImage::Format_ARGB32, 32},
        {"JPEG grey", "jpg", QImage::Format_Grayscale8, 8},
        {"JPEG colour", "jpg", QImage::Format_RGB32, 24},
    };
    // 0 and 9 lie just outside the valid range and have to open like orientation 1.
    for (const Kind& kind : kinds)
        for (int orientation = 0; orientation <= 9; ++orientation)
            QTest::addRow("%s, %d", kind.name, orientation)
                << QByteArray(kind.format) << int(kind.qt) << kind.held << orientation;
}

void OrientationTest::decodedFilesOpenUpright()
{
    QFETCH(QByteArray, format);
    QFETCH(int, qtFormat);
    QFETCH(int, heldBpp);
    QFETCH(int, orientation);
    const auto qt = QImage::Format(qtFormat);
    const bool jpeg = format == "jpg";
    // JPEG's letters are blocks of 144 x 144, whole chroma blocks, checked at their centres; the
    // image is taller than the band of rows the decoder turns at a time.
    const int block = jpeg ? 144 : 1;
    QImage image(3 * block, 2 * block, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, ColourFor(qt, (y / block) * 3 + x / block));
    image = image.convertToFormat(qt, Qt::ThresholdDither);
    QCOMPARE(image.format(), qt);

    const QByteArray exif = test::ExifWithOrientation(orientation);
    const QByteArray encoded = qt == QImage::Format_Indexed8 ? test::IndexedPng(image, heldBpp)
                                                             : test::Encoded(image, format, jpeg ? 100 : -1);
    const QByteArray file = jpeg ? test::WithJpegSegment(encoded, 0xE1, test::ExifApp1(exif))
                                 : test::WithPngChunks(encoded, test::PngChunk("eXIf", exif));
    const QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();

    codecs::DecodedImage decoded;
    const codecs::Status status = codecs::DecodeFile(path.toStdString(), decoded);
    QVERIFY2(status, status.reason().c_str());
    const bool turns = orientation >= 2 && orientation <= 8;
    QCOMPARE(decoded.metadata.orientationApplied, turns ? orientation : 1);
    QCOMPARE(decoded.metadata.exif, std::vector<std::uint8_t>(exif.begin(), exif.end()));
    const gfx::Bitmap& bmp = *decoded.bitmap;
    QCOMPARE(bmp.BitsPerPixel(), heldBpp);
    const QList<QByteArray> rows = Rows(kUpright[turns ? orientation : 1]);
    QCOMPARE(bmp.Height(), int(rows.size()) * block);
    QCOMPARE(bmp.Width(), int(rows[0].size()) * block);
    for (int y = 0; y < int(rows.size()); ++y) {
        for (int x = 0; x < int(rows[y].size()); ++x) {
            std::uint32_t got = 0;
            gfx::ReadRowBgra(bmp, y * block + block / 2, x * block + block / 2, x * block + block / 2 + 1, &got);
            const QRgb want = ColourFor(qt, rows[y][x] - 'A');
            QVERIFY2(Near(got, want, jpeg ? 24 : 0),
                     qPrintable(QStringLiteral("at %1,%2: %3, not %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(got, 8, 16, QLatin1Char('0'))
                                    .arg(want, 8, 16, QLatin1Char('0'))));
        }
    }
}

void OrientationTest::tiffAndWebpOpenUpright_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("prefixed");
    QTest::addColumn<int>("orientation");
    // libtiff writes only 1 to 8; 0 stands for a file without the tag.
    for (int channels : {3, 4})
        for (int orientation = 0; orientation <= 8; ++orientation)
            QTest::addRow("TIFF %d-bit, %d", channels * 8, orientation)
                << QByteArray("tif") << channels << false << orientation;
    // WebP orientations run from 0 to 9, because the EXIF block is put together by the test and
    // can hold values outside the range.
    for (int channels : {3, 4})
        for (bool prefixed : {false, true})
            for (int orientation = 0; orientation <= 9; ++orientation)
                QTest::addRow("WebP %d-bit%s, %d", channels * 8, prefixed ? " Exif-prefixed" : "", orientation)
                    << QByteArray("webp") << channels << prefixed << orientation;
}

void OrientationTest::tiffAndWebpOpenUpright()
{
    QFETCH(QByteArray, format);
    QFETCH(int, channels);
    QFETCH(bool, prefixed);
    QFETCH(int, orientation);
    const QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'));
    const QByteArray exif = test::ExifWithOrientation(orientation);
    const QByteArray file = format == "tif" ? PatternTiff(path, channels, orientation)
                                            : PatternWebp(channels, exif, prefixed);
    QVERIFY(!file.isEmpty());
    // PatternTiff has already left its file at `path`, while PatternWebp works in memory only. The
    // QFile goes out of scope with this block, which closes it before DecodeFile reads.
    if (format == "webp") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    }

    codecs::DecodedImage decoded;
    const codecs::Status status = codecs::DecodeFile(path.toStdString(), decoded);
    QVERIFY2(status, status.reason().c_str());
    const bool turns = orientation >= 2 && orientation <= 8;
    QCOMPARE(decoded.metadata.orientationApplied, turns ? orientation : 1);
    const gfx::Bitmap& bmp = *decoded.bitmap;
    QCOMPARE(bmp.BitsPerPixel(), channels * 8);
    QCOMPARE(decoded.hasAlpha, channels == 4);
    const QList<QByteArray> rows = Rows(kUpright[turns ? orientation : 1]);
    QCOMPARE(bmp.Height(), int(rows.size()));
    QCOMPARE(bmp.Width(), int(rows[0].size()));
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            std::uint32_t got = 0;
            gfx::ReadRowBgra(bmp, y, x, x + 1, &got);
            const int k = rows[y][x] - 'A';
            // For E the opacity is replaced by 0x80 and the colour stays as it was. In each other
            // case the colour comes with full alpha, also for 24-bit files. Both formats are
            // lossless here, so the match is exact.
            const QRgb want = channels == 4 && k == 4 ? (kColours[k] & 0x00FFFFFFu) | 0x80000000u : kColours[k];
            QVERIFY2(got == want, qPrintable(QStringLiteral("at %1,%2: %3, not %4")
                                                 .arg(x)
                                                 .arg(y)
                                                 .arg(got, 8, 16, QLatin1Char('0'))
                                                 .arg(want, 8, 16, QLatin1Char('0'))));
        }
    }
}

void OrientationTest::hostileExifOpensUntagged_data()
{
    QTest::addColumn<QByteArray>("exif");
    const QByteArray good = test::ExifWithOrientation(6);
    // Overwrites bytes in a copy of the good block without changing its length, so the other
    // offsets stay valid. The header is at 0, the directory offset at 4, the entry count at 8, the
    // entry at 10 and the next directory's offset at 22.
    auto patched = [&](int at, QByteArray bytes) { return QByteArray(good).replace(at, bytes.size(), bytes); };
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("header only") << good.left(8);
    QTest::newRow("cut inside the entry") << good.left(16);
    QTest::newRow("unknown byte order") << patched(0, "XX");
    QTest::newRow("IFD past the end") << patched(4, QByteArray("\x7F\xFF\xFF\xF0", 4));
    QTest::newRow("IFD inside the header") << patched(4, QByteArray("\0\0\0\x02", 4));
    // 65535 entries of 12 bytes would need 786420 bytes, far more than the block has.
    QTest::newRow("entry count past the end") << patched(8, QByteArray("\xFF\xFF", 2));
    // Offset 8 is the first directory again, so a reader that follows the chain without a limit
    // would never end. The entry still says 6, yet the test expects no turn: a block with such a
    // loop is not used at all.
    QTest::newRow("next IFD is itself") << patched(22, QByteArray("\0\0\0\x08", 4));
    QTest::newRow("orientation 0") << test::ExifWithOrientation(0);
    QTest::newRow("orientation 9") << test::ExifWithOrientation(9);
    QTest::newRow("orientation 65535") << test::ExifWithOrientation(0xFFFF);
    // 0x3600 is the character 6 and its closing NUL. The number is of the wrong type for this tag
    // and must not be taken as 6.
    QTest::newRow("orientation as text") << test::ExifWithOrientation(0x3600, 2, 2);
    QTest::newRow("no values") << test::ExifWithOrientation(6, 3, 0);
    QTest::newRow("values past the end") << test::ExifWithOrientation(6, 3, 0x10000000);
    // A second entry, the EXIF sub-IFD, pointing back at the first IFD.
    QByteArray loop = patched(9, QByteArray("\x02", 1));
    // The count was raised to 2, so twelve bytes go in after the first entry and push the next
    // directory's offset from 22 to 34. They hold tag 0x8769, type 4, one value, offset 8.
    loop.insert(22, QByteArray("\x87\x69\0\x04\0\0\0\x01\0\0\0\x08", 12));
    QTest::newRow("sub-IFD is the first IFD") << loop;
}

void OrientationTest::hostileExifOpensUntagged()
{
    QFETCH(QByteArray, exif);
    // The sides differ, so a wrong quarter turn would show as 16 x 24 in the size checks below.
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(qRgb(10, 120, 200));
    const QByteArray file = test::WithJpegSegment(test::Encoded(image, "jpg", 90), 0xE1, test::ExifApp1(exif));
    const QString path = dir_.filePath(QStringLiteral("hostile.jpg"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();

    codecs::DecodedImage decoded;
    const codecs::Status status = codecs::DecodeFile(path.toStdString(), decoded);
    // Damaged EXIF must not stop the picture from opening. It only means that no turn is applied.
    QVERIFY2(status, status.reason().c_str());
    QCOMPARE(decoded.metadata.orientationApplied, 1);
    QCOMPARE(decoded.bitmap->Width(), 24);
    QCOMPARE(decoded.bitmap->Height(), 16);
}

QTEST_GUILESS_MAIN(OrientationTest)
#include "orientation_test.moc"

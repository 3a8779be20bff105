/*
 * Checks PNG encoding in bands against the single-stream encoding and against independent readers.
 * A test makes a synthetic bitmap, sets the band count and thread limit, encodes into memory, then
 * either takes the file apart and compares its filtered rows, or decodes it and compares RGBA
 * pixels with those computed from the bitmap. The band and thread settings outlive a call, so a
 * scope object puts them back when a test ends. Encoding returns empty bytes on failure, and the
 * tests look for that before using a result.
 */
#include "EncoderSupport.h"
#include "RoundTripFixtures.h"
#include "platform/codecs/PngBands.h"
#include "platform/codecs/Registry.h"

#include <QCryptographicHash>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <zlib.h>

using codecs::StatusCode;
using test::Expected;
using test::FullSink;
using test::MemorySink;

namespace {

std::uint32_t Be32(const QByteArray& b, qsizetype at)
{
    // Reading through uint8_t keeps bytes above 0x7F from being sign-extended into the higher
    // bits. Four bytes must exist at the offset, as nothing here checks the size. Bytes 00 00 04
    // B1 give 4 * 256 + 177 = 1201.
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.constData() + at);
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Everything before the first IDAT, and the IDAT data joined.
struct Split {
    QByteArray head;
    QByteArray zlib;
    bool endsWithIend = false;
};

Split SplitFile(const QByteArray& file)
{
    Split s;
    // The walk starts after the 8-byte signature. A chunk is length, type, payload and CRC, so 12
    // bytes beside the payload; a tail shorter than that ends the loop.
    qsizetype at = 8;
    for (; at + 12 <= file.size();) {
        const qsizetype length = qsizetype(Be32(file, at));
        const QByteArray type = file.mid(at + 4, 4);
        if (type == "IDAT") {
            // The offset is at least 8 here, so a head once taken is not empty and serves as the
            // mark that the first IDAT has been seen.
            if (s.head.isEmpty())
                s.head = file.left(at);
            s.zlib += file.mid(at + 8, length);
        }
        // Set anew for each chunk, so the last one walked decides: bytes after IEND, or a payload
        // running past the end, leave it false.
        s.endsWithIend = type == "IEND" && at + 12 + length == file.size();
        at += 12 + length;
    }
    return s;
}

// The filtered rows; empty unless the stream is whole, its checksum right and nothing follows.
QByteArray Inflate(const QByteArray& zlib, std::size_t expected)
{
    // The spare byte lets a stream that is one byte too long finish and be caught by total_out; a
    // still longer one runs out of room and does not reach Z_STREAM_END.
    QByteArray out(qsizetype(expected) + 1, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zlib.constData()));
    z.avail_in = uInt(zlib.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // One call has to do the whole job. zlib reports Z_STREAM_END only after the Adler-32 at the
    // end has matched, and input left over then means something follows the stream.
    const int r = inflate(&z, Z_FINISH);
    const bool whole = r == Z_STREAM_END && z.avail_in == 0 && z.total_out == expected;
    inflateEnd(&z);
    return whole ? out.left(qsizetype(expected)) : QByteArray();
}

// A photo's kind of content: smooth shading with grain, so the filters' choice shows in the size.
gfx::BitmapHandle MakePhoto(int bpp, bool alpha, int width, int height)
{
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(width, height, bpp);
    if (!bmp)
        return bmp;
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
    // The fixed seed gives the same pixels on each run, so the size ratio tested later does not
    // vary by chance.
    std::uint32_t seed = 99;
    auto grain = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The top three bits give grain from 0 to 7; the low bits of such a generator repeat after
        // short periods.
        return int(seed >> 29);
    };
    // Bits rounded up to whole bytes: 1201 pixels at 1 bit take (1201 + 7) / 8 = 151 bytes. Row
    // padding beyond that is not filled.
    const std::size_t rowBytes = (std::size_t(width) * unsigned(bpp) + 7) / 8;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The widest 24-bit row has byte offsets up to 3000002, whose square does not fit in
            // 32 bits.
            const std::int64_t x = std::int64_t(i);
            const auto shade = int((x * x / 97 + y * 3 + x * y / 211) / (bpp <= 8 ? 16 : 1));
            row[i] = std::uint8_t(shade + (bpp <= 8 ? (grain() == 0 ? 0x11 : 0) : grain()));
            // The fourth byte runs from 255 down to 56 when it is alpha. Otherwise it is a
            // constant that is not opaque, so an encoder that took it for alpha would produce
            // different rows and pixels.
            if (bpp == 32 && i % 4 == 3)
                row[i] = std::uint8_t(alpha ? 255 - (y + x / 4) % 200 : 0x5A);
        }
    }
    return bmp;
}

QByteArray Encode(const gfx::Bitmap& bmp, bool alpha, const codecs::Metadata& metadata = {})
{
    MemorySink sink;
    const codecs::Status s = codecs::EncodePng(bmp, alpha, metadata, sink);
    if (!s.ok())
        qWarning("%s", s.Message().c_str());
    return s.ok() ? sink.bytes : QByteArray();
}

// The exact inflated size: one filter-type byte per row, then the packed pixels. 16-bit images,
// and 32-bit ones without alpha, count as three bytes a pixel. A 1201 x 601 image at 24 bits gives
// 601 * (3603 + 1) = 2166004.
std::size_t FilteredBytes(const gfx::Bitmap& bmp, bool alpha)
{
    const int bpp = bmp.BitsPerPixel();
    const std::size_t row = bpp <= 8 ? (std::size_t(bmp.Width()) * unsigned(bpp) + 7) / 8
                                     : std::size_t(bmp.Width()) * (bpp == 32 && alpha ? 4 : 3);
    return std::size_t(bmp.Height()) * (row + 1);
}

// What any reader should make of the image: straight RGBA, row by row.
QByteArray ExpectedRgba(const gfx::Bitmap& bmp, bool alpha)
{
    QByteArray rgba;
    rgba.reserve(qsizetype(bmp.Width()) * bmp.Height() * 4);
    for (int y = 0; y < bmp.Height(); ++y) {
        for (int x = 0; x < bmp.Width(); ++x) {
            const QRgb px = Expected(bmp, alpha, x, y);
            // Channels are appended by name, not copied from QRgb's memory, so the byte order is
            // R, G, B, A on any machine.
            rgba.append(char(qRed(px))).append(char(qGreen(px))).append(char(qBlue(px))).append(char(qAlpha(px)));
        }
    }
    return rgba;
}

// The static keeps the answer, so the interpreters are started once per test program. A candidate
// counts only if it can import PIL; an empty string means none did, and the tests then skip the
// Pillow part.
QString PythonWithPillow()
{
    static const QString found = [] {
        for (const QString& name : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            const QString path = QStandardPaths::findExecutable(name);
            QProcess p;
            if (path.isEmpty())
                continue;
            p.start(path, {"-c", "import PIL"});
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return path;
        }
        return QString();
    }();
    return found;
}

// Pillow's own inflate and row filters, not libpng's, read the file from standard input.
constexpr char kPillowRead[] = R"(
import hashlib, io, sys
from PIL import Image
im = Image.open(io.BytesIO(sys.stdin.buffer.read()))
im.load()
print(im.size[0], im.size[1], hashlib.md5(im.convert("RGBA").tobytes()).hexdigest())
)";

QByteArray PillowReads(const QByteArray& file)
{
    QProcess p;
    p.start(PythonWithPillow(), {"-c", kPillowRead});
    p.write(file);
    // The script reads until end of file, so without closing the channel it would wait for more
    // input until the timeout below.
    p.closeWriteChannel();
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("Pillow: %s", p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput().trimmed();
}

// Builds the very line the script prints, such as "301 203" and the digest; toHex gives lowercase
// digits, as hexdigest does.
QByteArray PillowWants(const gfx::Bitmap& bmp, bool alpha)
{
    return QByteArray::number(bmp.Width()) + " " + QByteArray::number(bmp.Height()) + " " +
        QCryptographicHash::hash(ExpectedRgba(bmp, alpha), QCryptographicHash::Md5).toHex();
}

// Each side is expanded with its own alpha flag, so the decoder may return another bit depth as
// long as the colours agree. A failed check leaves only this helper: the test is marked as failed,
// but the caller goes on.
void CompareWithOurDecoder(const QByteArray& file, const gfx::Bitmap& bmp, bool alpha)
{
    codecs::MemorySource src(file.constData(), std::size_t(file.size()));
    codecs::DecodedImage back;
    const codecs::Status s = codecs::DecodePng(src, back);
    QVERIFY2(s.ok(), s.Message().c_str());
    QCOMPARE(back.bitmap->Width(), bmp.Width());
    QCOMPARE(back.bitmap->Height(), bmp.Height());
    QVERIFY(ExpectedRgba(*back.bitmap, back.hasAlpha) == ExpectedRgba(bmp, alpha));
}

codecs::Metadata SomeMetadata()
{
    codecs::Metadata m;
    m.comment = "banded";
    m.text.push_back({"Author", "Zoë"});
    const char xmp[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    // The array's closing zero is not part of the packet.
    m.xmp.assign(xmp, xmp + sizeof xmp - 1);
    return m;
}

// The destructor also runs when a failed check returns early, so a forced band count cannot leak
// into the next test. longSides relies on this, as it lets the encoder choose by size.
struct Hooks {
    ~Hooks()
    {
        codecs::SetPngBandCount(0);
        codecs::SetPngThreadLimit(0);
    }
};

} // namespace

class PngBandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void matchesTheSingleStream_data();
    void matchesTheSingleStream();
    void readsBackEverywhere_data() { matchesTheSingleStream_data(); }
    void readsBackEverywhere();
    void longSides_data();
    void longSides();
    void refusedWriteFails_data();
    void refusedWriteFails();
};

void PngBandsTest::matchesTheSingleStream_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("bands");
    const struct {
        const char* name;
        int bpp;
        bool alpha;
    } depths[] = {{"1-bit", 1, false}, {"4-bit", 4, false}, {"8-bit", 8, false}, {"16-bit", 16, false},
                  {"24-bit", 24, false}, {"32-bit", 32, false}, {"32-bit with alpha", 32, true}};
    // Seven depths by three band counts make 21 rows, shared with readsBackEverywhere.
    for (const auto& d : depths)
        for (const int bands : {1, 2, 8})
            QTest::addRow("%s, %d bands", d.name, bands) << d.bpp << d.alpha << bands;
}

// The same chunks before the pixels, the same filtered rows, one valid zlib stream, about the
// same size; and the same bytes whether one thread or many did the work.
void PngBandsTest::matchesTheSingleStream()
{
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(int, bands);
    Hooks hooks;
    // The odd sides leave remainders: 601 rows do not divide into 8 bands, and at 1 bit the last
    // byte of a row holds a single pixel.
    const gfx::BitmapHandle bmp = MakePhoto(bpp, alpha, 1201, 601);
    const codecs::Metadata metadata = SomeMetadata();
    // -1 asks for the single stream that serves as the reference.
    codecs::SetPngBandCount(-1);
    const QByteArray single = Encode(*bmp, alpha, metadata);
    codecs::SetPngBandCount(bands);
    const QByteArray banded = Encode(*bmp, alpha, metadata);
    codecs::SetPngThreadLimit(1);
    const QByteArray oneThread = Encode(*bmp, alpha, metadata);
    QVERIFY(!single.isEmpty() && !banded.isEmpty());
    QVERIFY(banded == oneThread);

    const Split a = SplitFile(single), b = SplitFile(banded);
    QVERIFY(b.endsWithIend);
    QCOMPARE(b.head, a.head);
    const std::size_t filtered = FilteredBytes(*bmp, alpha);
    const QByteArray rowsA = Inflate(a.zlib, filtered), rowsB = Inflate(b.zlib, filtered);
    QVERIFY(!rowsA.isEmpty());
    QVERIFY2(!rowsB.isEmpty(), "the banded stream does not inflate to the image's rows");
    // Equal filtered rows mean the same filter was chosen for each row, which is stricter than
    // equal pixels.
    QVERIFY(rowsA == rowsB);
    const double ratio = double(banded.size()) / double(single.size());
    QVERIFY2(ratio <= 1.01, qPrintable(QString("%1 bytes against %2").arg(banded.size()).arg(single.size())));
}

void PngBandsTest::readsBackEverywhere()
{
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(int, bands);
    Hooks hooks;
    const gfx::BitmapHandle bmp = MakePhoto(bpp, alpha, 301, 203);
    codecs::SetPngBandCount(bands);
    const QByteArray file = Encode(*bmp, alpha);
    QVERIFY(!file.isEmpty());

    CompareWithOurDecoder(file, *bmp, alpha);

    // This format fixes the byte order to R, G, B, A. Lines are copied one at a time so that only
    // width * 4 bytes of each are taken.
    const QImage img = QImage::fromData(file, "PNG").convertToFormat(QImage::Format_RGBA8888);
    QCOMPARE(img.size(), QSize(bmp->Width(), bmp->Height()));
    QByteArray qt;
    for (int y = 0; y < img.height(); ++y)
        qt.append(reinterpret_cast<const char*>(img.constScanLine(y)), qsizetype(img.width()) * 4);
    QVERIFY(qt == ExpectedRgba(*bmp, alpha));

    // The skip comes last, so the checks above still count on a machine without Pillow.
    if (PythonWithPillow().isEmpty())
        QSKIP("needs Pillow (python3-pil)");
    QCOMPARE(PillowReads(file), PillowWants(*bmp, alpha));
}

void PngBandsTest::longSides_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // 24-bit takes the banded writer by its size alone; 8-bit stays in libpng's stream.
    QTest::newRow("24-bit 1000001x1") << 24 << 1000001 << 1;
    QTest::newRow("24-bit 1x1000001") << 24 << 1 << 1000001;
    QTest::newRow("8-bit 1000001x1") << 8 << 1000001 << 1;
    QTest::newRow("8-bit 1x1000001") << 8 << 1 << 1000001;
}

// libpng's writer refuses a side over a million pixels unless told otherwise. Qt's reader keeps
// libpng's cap and refuses these files, so it is not asked.
void PngBandsTest::longSides()
{
    QFETCH(int, bpp);
    QFETCH(int, width);
    QFETCH(int, height);
    const gfx::BitmapHandle bmp = MakePhoto(bpp, false, width, height);
    QVERIFY(bmp);
    const QByteArray file = Encode(*bmp, false);
    QVERIFY(!file.isEmpty());
    // IHDR comes first: 8 bytes of signature, 4 of length and 4 of type put the width at byte 16
    // and the height at 20.
    QCOMPARE(Be32(file, 16), std::uint32_t(width));
    QCOMPARE(Be32(file, 20), std::uint32_t(height));
    CompareWithOurDecoder(file, *bmp, false);
    if (PythonWithPillow().isEmpty())
        QSKIP("needs Pillow (python3-pil)");
    QCOMPARE(PillowReads(file), PillowWants(*bmp, false));
}

void PngBandsTest::refusedWriteFails_data()
{
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("threads");
    QTest::addColumn<double>("at"); // where in the whole file the sink stops taking bytes
    QTest::newRow("1 band, in the head") << 1 << 0 << 0.0001;
    QTest::newRow("8 bands, in the first band") << 8 << 0 << 0.05;
    QTest::newRow("8 bands, half way") << 8 << 0 << 0.5;
    QTest::newRow("8 bands on one thread, half way") << 8 << 1 << 0.5;
    QTest::newRow("8 bands, in the checksum or the end") << 8 << 0 << 0.99999;
}

// The caller throws away what was written; the encoder must stop, say why and leave no thread
// behind still reading the bitmap.
void PngBandsTest::refusedWriteFails()
{
    QFETCH(int, bands);
    QFETCH(int, threads);
    QFETCH(double, at);
    Hooks hooks;
    const gfx::BitmapHandle bmp = MakePhoto(24, false, 1201, 601);
    // The settings hold for both encodes below, so the size measured by the first tells where the
    // second will be cut off.
    codecs::SetPngBandCount(bands);
    codecs::SetPngThreadLimit(threads);
    const QByteArray whole = Encode(*bmp, false);
    QVERIFY(!whole.isEmpty());
    FullSink sink(std::size_t(double(whole.size()) * at));
    const codecs::Status s = codecs::EncodePng(*bmp, false, {}, sink);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::WriteFailed);
    QCOMPARE(s.Message(), std::string("PNG: cannot write the file"));
}

QTEST_GUILESS_MAIN(PngBandsTest)
#include "png_bands_test.moc"

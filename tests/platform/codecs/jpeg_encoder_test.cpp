/*
 * Encodes small synthetic bitmaps to JPEG in memory and checks the result with three readers: the
 * project's own decoder, Qt's, and the djpeg tool. Smooth() builds a bitmap for each pixel layout,
 * the encoder writes it to a MemorySink, and Compare() measures the decoded pixels against the
 * source under shared tolerances. roundTrip() and throughDjpeg() use the same table of layouts.
 * sinkRefuses() takes the failure path instead: its sink fills up before the file is complete, and
 * the encoder has to report a write failure.
 */
#include "EncoderSupport.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

using codecs::StatusCode;

using test::FullSink;
using test::Compare;
using test::MemorySink;
using test::SourcePixel;

namespace {

// ByteGrey and Byte share a depth but not a colour table, and the grey one alone is expected to
// become a one-component file. Bgrx and Bgra differ in the fourth byte and in the alpha flag given
// to the encoder.
enum class Kind { Mono, Nibble, Byte, ByteGrey, Rgb565, Rgb555, Bgr, Bgrx, Bgra };

// Odd sizes, so that the last MCU and the chroma subsampling both meet a partial block.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

// Smooth content that JPEG at quality 75 keeps close: neighbouring pixels differ
// by a few levels, the two-colour image has one soft edge.
std::unique_ptr<gfx::Bitmap> Smooth(Kind kind)
{
    const int bpp = kind == Kind::Mono ? 1 : kind == Kind::Nibble ? 4
                  : kind == Kind::Byte || kind == Kind::ByteGrey ? 8
                  : kind == Kind::Rgb565 || kind == Kind::Rgb555 ? 16
                  : kind == Kind::Bgr ? 24 : 32;
    auto bmp = gfx::Bitmap::Create(kWidth, kHeight, bpp);
    gfx::RGBQuad* table = bmp->ColorTable();
    // Neighbouring entries stay close, so that a ramp of indices is a ramp of colours too: Nibble
    // goes from 180, 100, 60 at entry 0 to 90, 160, 150 at entry 15, in steps of at most 6.
    for (int i = 0; i < bmp->ColorCount(); ++i) {
        switch (kind) {
        case Kind::Mono:
            table[i] = gfx::RGBQuad{std::uint8_t(130 + 12 * i), std::uint8_t(110 + 12 * i), std::uint8_t(90 + 12 * i), 0};
            break;
        case Kind::Nibble:
            table[i] = gfx::RGBQuad{std::uint8_t(180 - 6 * i), std::uint8_t(100 + 4 * i), std::uint8_t(60 + 6 * i), 0};
            break;
        case Kind::Byte:
            table[i] = gfx::RGBQuad{std::uint8_t(255 - i), std::uint8_t(128 + i / 2), std::uint8_t(i), 0};
            break;
        default:
            table[i] = gfx::RGBQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
            break;
        }
    }
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (int x = 0; x < kWidth; ++x) {
            const int ramp = 5 * x + 3 * y; // 0..246
            switch (bpp) {
            case 1:
                // Bits are only set here, and the 4-bit case ORs as well, so both rely on Create()
                // returning zeroed rows. The leftmost pixel is the top bit: x = 18, the first one
                // set, is bit 0x20 of byte 2.
                if (x >= kWidth / 2)
                    row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                break;
            case 4:
                // Even x goes to the high nibble, odd x to the low one. The index ends at 36 * 16
                // / 37 = 15 and so fits four bits; x = 5 puts index 2 in the low half of byte 2.
                row[x >> 1] |= std::uint8_t((x * 16 / kWidth) << ((x & 1) ? 0 : 4));
                break;
            case 8:
                row[x] = std::uint8_t(ramp);
                break;
            case 16: {
                // Dividing by the last coordinate makes each ramp end exactly at the top of its
                // field: red at 36 * 31 / 36 = 31, green at 22 * 63 / 22 = 63, or 31 for 5-5-5. A
                // larger value would spill into the next field.
                const int r = x * 31 / (kWidth - 1), b = 12;
                const std::uint16_t v = kind == Kind::Rgb565
                                            ? std::uint16_t(r << 11 | (y * 63 / (kHeight - 1)) << 5 | b)
                                            : std::uint16_t(r << 10 | (y * 31 / (kHeight - 1)) << 5 | b);
                std::memcpy(row + 2 * x, &v, 2);
                break;
            }
            default: {
                // Bytes run blue, green, red. Green peaks at 30 + 5 * 22 = 140 and red at 40 + 5 *
                // 36 = 220, so neither wraps.
                std::uint8_t* p = row + x * (bpp / 8);
                p[0] = std::uint8_t(128);
                p[1] = std::uint8_t(30 + 5 * y);
                p[2] = std::uint8_t(40 + 5 * x);
                if (bpp == 32)
                    p[3] = kind == Kind::Bgra ? std::uint8_t(255 - 6 * x) : std::uint8_t(0x37);
                break;
            }
            }
        }
    }
    // The masks tell the two 16-bit layouts apart. 5-5-5 keeps what Create() sets, and blue needs
    // no change because it is the low five bits in both.
    if (kind == Kind::Rgb565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
    }
    return bmp;
}

// The mean has to stay below its bound, the largest error may equal its own. The mean catches a
// shift of the whole picture, the largest a local fault that averaging would hide.
constexpr double kMeanTolerance = 3.0;
constexpr int kLargestTolerance = 24;

QString Describe(const test::PixelError& e)
{
    return QString("mean %1, largest %2").arg(e.mean, 0, 'f', 2).arg(e.largest);
}

// A binary PNM as djpeg writes it: magic, width, height, maxval, one whitespace byte.
bool ParsePnm(const QByteArray& file, QByteArray& magic, int& width, int& height, QByteArray& samples)
{
    QList<QByteArray> fields;
    qsizetype i = 0;
    while (fields.size() < 4 && i < file.size()) {
        while (i < file.size() && std::isspace(static_cast<unsigned char>(file[i])))
            ++i;
        const qsizetype start = i;
        while (i < file.size() && !std::isspace(static_cast<unsigned char>(file[i])))
            ++i;
        fields.append(file.mid(start, i - start));
    }
    // Only a maxval of 255 passes, because the caller reads one byte per sample. The last
    // condition rejects a file that ends with its header.
    if (fields.size() < 4 || fields[3] != "255" || i >= file.size())
        return false;
    magic = fields[0];
    width = fields[1].toInt();
    height = fields[2].toInt();
    // Exactly one byte is skipped. Skipping all whitespace would also eat leading samples whose
    // value happens to be 10 or 32.
    samples = file.mid(i + 1);
    return true;
}

bool ToolMissing(const char* tool)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class JpegEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    // Qt Test finds the rows of a test by the _data suffix, so this forwards to give both tests
    // the same ones.
    void throughDjpeg_data() { roundTrip_data(); }
    void throughDjpeg();
    void sinkRefuses_data();
    void sinkRefuses();
};

void JpegEncoderTest::roundTrip_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<bool>("grey"); // written as a one-component JPEG
    QTest::newRow("1-bit") << Kind::Mono << false << false;
    QTest::newRow("4-bit") << Kind::Nibble << false << false;
    QTest::newRow("8-bit") << Kind::Byte << false << false;
    QTest::newRow("8-bit all grey") << Kind::ByteGrey << false << true;
    QTest::newRow("16-bit 5-6-5") << Kind::Rgb565 << false << false;
    QTest::newRow("16-bit 5-5-5") << Kind::Rgb555 << false << false;
    QTest::newRow("24-bit") << Kind::Bgr << false << false;
    QTest::newRow("32-bit") << Kind::Bgrx << false << false;
    QTest::newRow("32-bit with alpha") << Kind::Bgra << true << false;
}

void JpegEncoderTest::roundTrip()
{
    QFETCH(Kind, kind);
    QFETCH(bool, alpha);
    QFETCH(bool, grey);
    const auto bmp = Smooth(kind);
    MemorySink sink;
    const codecs::Status s = codecs::EncodeJpeg(*bmp, alpha, {}, sink);
    QVERIFY2(s.ok(), s.Message().c_str());

    codecs::MemorySource source(sink.bytes.constData(), std::size_t(sink.bytes.size()));
    codecs::DecodedImage ours;
    const codecs::Status d = codecs::DecodeJpeg(source, ours);
    QVERIFY2(d.ok(), d.Message().c_str());
    QCOMPARE(ours.bitmap->Width(), kWidth);
    QCOMPARE(ours.bitmap->Height(), kHeight);
    QCOMPARE(ours.bitmap->BitsPerPixel(), grey ? 8 : 24);
    QVERIFY(!ours.hasAlpha);
    const test::PixelError e = Compare(*bmp, [&](int x, int y) { return SourcePixel(*ours.bitmap, x, y); });
    QVERIFY2(e.mean < kMeanTolerance && e.largest <= kLargestTolerance, qPrintable(Describe(e)));

    // A second reader guards against an encoder and a decoder that share a mistake. Bytes that
    // fail to load give a null image, whose size of 0 x 0 fails the next check.
    const QImage qt = QImage::fromData(sink.bytes, "JPEG");
    QCOMPARE(qt.size(), QSize(kWidth, kHeight));
    QCOMPARE(qt.isGrayscale(), grey);
    QVERIFY(!qt.hasAlphaChannel());
    const test::PixelError q = Compare(*bmp, [&](int x, int y) { return qt.pixel(x, y); });
    QVERIFY2(q.mean < kMeanTolerance && q.largest <= kLargestTolerance, qPrintable(Describe(q)));
}

void JpegEncoderTest::throughDjpeg()
{
    QFETCH(Kind, kind);
    QFETCH(bool, alpha);
    QFETCH(bool, grey);
    if (ToolMissing("djpeg"))
        QSKIP("djpeg is not installed (Debian package libjpeg-turbo-progs)");
    const auto bmp = Smooth(kind);
    MemorySink sink;
    const codecs::Status s = codecs::EncodeJpeg(*bmp, alpha, {}, sink);
    QVERIFY2(s.ok(), s.Message().c_str());

    QProcess djpeg;
    djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-pnm")});
    QVERIFY(djpeg.waitForStarted());
    djpeg.write(sink.bytes);
    // djpeg reads standard input, and this gives it end of file once the queued bytes are written.
    djpeg.closeWriteChannel();
    QVERIFY(djpeg.waitForFinished());
    // The exit code means something only after a normal exit, so the status is checked first.
    QCOMPARE(djpeg.exitStatus(), QProcess::NormalExit);
    QVERIFY2(djpeg.exitCode() == 0, djpeg.readAllStandardError().constData());

    QByteArray magic, samples;
    int width = 0, height = 0;
    QVERIFY(ParsePnm(djpeg.readAllStandardOutput(), magic, width, height, samples));
    // A one-component JPEG comes out as a greymap.
    QCOMPARE(magic, QByteArray(grey ? "P5" : "P6"));
    QCOMPARE(width, kWidth);
    QCOMPARE(height, kHeight);
    const int channels = grey ? 1 : 3;
    // The lambda below indexes the samples without bounds checks, so their count is proved here:
    // 37 * 23 * 3 = 2553 bytes for colour, 851 for grey.
    QCOMPARE(samples.size(), qsizetype(kWidth) * kHeight * channels);
    const auto* p = reinterpret_cast<const std::uint8_t*>(samples.constData());
    const test::PixelError e = Compare(*bmp, [&](int x, int y) {
        const std::uint8_t* s = p + (std::size_t(y) * kWidth + std::size_t(x)) * std::size_t(channels);
        return grey ? qRgb(s[0], s[0], s[0]) : qRgb(s[0], s[1], s[2]);
    });
    QVERIFY2(e.mean < kMeanTolerance && e.largest <= kLargestTolerance, qPrintable(Describe(e)));
}

void JpegEncoderTest::sinkRefuses_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("size");     // 0: the bitmap above; else a square of noise this wide
    QTest::addColumn<double>("share"); // where the sink fills up, as a share of the whole file
    QTest::addColumn<int>("room");     // or, when the share is negative, at this byte
    QTest::newRow("24-bit at once") << Kind::Bgr << 0 << -1.0 << 0;
    QTest::newRow("24-bit after 40 bytes") << Kind::Bgr << 0 << -1.0 << 40;
    QTest::newRow("24-bit at the last byte") << Kind::Bgr << 0 << 1.0 << 0;
    QTest::newRow("1-bit after 40 bytes") << Kind::Mono << 0 << -1.0 << 40;
    QTest::newRow("8-bit all grey after 40 bytes") << Kind::ByteGrey << 0 << -1.0 << 40;
    QTest::newRow("16-bit after 40 bytes") << Kind::Rgb565 << 0 << -1.0 << 40;
    QTest::newRow("32-bit after 40 bytes") << Kind::Bgrx << 0 << -1.0 << 40;
    // More than one output buffer, so a full buffer meets the refusal too.
    QTest::newRow("noise half-way") << Kind::Bgr << 640 << 0.5 << 0;
    QTest::newRow("noise at the last byte") << Kind::Bgr << 640 << 1.0 << 0;
}

void JpegEncoderTest::sinkRefuses()
{
    QFETCH(Kind, kind);
    QFETCH(int, size);
    QFETCH(double, share);
    QFETCH(int, room);
    auto bmp = Smooth(kind);
    if (size > 0) {
        // Replaces the smooth bitmap, so kind has no effect in these rows. Noise hardly
        // compresses, which makes the file large, and the fixed seed repeats it from run to run.
        bmp = gfx::Bitmap::Create(size, size, 24);
        std::srand(7);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size * 3; ++x)
                bmp->Row(y)[x] = std::uint8_t(std::rand());
    }
    std::size_t limit = std::size_t(room);
    // A share needs the full file size, so the bitmap is first encoded without a limit. This
    // relies on both encodings giving the same bytes.
    if (share > 0) {
        MemorySink whole;
        QVERIFY(codecs::EncodeJpeg(*bmp, false, {}, whole).ok());
        if (size > 0)
            QVERIFY2(whole.bytes.size() > 2 * 64 * 1024, "the noise should need several output buffers");
        // One byte short of the share: at 1.0 a file of 5000 bytes gets a limit of 4999, so the
        // refusal comes only at the very end.
        limit = std::size_t(double(whole.bytes.size()) * share) - 1;
    }
    FullSink sink(limit);
    const codecs::Status s = codecs::EncodeJpeg(*bmp, false, {}, sink);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::WriteFailed);
    QCOMPARE(QString::fromStdString(s.format()), QString("JPEG"));
    QCOMPARE(s.Message(), "JPEG: " + s.reason());
}

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow the class,
// because Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(JpegEncoderTest)
#include "jpeg_encoder_test.moc"

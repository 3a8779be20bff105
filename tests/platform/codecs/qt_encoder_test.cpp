/*
 * Tests the list of encoders as a whole: our own at the head, then one entry for each further
 * format that Qt can write. Make draws a test bitmap for each Depth, EncoderFor picks an encoder
 * by file pattern, and EncodeSaveDecode takes the bitmap through encoder, temporary file and
 * decoder. TIFF has to keep the pixels, WebP has to stay close, and Qt's writers have to give
 * files that Qt reads back. Other tests check the order of the list and the status reported for a
 * full sink or an unknown format. Tests that depend on a Qt plugin are skipped where it is
 * missing.
 */
#include "EncoderSupport.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

using codecs::StatusCode;

using test::FullSink;
using test::MemorySink;
using test::SourcePixel;

namespace {

// The encoders of our own at the head of codecs::Encoders(); Qt's follow.
constexpr std::size_t kOwnEncoders = 10;

// Values that share a bit depth differ in what a writer may make of them: Mono and BlackWhite,
// like Byte and ByteGrey, in the colour table, Bgrx and Bgra in whether the fourth byte is alpha.
enum class Depth { Mono, BlackWhite, Nibble, Byte, ByteGrey, Rgb565, Bgr, Bgrx, Bgra };

// Odd on purpose of the checks: 37 pixels end a 1-bit or 4-bit row inside a byte, and a 24-bit row
// has 111 bytes, no multiple of 4. Width and height differ, so mixing them up shows.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

// Smooth ramps, so that a lossy writer keeps them close, on odd sizes.
std::unique_ptr<gfx::Bitmap> Make(Depth depth)
{
    const int bpp = depth == Depth::Mono || depth == Depth::BlackWhite ? 1 : depth == Depth::Nibble ? 4
                  : depth == Depth::Byte || depth == Depth::ByteGrey ? 8
                  : depth == Depth::Rgb565 ? 16 : depth == Depth::Bgr ? 24 : 32;
    auto bmp = gfx::Bitmap::Create(kWidth, kHeight, bpp);
    gfx::RGBQuad* table = bmp->ColorTable();
    for (int i = 0; i < bmp->ColorCount(); ++i) {
        // Spreads the entries over the whole range: with 2, 16 or 256 of them the step is 255, 17
        // or 1. The middle channel then runs from 128 to 128 + 255 / 2 = 255 and never overflows.
        const int step = 255 / (bmp->ColorCount() - 1);
        // For BlackWhite the two entries become 0 and 255. The coloured tables don't use this
        // value.
        const int grey = depth == Depth::ByteGrey ? i : 255 * i;
        table[i] = depth == Depth::ByteGrey || depth == Depth::BlackWhite
                       ? gfx::RGBQuad{std::uint8_t(grey), std::uint8_t(grey), std::uint8_t(grey), 0}
                       : gfx::RGBQuad{std::uint8_t(255 - step * i), std::uint8_t(128 + step * i / 2),
                                      std::uint8_t(step * i), 0};
    }
    // Red in the top five bits, green in the next six. The masks must agree with the shifts by 11
    // and 5 that fill the 16-bit pixels below.
    if (depth == Depth::Rgb565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
    }
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (int x = 0; x < kWidth; ++x) {
            switch (bpp) {
            case 1:
                // Sets the right part of the row, from x = 18 on. That first pixel is bit 0x80 >>
                // 2 = 0x20 of byte 2. The bits are only ever added, here and at 4 bits, so the
                // rows must start out as zero.
                if (x >= kWidth / 2)
                    row[x >> 3] |= std::uint8_t(0x80 >> (x & 7));
                break;
            case 4:
                // The index climbs from 0 to 36 * 16 / 37 = 15. Even pixels take the high half of
                // a byte: x = 5 has index 2 and goes to the low half of byte 2.
                row[x >> 1] |= std::uint8_t((x * 16 / kWidth) << ((x & 1) ? 0 : 4));
                break;
            case 8:
                // At most 5 * 36 + 3 * 22 = 246, so the ramp does not wrap, which would put a hard
                // edge into it.
                row[x] = std::uint8_t(5 * x + 3 * y);
                break;
            case 16: {
                // Red runs from 0 to 31 across, green from 0 to 63 down, blue stays at 12. The
                // value is copied as bytes, so the row needs no 16-bit alignment.
                const auto v = std::uint16_t((x * 31 / (kWidth - 1)) << 11 | (y * 63 / (kHeight - 1)) << 5 | 12);
                std::memcpy(row + 2 * x, &v, 2);
                break;
            }
            default: {
                // Bytes in the order blue, green, red. Green ends at 30 + 5 * 22 = 140 and red at
                // 40 + 5 * 36 = 220, both within a byte.
                std::uint8_t* p = row + x * (bpp / 8);
                p[0] = 128;
                p[1] = std::uint8_t(30 + 5 * y);
                p[2] = std::uint8_t(40 + 5 * x);
                // Real alpha falls from 255 to 255 - 6 * 36 = 39. Without the alpha mark the byte
                // is filled with 0x37, so a writer that took it for alpha would give a visibly
                // translucent file.
                if (bpp == 32)
                    p[3] = depth == Depth::Bgra ? std::uint8_t(255 - 6 * x) : std::uint8_t(0x37);
                break;
            }
            }
        }
    }
    return bmp;
}

bool HasAlpha(Depth depth)
{
    return depth == Depth::Bgra;
}

// What the saved file should show: opaque unless the alpha mark is set.
QRgb Want(const gfx::Bitmap& bmp, bool alpha, int x, int y)
{
    const QRgb px = SourcePixel(bmp, x, y);
    return alpha ? px : px | 0xFF000000u;
}

// A format may store premultiplied colour, which is all that must survive where alpha is below 255.
bool SameColour(QRgb got, QRgb want)
{
    // Opaque pixels must match exactly. Below that, premultiplying loses detail: at alpha 51 the
    // reds 200 and 202 both become 40, so the two can't be told apart after a save. Both sides are
    // therefore compared premultiplied, give or take 1, while alpha itself must be equal.
    if (qAlpha(want) == 255)
        return got == want;
    const QRgb a = qPremultiply(got), b = qPremultiply(want);
    return qAlpha(got) == qAlpha(want) && std::abs(qRed(a) - qRed(b)) <= 1 &&
           std::abs(qGreen(a) - qGreen(b)) <= 1 && std::abs(qBlue(a) - qBlue(b)) <= 1;
}

// Whole patterns are compared, so "*.tif" does not find an entry that has only "*.tiff". The first
// match wins, which lets an encoder of ours stand before one of Qt's for the same pattern. Without
// a match the result is null and position keeps its old value. The pointer refers to the list's
// own entry and must not be freed.
const codecs::Encoder* EncoderFor(const QString& pattern, int* position = nullptr)
{
    const std::vector<codecs::Encoder>& list = codecs::Encoders();
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (const QString& p : QString::fromStdString(list[i].extensions).split(';')) {
            if (p == pattern) {
                if (position)
                    *position = int(i);
                return &list[i];
            }
        }
    }
    return nullptr;
}

bool QtWrites(const QByteArray& format)
{
    return QImageWriter::supportedImageFormats().contains(format);
}

QString Hex(QRgb c)
{
    return QString("%1").arg(c, 8, 16, QChar('0'));
}

void AddDepthRows()
{
    // The row names also serve as file names in the temporary directory, so they must not contain
    // a slash.
    QTest::addColumn<Depth>("depth");
    QTest::newRow("1-bit") << Depth::Mono;
    QTest::newRow("1-bit black and white") << Depth::BlackWhite;
    QTest::newRow("4-bit") << Depth::Nibble;
    QTest::newRow("8-bit") << Depth::Byte;
    QTest::newRow("8-bit all grey") << Depth::ByteGrey;
    QTest::newRow("16-bit") << Depth::Rgb565;
    QTest::newRow("24-bit") << Depth::Bgr;
    QTest::newRow("32-bit") << Depth::Bgrx;
    QTest::newRow("32-bit with alpha") << Depth::Bgra;
}

// Writes bmp through the encoder for pattern, saves the bytes at path and reads the
// file back through our decoders. Empty when all went well, else what failed.
QString EncodeSaveDecode(const char* pattern, const gfx::Bitmap& bmp, bool alpha, const QString& path,
                         MemorySink& sink, codecs::DecodedImage& back)
{
    // The steps stop at the first failure and return its text. The encoded bytes stay in sink, so
    // the caller can give the same file to another reader.
    const codecs::Encoder* e = EncoderFor(pattern);
    if (!e)
        return QString("no encoder for %1").arg(pattern);
    if (const codecs::Status s = e->encode(bmp, alpha, {}, sink); !s.ok())
        return QString::fromStdString(s.Message());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(sink.bytes) != sink.bytes.size())
        return "cannot write " + path;
    // Closing writes out what QFile still buffers; the decoder opens the file by its path and
    // could otherwise find it short.
    file.close();
    if (const codecs::Status d = codecs::DecodeFile(path.toStdString(), back); !d.ok())
        return QString::fromStdString(d.Message());
    // Compared with the fixed size, so bmp has to come from Make.
    if (back.bitmap->Width() != kWidth || back.bitmap->Height() != kHeight)
        return QString("read back at %1 x %2").arg(back.bitmap->Width()).arg(back.bitmap->Height());
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Depth)

class QtEncoderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ownEncodersComeFirst();
    void listsQtWriters_data();
    void listsQtWriters();
    void everyQtFormatListedOnce();
    void tiffExact_data() { AddDepthRows(); }
    void tiffExact();
    void webpClose_data() { AddDepthRows(); }
    void webpClose();
    void everyWriterWrites_data() { AddDepthRows(); }
    void everyWriterWrites();
    void sinkRefuses_data() { AddDepthRows(); }
    void sinkRefuses();
    void unknownFormatRefused();

private:
    // Removes the directory and the files in it when the test object is destroyed.
    QTemporaryDir dir_;
};

void QtEncoderTest::initTestCase()
{
    // Qt Test runs this before the other tests and runs none of them if it fails, so they can rely
    // on the directory.
    QVERIFY(dir_.isValid());
}

void QtEncoderTest::ownEncodersComeFirst()
{
    const std::vector<codecs::Encoder>& list = codecs::Encoders();
    const char* ids[] = {"image/bmp", "image/jpeg", "image/gif", "image/png", "image/x-portable-pixmap",
                         "image/x-portable-arbitrarymap", "image/tiff", "image/webp", "image/avif", "image/jxl"};
    // Other tests use kOwnEncoders as the index of Qt's first entry. A new encoder of ours needs
    // both its id here and a higher count, or this does not compile.
    static_assert(std::size(ids) == kOwnEncoders);
    QVERIFY(list.size() >= std::size(ids));
    for (std::size_t i = 0; i < std::size(ids); ++i)
        QCOMPARE(QString::fromStdString(list[i].id), QString(ids[i]));
}

void QtEncoderTest::listsQtWriters_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("id");
    QTest::newRow("ico") << QByteArray("ico") << "image/vnd.microsoft.icon";
    QTest::newRow("xpm") << QByteArray("xpm") << "image/x-xpixmap";
    QTest::newRow("xbm") << QByteArray("xbm") << "image/x-xbitmap";
    QTest::newRow("pgm") << QByteArray("pgm") << "image/x-portable-graymap";
}

void QtEncoderTest::listsQtWriters()
{
    QFETCH(QByteArray, format);
    QFETCH(QString, id);
    if (!QtWrites(format))
        QSKIP("Qt has no writer for this format here (image formats plugin missing)");
    int position = -1;
    const codecs::Encoder* e = EncoderFor("*." + QString::fromLatin1(format), &position);
    QVERIFY(e);
    QCOMPARE(QString::fromStdString(e->extensions), "*." + QString::fromLatin1(format));
    QCOMPARE(QString::fromStdString(e->id), id);
    // Together with the single pattern checked above, this shows that the entry is Qt's and not
    // one of ours.
    QVERIFY(position >= int(kOwnEncoders));
}

// Each of Qt's formats is found, ours where we have one, Qt's after ours for the rest.
void QtEncoderTest::everyQtFormatListedOnce()
{
    const std::vector<codecs::Encoder>& list = codecs::Encoders();
    // Counts the formats that only Qt covers. If there are five, the list must have 10 + 5 = 15
    // entries, so an entry listed twice, or one for a format Qt does not write, breaks the sum.
    int qtEntries = 0;
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        int position = -1;
        const QString pattern = "*." + QString::fromLatin1(format);
        QVERIFY2(EncoderFor(pattern, &position), qPrintable(pattern));
        if (position >= int(kOwnEncoders)) {
            ++qtEntries;
            QCOMPARE(QString::fromStdString(list[std::size_t(position)].extensions), pattern);
        }
    }
    QCOMPARE(int(list.size()), int(kOwnEncoders) + qtEntries);
    for (const char* ours : {"*.bmp", "*.jpg", "*.jpeg", "*.png", "*.ppm", "*.tif", "*.tiff", "*.webp"}) {
        int position = -1;
        QVERIFY(EncoderFor(ours, &position));
        QVERIFY2(position < int(kOwnEncoders), ours);
    }
}

// Our TIFF writer (libtiff) is lossless: every depth comes back exactly, through our
// decoder from a file and through Qt's own reader from memory.
void QtEncoderTest::tiffExact()
{
    QFETCH(Depth, depth);
    if (!QtWrites("tiff"))
        QSKIP("Qt has no TIFF plugin here to read the file back (qt6-image-formats-plugins missing)");
    const auto bmp = Make(depth);
    const bool alpha = HasAlpha(depth);
    // Both patterns must lead to a working encoder. They use the same path, and the second pass
    // overwrites the first file.
    for (const char* pattern : {"*.tiff", "*.tif"}) {
        MemorySink sink;
        codecs::DecodedImage ours;
        const QString failed = EncodeSaveDecode(pattern, *bmp, alpha,
                                                dir_.filePath(QString("%1.tiff").arg(QTest::currentDataTag())), sink, ours);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(ours.hasAlpha, alpha);
        // QImage::pixel() on a premultiplied image unpremultiplies only roughly.
        const QImage qt = QImage::fromData(sink.bytes, "TIFF").convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // A file Qt cannot read gives a null image, whose size differs, so the test ends before
        // pixel() is asked for anything.
        QCOMPARE(qt.size(), QSize(kWidth, kHeight));
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const QRgb want = Want(*bmp, alpha, x, y);
                // Without alpha the top byte has no meaning, so it is set to 255 here just as Want
                // does for the source.
                const QRgb got = SourcePixel(*ours.bitmap, x, y) | (alpha ? 0 : 0xFF000000u);
                QVERIFY2(SameColour(got, want), qPrintable(QString("ours %1,%2: %3 for %4").arg(x).arg(y)
                                                               .arg(Hex(got), Hex(want))));
                QVERIFY2(SameColour(qt.pixel(x, y), want), qPrintable(QString("Qt %1,%2: %3 for %4").arg(x).arg(y)
                                                                          .arg(Hex(qt.pixel(x, y)), Hex(want))));
            }
        }
    }
}

// Our WebP writer (libwebp) is lossy at quality 90 for opaque images and lossless with
// alpha, so the pixels come back within a tolerance and alpha exactly.
void QtEncoderTest::webpClose()
{
    QFETCH(Depth, depth);
    if (!QtWrites("webp"))
        QSKIP("Qt has no WebP plugin here (qt6-image-formats-plugins missing)");
    const auto bmp = Make(depth);
    const bool alpha = HasAlpha(depth);
    MemorySink sink;
    codecs::DecodedImage ours;
    const QString failed = EncodeSaveDecode("*.webp", *bmp, alpha,
                                            dir_.filePath(QString("%1.webp").arg(QTest::currentDataTag())), sink, ours);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QCOMPARE(ours.hasAlpha, alpha);
    // For opaque depths Want gives 255 everywhere, so the decoded image must read as opaque at
    // every pixel.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            QCOMPARE(qAlpha(SourcePixel(*ours.bitmap, x, y)), qAlpha(Want(*bmp, alpha, x, y)));
    const test::PixelError e = test::Compare(*bmp, [&](int x, int y) { return SourcePixel(*ours.bitmap, x, y); });
    // Only the mean: the hard edge of the two-colour image rings far more than its area counts.
    QVERIFY2(e.mean < 5.0, qPrintable(QString("mean %1, largest %2").arg(e.mean).arg(e.largest)));
}

// Every writer Qt lists takes every held depth and gives a file Qt reads back.
void QtEncoderTest::everyWriterWrites()
{
    QFETCH(Depth, depth);
    const auto bmp = Make(depth);
    for (std::size_t i = kOwnEncoders; i < codecs::Encoders().size(); ++i) {
        const codecs::Encoder& e = codecs::Encoders()[i];
        MemorySink sink;
        const codecs::Status s = e.encode(*bmp, HasAlpha(depth), {}, sink);
        QVERIFY2(s.ok(), qPrintable(QString::fromStdString(e.extensions + ": " + s.Message())));
        // Cuts off "*." so that "*.ico" gives "ico". This works because each of Qt's entries holds
        // a single pattern.
        const QByteArray format = QString::fromStdString(e.extensions).mid(2).toLatin1();
        const QImage back = QImage::fromData(sink.bytes, format.constData());
        QVERIFY2(!back.isNull(), format.constData());
        // ICNS holds square icons of set sizes, so Qt scales to one of them.
        if (format != "icns")
            QCOMPARE(back.size(), QSize(kWidth, kHeight));
    }
}

// Refused at once and after 40 bytes, every encoder, ours and Qt's, fails
// with WriteFailed and names its format.
void QtEncoderTest::sinkRefuses()
{
    QFETCH(Depth, depth);
    const auto bmp = Make(depth);
    for (const codecs::Encoder& e : codecs::Encoders()) {
        // The first round refuses the very first byte, the second lets a writer begin. It relies
        // on every file being longer than 40 bytes: a shorter one would fit and the encoder would
        // rightly succeed.
        for (std::size_t room : {std::size_t(0), std::size_t(40)}) {
            FullSink sink(room);
            const codecs::Status s = e.encode(*bmp, HasAlpha(depth), {}, sink);
            // One row covers the whole list, so each message has to say which encoder and which
            // limit failed.
            const QString where = QString("%1 at %2 bytes").arg(QString::fromStdString(e.extensions)).arg(room);
            QVERIFY2(!s.ok(), qPrintable(where));
            QVERIFY2(s.code() == StatusCode::WriteFailed, qPrintable(where + ": " + QString::fromStdString(s.Message())));
            QVERIFY2(!s.format().empty(), qPrintable(where));
        }
    }
    // The loop asks only that some format is named; here the name itself is fixed.
    const codecs::Encoder* tiff = EncoderFor("*.tiff");
    if (tiff) {
        FullSink sink(0);
        QCOMPARE(QString::fromStdString(tiff->encode(*bmp, false, {}, sink).format()), QString("TIFF"));
    }
}

void QtEncoderTest::unknownFormatRefused()
{
    const auto bmp = Make(Depth::Bgr);
    MemorySink sink;
    // Called directly, since no list entry leads to an unknown format. The status gives the name
    // in capitals, and nothing may reach the sink before the refusal.
    const codecs::Status s = codecs::EncodeWithQt("nosuchformat", *bmp, false, {}, sink);
    QCOMPARE(s.code(), StatusCode::Unsupported);
    QCOMPARE(QString::fromStdString(s.format()), QString("NOSUCHFORMAT"));
    QVERIFY(sink.bytes.isEmpty());
}

QTEST_GUILESS_MAIN(QtEncoderTest)
#include "qt_encoder_test.moc"

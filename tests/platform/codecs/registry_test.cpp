/*
 * Checks codecs::DecodeFile on files written to a temporary directory, and the entries of
 * codecs::Encoders() on small bitmaps held in memory. Qt's image writers and one fixed GIF supply
 * the input, and PixelOf turns decoded pixels into QRgb so that they compare directly with the
 * source QImage. The tests with a _data partner run once for each row of its table and fetch the
 * columns by name. They share one directory, so file names must not clash: the missing-file row
 * needs that nobody else writes its name.
 */
#include "EncoderSupport.h"
#include "StatusNames.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

using codecs::DecodedImage;
using codecs::StatusCode;

using test::FullSink;
using test::MemorySink;

namespace {

// A short write counts as failure. The file closes when f goes out of scope, so the bytes are in
// place before a caller passes the path to DecodeFile.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A 1 x 1 GIF whose single pixel is white.
const QByteArray kWhiteGif = QByteArray::fromHex(
    "474946383961010001008000 00ffffff000000 2c00000000010001000002024401003b");

// 5 x 3, every pixel different, with a few alpha levels.
QImage Sample(bool alpha)
{
    QImage img(5, 3, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // At the far corner (4, 2) this gives red 170, green 185, blue 80 and alpha 255 - 240 = 15.
    // The channels thus stay within a byte, and no pixel is fully transparent, which would lose
    // its colour when premultiplied.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgba(40 * x + 10, 90 * y + 5, 200 - 30 * x, alpha ? 255 - 40 * (x + y) : 255));
    return img;
}

// 16 x 16 and smooth, so that even JPEG keeps it close.
QImage Gradient()
{
    QImage img(16, 16, QImage::Format_RGB32);
    // Red runs from 40 to 160 and green from 30 to 150, well away from 0 and 255, so small lossy
    // errors are not hidden by clipping.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(8 * x + 40, 8 * y + 30, 128));
    return img;
}

// Pixel (x, y) of a decoded bitmap as 0xAARRGGBB.
QRgb PixelOf(const gfx::Bitmap& bmp, int x, int y)
{
    std::uint32_t px = 0;
    // The column range x to x + 1 covers one pixel, which is all that px has room for.
    gfx::ReadRowBgra(bmp, y, x, x + 1, &px);
    return px;
}

// Compares channel by channel, alpha included. A tolerance of 0 demands equality.
bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

// Meant for depths of whole bytes: below 8, bpp / 8 is 0 and the pixel loop would write nothing.
std::unique_ptr<gfx::Bitmap> SampleBitmap(int bpp)
{
    auto bmp = gfx::Bitmap::Create(5, 3, bpp);
    // The first field alone makes the 256 entries distinct, so a wrong index shows as a wrong
    // colour. The third wraps: entry 100 gets 300 - 256 = 44.
    if (bpp == 8)
        for (int i = 0; i < 256; ++i)
            bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 0};
    const int bytesPerPixel = bpp / 8;
    // Fills by byte rather than by pixel, so at 8 bits the values are palette indexes and at 32
    // bits every fourth one is alpha. Sums wrap at 256: the last byte of a 32-bit bitmap, x = 19
    // and y = 2, is 468 and is stored as 212.
    for (int y = 0; y < bmp->Height(); ++y)
        for (int x = 0; x < bmp->Width() * bytesPerPixel; ++x)
            bmp->Row(y)[x] = std::uint8_t(17 * x + 71 * y + 3);
    return bmp;
}

// The result points into the list that Encoders() gives, so that list must outlive the call. An
// unknown id yields null, which callers check before use.
const codecs::Encoder* FindEncoder(const std::string& id)
{
    for (const codecs::Encoder& e : codecs::Encoders())
        if (e.id == id)
            return &e;
    return nullptr;
}

// Splits a PAM file into its header fields and its tuple bytes.
bool ParsePam(const QByteArray& file, QMap<QByteArray, QByteArray>& header, QByteArray& tuples)
{
    // The match starts at the newline that closes the last header line, so end marks where the
    // header text stops.
    const qsizetype end = file.indexOf("\nENDHDR\n");
    if (!file.startsWith("P7\n") || end < 0)
        return false;
    // Starts after the three bytes of "P7\n". A line without a space is not a field and fails the
    // whole parse.
    for (const QByteArray& line : file.mid(3, end - 3).split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space < 0)
            return false;
        // A field that occurs twice keeps its last value.
        header[line.left(space)] = line.mid(space + 1);
    }
    // The marker with its two newlines is 8 bytes long; the tuples follow at once and may hold any
    // byte, newlines included.
    tuples = file.mid(end + 8);
    return true;
}

} // namespace

// Qt Test calls initTestCase first and then the slots in the order declared here, pairing each
// test with its _data function by name.
class RegistryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void dispatchesBySignature_data();
    void dispatchesBySignature();
    void fallsBackToQt_data();
    void fallsBackToQt();
    void refuses_data();
    void refuses();
    void failureNamesTheFormat_data();
    void failureNamesTheFormat();
    void netpbmRoundTrip_data();
    void netpbmRoundTrip();
    void encoderWriteFailureFails();
    void encodersDeclareExtensions_data();
    void encodersDeclareExtensions();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir_;
};

void RegistryTest::initTestCase()
{
    // If this fails, Qt Test skips the remaining tests, which could not write their files.
    QVERIFY(dir_.isValid());
}

// Each name has the extension of a different format, so a decoder chosen by name would be the
// wrong one.
void RegistryTest::dispatchesBySignature_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format"); // written by Qt, or empty for the GIF
    QTest::addColumn<int>("bpp");           // our decoders keep the depth; Qt's gives 32
    QTest::addColumn<int>("tolerance");
    QTest::newRow("png named .bmp") << "png.bmp" << QByteArray("PNG") << 24 << 0;
    QTest::newRow("bmp named .gif") << "bmp.gif" << QByteArray("BMP") << 24 << 0;
    // JPEG stays lossy even at quality 100, so its channels may be off by up to 8; the other rows
    // must match exactly.
    QTest::newRow("jpeg named .png") << "jpeg.png" << QByteArray("JPEG") << 24 << 8;
    QTest::newRow("gif named .jpg") << "gif.jpg" << QByteArray() << 8 << 0;
    QTest::newRow("tiff named .jpg") << "tiff.jpg" << QByteArray("TIFF") << 24 << 0;
    // Quality 100 makes Qt's WebP writer lossless.
    QTest::newRow("webp named .png") << "webp.png" << QByteArray("WEBP") << 24 << 0;
    QTest::newRow("ico named .bmp") << "ico.bmp" << QByteArray("ICO") << 24 << 0;
}

void RegistryTest::dispatchesBySignature()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QFETCH(int, bpp);
    QFETCH(int, tolerance);
    const QString path = dir_.filePath(name);
    // Stays a null image for the GIF, whose branch below never reads it.
    const QImage written = format.isEmpty() ? QImage() : Gradient();
    if (format.isEmpty()) {
        QVERIFY(WriteFile(path, kWhiteGif));
    } else {
        // The format is given explicitly because the writer would otherwise go by the misleading
        // extension. The writer, and the file it holds, end with this block, before DecodeFile
        // opens the path.
        QImageWriter writer(path, format);
        writer.setQuality(100);
        QVERIFY(writer.write(written));
    }

    DecodedImage img;
    const codecs::Status s = codecs::DecodeFile(path.toStdString(), img);
    QVERIFY2(s.ok(), s.Message().c_str());
    // QVERIFY returns from the test on failure, which guards the dereferences below.
    QVERIFY(img.bitmap);
    QCOMPARE(img.bitmap->BitsPerPixel(), bpp);
    QVERIFY(!img.hasAlpha);
    if (format.isEmpty()) {
        QCOMPARE(PixelOf(*img.bitmap, 0, 0), qRgb(255, 255, 255));
        return;
    }
    QCOMPARE(img.bitmap->Width(), written.width());
    QCOMPARE(img.bitmap->Height(), written.height());
    // Near compares alpha too, so PixelOf must report 255 for these bitmaps without alpha.
    for (int y = 0; y < written.height(); ++y)
        for (int x = 0; x < written.width(); ++x)
            QVERIFY2(Near(PixelOf(*img.bitmap, x, y), written.pixel(x, y), tolerance),
                     qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
}

void RegistryTest::fallsBackToQt_data()
{
    // The format is in lower case here, as the test looks it up in Qt's list of names. Quality -1
    // keeps the writer's default.
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("quality");
    // TIFF, WebP and icons have decoders of their own now; a PPM still goes to Qt's reader.
    QTest::newRow("ppm opaque") << QByteArray("ppm") << false << -1;
}

void RegistryTest::fallsBackToQt()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, alpha);
    QFETCH(int, quality);
    if (!QImageWriter::supportedImageFormats().contains(format))
        QSKIP("Qt has no writer for this format here (image formats plugin missing)");
    // The bool goes in as a number, so the present row writes "fallback-ppm opaque-0.ppm".
    const QString path = dir_.filePath(QString("fallback-%1-%2.%3").arg(QTest::currentDataTag()).arg(alpha).arg(format));
    const QImage written = Sample(alpha);
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    QVERIFY2(writer.write(written), qPrintable(writer.errorString()));

    DecodedImage img;
    const codecs::Status s = codecs::DecodeFile(path.toStdString(), img);
    QVERIFY2(s.ok(), s.Message().c_str());
    QVERIFY(img.bitmap);
    QCOMPARE(img.bitmap->BitsPerPixel(), 32);
    QCOMPARE(img.hasAlpha, alpha);
    QCOMPARE(img.bitmap->Width(), written.width());
    QCOMPARE(img.bitmap->Height(), written.height());
    for (int y = 0; y < written.height(); ++y) {
        for (int x = 0; x < written.width(); ++x) {
            // Premultiplying rounds: green 185 at alpha 15 becomes 11, and 11 comes back as 187.
            // Straight values of translucent pixels therefore cannot be compared exactly, while
            // opaque ones must be equal.
            const QRgb want = written.pixel(x, y);
            const QRgb got = PixelOf(*img.bitmap, x, y);
            // A format may store premultiplied colour, which is all that must survive.
            const bool same = qAlpha(want) == 255 ? got == want
                                                  : qAlpha(got) == qAlpha(want) && Near(qPremultiply(got), qPremultiply(want), 1);
            QVERIFY2(same, qPrintable(QString("pixel %1,%2: %3 for %4").arg(x).arg(y)
                                          .arg(got, 8, 16, QChar('0')).arg(want, 8, 16, QChar('0'))));
        }
    }
}

void RegistryTest::refuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file at all
    QTest::addColumn<StatusCode>("code");
    // QByteArray("") is empty but not null, so refuses() does create this file; the null content
    // of the last row leaves its file out.
    QTest::newRow("empty file") << "empty.png" << QByteArray("") << StatusCode::Truncated;
    QTest::newRow("text file") << "notes.tiff" << QByteArray("These are notes, not an image.\n")
                               << StatusCode::NotRecognised;
    QTest::newRow("missing file") << "missing.bmp" << QByteArray() << StatusCode::ReadFailed;
}

void RegistryTest::refuses()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(StatusCode, code);
    const QString path = dir_.filePath(name);
    if (!content.isNull())
        QVERIFY(WriteFile(path, content));

    DecodedImage img;
    const codecs::Status s = codecs::DecodeFile(path.toStdString(), img);
    QVERIFY(!s.ok());
    QVERIFY(!s.reason().empty());
    QCOMPARE(s.code(), code);
    // No decoder took the file on, so there is no format to name.
    QCOMPARE(s.Message(), s.reason());
    // img starts without a result, so this shows that a refused file leaves no bitmap behind.
    QVERIFY(!img.bitmap);
}

void RegistryTest::failureNamesTheFormat_data()
{
    QTest::addColumn<QByteArray>("format"); // written by Qt, or empty for the GIF
    QTest::addColumn<int>("keep");          // bytes kept; 0: half the file
    QTest::addColumn<QString>("shown");     // the name the message starts with
    QTest::newRow("BMP") << QByteArray("BMP") << 0 << "BMP";
    QTest::newRow("PNG") << QByteArray("PNG") << 0 << "PNG";
    // Half a JPEG still decodes; cut inside the tables it cannot.
    QTest::newRow("JPEG") << QByteArray("JPEG") << 100 << "JPEG";
    QTest::newRow("GIF") << QByteArray() << 0 << "GIF";
}

// A cut-off file, as the user opens it: the message names the format and the reason.
void RegistryTest::failureNamesTheFormat()
{
    QFETCH(QByteArray, format);
    QFETCH(int, keep);
    QFETCH(QString, shown);
    // The GIF stays in place when format is empty; otherwise the writer puts its output over it
    // through the buffer.
    QByteArray bytes = kWhiteGif;
    if (!format.isEmpty()) {
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(QImageWriter(&buffer, format).write(Gradient()));
    }
    const QString path = dir_.filePath("cut-" + shown);
    // left() returns the whole array when asked for more than it has, so keep must stay below the
    // size of the file or nothing is cut off.
    QVERIFY(WriteFile(path, bytes.left(keep > 0 ? keep : bytes.size() / 2)));

    DecodedImage img;
    const codecs::Status s = codecs::DecodeFile(path.toStdString(), img);
    QVERIFY(!s.ok());
    QCOMPARE(s.code(), StatusCode::Truncated);
    QCOMPARE(QString::fromStdString(s.format()), shown);
    QVERIFY(!s.reason().empty());
    // Message() puts the format in front itself. A reason that also began with it would read "PNG:
    // PNG: ...".
    QVERIFY2(!QString::fromStdString(s.reason()).startsWith(shown + ":"), s.reason().c_str());
    QCOMPARE(s.Message(), shown.toStdString() + ": " + s.reason());
    QVERIFY(!img.bitmap);
}

void RegistryTest::netpbmRoundTrip_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QString>("id");
    QTest::newRow("24-bit to ppm") << 24 << false << "image/x-portable-pixmap";
    QTest::newRow("8-bit indexed to ppm") << 8 << false << "image/x-portable-pixmap";
    QTest::newRow("32-bit with alpha to ppm drops alpha") << 32 << true << "image/x-portable-pixmap";
    QTest::newRow("32-bit with alpha to pam") << 32 << true << "image/x-portable-arbitrarymap";
    QTest::newRow("24-bit to pam") << 24 << false << "image/x-portable-arbitrarymap";
}

void RegistryTest::netpbmRoundTrip()
{
    QFETCH(int, bpp);
    QFETCH(bool, alpha);
    QFETCH(QString, id);
    const codecs::Encoder* encoder = FindEncoder(id.toStdString());
    QVERIFY(encoder);
    const auto bmp = SampleBitmap(bpp);
    MemorySink sink;
    // The empty braces stand for default options.
    const codecs::Status s = encoder->encode(*bmp, alpha, {}, sink);
    QVERIFY2(s.ok(), s.Message().c_str());

    // Row by row, so pixel (x, y) sits at y * width + x. PixelOf turns palette indexes into
    // colours, which gives one expectation for every source depth.
    std::vector<QRgb> want;
    for (int y = 0; y < bmp->Height(); ++y)
        for (int x = 0; x < bmp->Width(); ++x)
            want.push_back(PixelOf(*bmp, x, y));

    if (id == "image/x-portable-pixmap") {
        const QImage back = QImage::fromData(sink.bytes, "PPM");
        // Also catches a null image from unreadable output, and keeps the indexes into want in
        // range.
        QCOMPARE(back.size(), QSize(bmp->Width(), bmp->Height()));
        // PPM has no alpha and Qt reads it as opaque, so the alpha of a 32-bit source is masked to
        // 255 in the expected value.
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x)
                QCOMPARE(back.pixel(x, y), want[std::size_t(y * back.width() + x)] | 0xFF000000u);
        return;
    }

    QMap<QByteArray, QByteArray> header;
    QByteArray tuples;
    QVERIFY(ParsePam(sink.bytes, header, tuples));
    QCOMPARE(header.value("WIDTH"), QByteArray::number(bmp->Width()));
    QCOMPARE(header.value("HEIGHT"), QByteArray::number(bmp->Height()));
    QCOMPARE(header.value("DEPTH"), QByteArray(alpha ? "4" : "3"));
    QCOMPARE(header.value("MAXVAL"), QByteArray("255"));
    QCOMPARE(header.value("TUPLTYPE"), QByteArray(alpha ? "RGB_ALPHA" : "RGB"));
    const int depth = alpha ? 4 : 3;
    // Must precede the loop, which reads through a raw pointer: 15 pixels need 60 bytes with alpha
    // and 45 without.
    QCOMPARE(tuples.size(), qsizetype(want.size()) * depth);
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Tuples are interleaved in the order R, G, B, A; with alpha, pixel 7 starts at byte 28.
        const auto* t = reinterpret_cast<const std::uint8_t*>(tuples.constData()) + i * std::size_t(depth);
        const QRgb got = qRgba(t[0], t[1], t[2], alpha ? t[3] : 255);
        QCOMPARE(got, alpha ? want[i] : want[i] | 0xFF000000u);
    }
}

void RegistryTest::encoderWriteFailureFails()
{
    // Big enough that no format's whole file fits in 40 bytes (a 5 x 3 PBM is 10).
    auto bmp = gfx::Bitmap::Create(64, 48, 24);
    for (int y = 0; y < bmp->Height(); ++y)
        for (int x = 0; x < bmp->Width() * 3; ++x)
            bmp->Row(y)[x] = std::uint8_t(17 * x + 71 * y + 3);
    for (const codecs::Encoder& e : codecs::Encoders()) {
        // Room 0 tests a sink that is full from the start, 40 one that fills up after part of the
        // output.
        for (std::size_t room : {std::size_t(0), std::size_t(40)}) {
            FullSink sink(room);
            const codecs::Status s = e.encode(*bmp, false, {}, sink);
            QVERIFY2(!s.ok(), e.id.c_str());
            QCOMPARE(s.code(), StatusCode::WriteFailed);
            // The status must carry a format so that its message can name one.
            QVERIFY(!s.format().empty());
        }
    }
}

void RegistryTest::encodersDeclareExtensions_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("extensions");
    // The strings are compared whole, so the order of the patterns and the semicolons count as
    // well.
    QTest::newRow("bmp") << "image/bmp" << "*.bmp;*.dib;*.rle";
    QTest::newRow("png") << "image/png" << "*.png";
    QTest::newRow("ppm") << "image/x-portable-pixmap" << "*.ppm;*.pnm";
    QTest::newRow("pam") << "image/x-portable-arbitrarymap" << "*.pam";
    QTest::newRow("jpeg") << "image/jpeg" << "*.jpg;*.jpeg;*.jpe;*.jfif";
    QTest::newRow("gif") << "image/gif" << "*.gif";
}

void RegistryTest::encodersDeclareExtensions()
{
    QFETCH(QString, id);
    QFETCH(QString, extensions);
    const codecs::Encoder* encoder = FindEncoder(id.toStdString());
    QVERIFY(encoder);
    QCOMPARE(QString::fromStdString(encoder->extensions), extensions);
    QVERIFY(encoder->encode);
}

// A QCoreApplication is enough, since QImage needs no display. The .moc include must follow the
// class, because its Q_OBJECT is in a .cpp file.
QTEST_GUILESS_MAIN(RegistryTest)
#include "registry_test.moc"

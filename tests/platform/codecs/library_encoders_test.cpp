/*
 * Saves bitmaps as TIFF, WebP, AVIF and JPEG XL through gfx::Image and checks that pixels, opacity
 * and colour profile survive. Each test fetches by name the columns its _data partner declares,
 * builds a bitmap, attaches it to an image, saves it in a temporary directory under the row's
 * extension and decodes it with codecs::DecodeFile. Pixels are compared as QRgb values, so the
 * decoded bitmap may have another depth than the source. Where a row names a command-line reader,
 * roundTrip runs it on the same file once our own decoder has passed.
 */
#include "EncoderSupport.h"
#include "RoundTripFixtures.h"
#include "platform/codecs/Registry.h"
#include "platform/graphics/Image.h"

#include <QColorSpace>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

namespace {

// A smooth picture, as the lossy coders are made for; the fixtures' pixels change
// wildly from one to the next, which only the lossless ones keep well.
gfx::BitmapHandle MakeGradient(int bpp, bool alpha, int width, int height)
{
    // Takes 16, 24 or 32 bits, as bpp / 8 below is the step from pixel to pixel in bytes. Width
    // and height must be at least 2, or the ramps divide by zero.
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(width, height, bpp);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (int x = 0; x < width; ++x) {
            // Blue rises along x, green along y and red along both. In a 23 by 17 picture the
            // pixel at 11,8 gets 255 * 11 / 22 = 127 for blue, 255 * 8 / 16 = 127 for green and
            // 255 * 19 / 38 = 127 for red.
            const int b = 255 * x / (width - 1), g = 255 * y / (height - 1), r = 255 * (x + y) / (width + height - 2);
            std::uint8_t* p = row + x * (bpp / 8);
            if (bpp == 16) {
                // 5-5-5 with red on top, stored low byte first: pure red is 31 << 10 = 0x7C00,
                // written as 00 7C.
                const unsigned v = unsigned(r >> 3) << 10 | unsigned(g >> 3) << 5 | unsigned(b >> 3);
                p[0] = std::uint8_t(v);
                p[1] = std::uint8_t(v >> 8);
                continue;
            }
            p[0] = std::uint8_t(b);
            p[1] = std::uint8_t(g);
            p[2] = std::uint8_t(r);
            // Opacity falls from 255 at the left edge to 55 at the right, so no pixel is fully
            // clear and all colours stay visible. Without alpha the fourth byte gets 0x5A, which
            // is neither clear nor opaque.
            if (bpp == 32)
                p[3] = std::uint8_t(alpha ? 255 - 200 * x / (width - 1) : 0x5A);
        }
    }
    return bmp;
}

// The largest colour and opacity differences are kept apart, since both are held to the row's
// limit but the mean is taken from the colour comparison alone.
struct Error {
    int colour = 0;
    int alpha = 0;
    double mean = 0;
};

// Compares source with whatever pixelAt(x, y) returns as a QRgb, so one routine serves both our
// decoder's bitmap and a QImage. It asks for each coordinate of source, so the picture behind
// pixelAt must be at least as large.
template <class PixelAt>
Error Measure(const gfx::Bitmap& source, bool alpha, PixelAt pixelAt)
{
    Error e;
    const test::PixelError c = test::Compare(source, pixelAt);
    e.colour = c.largest;
    e.mean = c.mean;
    // test::Compare is not told whether the source has alpha, so opacity is measured here, against
    // what test::Expected gives for the source with that flag.
    for (int y = 0; y < source.Height(); ++y)
        for (int x = 0; x < source.Width(); ++x)
            e.alpha = std::max(e.alpha, std::abs(qAlpha(pixelAt(x, y)) - qAlpha(test::Expected(source, alpha, x, y))));
    return e;
}

} // namespace

class LibraryEncodersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void keepsIccProfile_data();
    void keepsIccProfile();
    void paletteOpacityBecomesAlpha_data();
    void paletteOpacityBecomesAlpha();
};

void LibraryEncodersTest::roundTrip_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
    QTest::addColumn<bool>("alpha");
    // The largest difference allowed in a channel, and on average; 0 for an exact copy.
    QTest::addColumn<int>("largest");
    QTest::addColumn<double>("mean");
    // The depth our decoder hands back, 0 where any will do.
    QTest::addColumn<int>("readBpp");
    // The library's own reader, run on the file: its arguments, %1 the file, %2 a PNG it writes.
    QTest::addColumn<QString>("tool");

    // Rows with no tool end after our own decoder's check.
    const QString none;
    QTest::newRow("TIFF 1-bit") << "tif" << 1 << false << false << 0 << 0.0 << 1 << "tiffinfo %1";
    QTest::newRow("TIFF 4-bit") << "tiff" << 4 << false << false << 0 << 0.0 << 4 << none;
    QTest::newRow("TIFF 8-bit") << "tif" << 8 << false << false << 0 << 0.0 << 8 << none;
    QTest::newRow("TIFF 16-bit 5-6-5") << "tif" << 16 << true << false << 0 << 0.0 << 0 << none;
    QTest::newRow("TIFF 24-bit") << "tif" << 24 << false << false << 0 << 0.0 << 0 << "tiffinfo %1";
    QTest::newRow("TIFF 32-bit") << "tif" << 32 << false << false << 0 << 0.0 << 0 << none;
    QTest::newRow("TIFF 32-bit with alpha") << "tif" << 32 << false << true << 0 << 0.0 << 32 << "tiffinfo %1";

    QTest::newRow("WebP 8-bit lossless") << "webp" << 8 << false << false << 0 << 0.0 << 0 << "dwebp %1 -o %2";
    QTest::newRow("WebP 4-bit lossless") << "webp" << 4 << false << false << 0 << 0.0 << 0 << none;
    QTest::newRow("WebP 32-bit with alpha, lossless")
        << "webp" << 32 << false << true << 0 << 0.0 << 32 << "dwebp %1 -o %2";
    // The limits are above 0 from here, so roundTrip draws the smooth gradient instead of the
    // fixture. At 16 bits that gradient is 5-5-5, which is why is565 stays false in the next row.
    QTest::newRow("WebP 24-bit at quality 90") << "webp" << 24 << false << false << 24 << 3.0 << 0 << "dwebp %1 -o %2";
    QTest::newRow("WebP 16-bit 5-5-5 at quality 90") << "webp" << 16 << false << false << 24 << 3.0 << 0 << none;

    // Both limits are placeholders: roundTrip replaces them with 16 and 3.0. The negative value
    // also keeps the row from counting as exact, while its 8 bits still select the palette
    // fixture.
    QTest::newRow("AVIF 8-bit") << "avif" << 8 << false << false << -1 << -1.0 << 0 << "avifdec %1 %2";
    QTest::newRow("AVIF 24-bit") << "avif" << 24 << false << false << 16 << 2.5 << 0 << "avifdec %1 %2";
    QTest::newRow("AVIF 32-bit with alpha") << "avif" << 32 << false << true << 16 << 2.5 << 32 << "avifdec %1 %2";

    QTest::newRow("JPEG XL 8-bit lossless") << "jxl" << 8 << false << false << 0 << 0.0 << 0 << "djxl %1 %2";
    QTest::newRow("JPEG XL 1-bit lossless") << "jxl" << 1 << false << false << 0 << 0.0 << 0 << none;
    QTest::newRow("JPEG XL 24-bit at distance 1") << "jxl" << 24 << false << false << 32 << 2.5 << 0 << "djxl %1 %2";
    QTest::newRow("JPEG XL 32-bit with alpha at distance 1")
        << "jxl" << 32 << false << true << 32 << 2.5 << 32 << "djxl %1 %2";
}

void LibraryEncodersTest::roundTrip()
{
    QFETCH(QString, extension);
    QFETCH(int, bpp);
    QFETCH(bool, is565);
    QFETCH(bool, alpha);
    QFETCH(int, largest);
    QFETCH(double, mean);
    QFETCH(int, readBpp);
    QFETCH(QString, tool);

    // -1: lossy at a palette depth, judged as the lossy rows of the format are.
    const bool exact = largest == 0;
    if (largest < 0)
        largest = 16, mean = 3.0;
    // A width of 23 leaves the last byte of a packed row partly used: 2 bytes and 7 bits at 1 bit
    // per pixel, 11 and a half bytes at 4 bits.
    const int width = 23, height = 17;
    // Made twice, the same each time: the image takes one over, the other is the reference.
    auto make = [&] {
        return exact || bpp <= 8 ? test::MakeBitmap(bpp, is565, alpha, width, height)
                                 : MakeGradient(bpp, alpha, width, height);
    };
    gfx::BitmapHandle made = make();
    QVERIFY(made);
    // A reference into the bitmap that made owns, so made has to live until the last Measure.
    const gfx::Bitmap& source = *made;
    gfx::Image image;
    image.Attach(make(), alpha);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The extension is all that Save is told about the wanted format.
    const QString path = dir.filePath("saved." + extension);
    const codecs::Status saved = image.Save(path);
    QVERIFY2(saved.ok(), saved.Message().c_str());

    codecs::DecodedImage read;
    const codecs::Status decoded = codecs::DecodeFile(path.toStdString(), read);
    QVERIFY2(decoded.ok(), decoded.Message().c_str());
    QCOMPARE(read.bitmap->Width(), width);
    QCOMPARE(read.bitmap->Height(), height);
    QCOMPARE(read.hasAlpha, alpha && bpp == 32);
    if (readBpp)
        QCOMPARE(read.bitmap->BitsPerPixel(), readBpp);
    // Both sides go through test::Expected, each with its own alpha flag, which turns any depth
    // into the same kind of value before the comparison.
    const Error ours = Measure(source, alpha, [&](int x, int y) {
        return test::Expected(*read.bitmap, read.hasAlpha, x, y);
    });
    // In an exact row all three limits are 0, so one channel off by one in a single pixel fails
    // it.
    QVERIFY2(ours.colour <= largest && ours.mean <= mean && ours.alpha <= largest,
             qPrintable(QString("largest %1, mean %2, alpha %3").arg(ours.colour).arg(ours.mean).arg(ours.alpha)));

    if (tool.isEmpty())
        return;
    const QString png = dir.filePath("by-tool.png");
    // The string is split before the paths go in, so a temporary path with a space in it stays one
    // argument. "dwebp %1 -o %2" becomes four items, of which the second and fourth are replaced.
    QStringList args = tool.split(' ');
    for (QString& a : args)
        a = a == "%1" ? path : a == "%2" ? png : a;
    const QString program = args.takeFirst();
    // Our decoder has been checked by now, so a missing program skips the second reading alone.
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP(qPrintable(program + " is not installed"));
    QProcess run;
    run.start(program, args);
    // This is also false when the program could not be started, not just after 60 seconds.
    QVERIFY(run.waitForFinished(60000));
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, run.readAllStandardError().constData());
    if (!tool.contains("%2")) {
        // tiffinfo reads the directory: deflate, and the photometric the depth asks for.
        const QByteArray info = run.readAllStandardOutput();
        QVERIFY2(info.contains("AdobeDeflate"), info.constData());
        QVERIFY2(info.contains(bpp <= 8 ? "palette" : "RGB"), info.constData());
        return;
    }
    QImage theirs(png);
    QVERIFY(!theirs.isNull());
    // Gives one pixel layout whatever depth or palette the tool chose for its PNG.
    theirs = theirs.convertToFormat(QImage::Format_ARGB32);
    const Error e = Measure(source, alpha, [&](int x, int y) { return theirs.pixel(x, y); });
    QVERIFY2(e.colour <= largest && e.mean <= mean && e.alpha <= largest,
             qPrintable(QString("%1: largest %2, mean %3, alpha %4").arg(program).arg(e.colour).arg(e.mean).arg(e.alpha)));
}

void LibraryEncodersTest::keepsIccProfile_data()
{
    QTest::addColumn<QString>("extension");
    // libjxl keeps the colour space, not the bytes.
    QTest::addColumn<bool>("sameBytes");
    QTest::newRow("TIFF") << "tif" << true;
    QTest::newRow("WebP") << "webp" << true;
    QTest::newRow("AVIF") << "avif" << true;
    QTest::newRow("JPEG XL") << "jxl" << false;
}

// A wide-gamut profile, so that a save that fell back to sRGB shows.
void LibraryEncodersTest::keepsIccProfile()
{
    QFETCH(QString, extension);
    QFETCH(bool, sameBytes);
    // Display P3 differs from sRGB in its primaries, which is what makes a lost profile visible.
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    QVERIFY(!icc.isEmpty());
    gfx::Image image;
    image.Attach(MakeGradient(24, false, 16, 16), false);
    codecs::Metadata metadata;
    metadata.icc.assign(icc.begin(), icc.end());
    image.SetMetadata(metadata);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("profiled." + extension);
    const codecs::Status saved = image.Save(path);
    QVERIFY2(saved.ok(), saved.Message().c_str());
    codecs::DecodedImage read;
    const codecs::Status decoded = codecs::DecodeFile(path.toStdString(), read);
    QVERIFY2(decoded.ok(), decoded.Message().c_str());
    // Copied into a QByteArray so that QCOMPARE has the same type on both sides.
    const QByteArray back(reinterpret_cast<const char*>(read.metadata.icc.data()), qsizetype(read.metadata.icc.size()));
    if (sameBytes) {
        QCOMPARE(back, icc);
    } else {
        // A profile libjxl can name is stored as that name, which our decoder leaves out of
        // the metadata; jxlinfo says what the file holds.
        if (QStandardPaths::findExecutable("jxlinfo").isEmpty())
            QSKIP("jxlinfo is not installed");
        QProcess run;
        run.start("jxlinfo", {path});
        QVERIFY(run.waitForFinished(60000));
        const QByteArray info = run.readAllStandardOutput();
        QVERIFY2(info.contains("P3"), info.constData());
    }
}

void LibraryEncodersTest::paletteOpacityBecomesAlpha_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("bpp");
    // The largest colour difference allowed where a pixel is not clear.
    QTest::addColumn<int>("largest");
    QTest::newRow("WebP 8-bit") << "webp" << 8 << 0;
    QTest::newRow("WebP 4-bit") << "webp" << 4 << 0;
    // AVIF rows allow a colour difference of 24, the others none. Opacity has to be exact in all
    // of them.
    QTest::newRow("AVIF 8-bit") << "avif" << 8 << 24;
    QTest::newRow("AVIF 1-bit") << "avif" << 1 << 24;
    QTest::newRow("JPEG XL 8-bit") << "jxl" << 8 << 0;
}

// A transparent GIF's or a palette PNG's opacity, read back by our decoders as alpha: each
// entry in a column band of its own, clear, half and opaque.
void LibraryEncodersTest::paletteOpacityBecomesAlpha()
{
    QFETCH(QString, extension);
    QFETCH(int, bpp);
    QFETCH(int, largest);
    // One bit has room for two entries, so that picture is 16 pixels wide; 4 and 8 bits use four
    // entries and are 32 wide.
    const int entries = std::min(4, 1 << bpp), band = 8, width = entries * band, height = 8;
    const std::uint8_t opacity[4] = {255, 0, 128, 255};
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(width, height, bpp);
    QVERIFY(bmp);
    // Blue comes first in RGBQuad and red third. Taking i % 4 keeps the values within a byte for a
    // table of any length: entry 3 is blue 20, green 220, red 90.
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = gfx::RGBQuad{std::uint8_t(200 - 60 * (i % 4)), std::uint8_t(40 + 60 * (i % 4)), 90, 0};
    bmp->paletteAlpha.assign(opacity, opacity + entries);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 9 is in byte 4 with
            // shift 8 - 4 * 2 = 0; at 1 bit it is in byte 1 with shift 8 - 2 = 6.
            const int perByte = 8 / bpp, shift = 8 - bpp * (x % perByte + 1);
            // Bits are only ever added, so this counts on Create handing back zeroed rows.
            bmp->Row(y)[x / perByte] |= std::uint8_t((x / band) << shift);
        }
    gfx::Image image;
    // The flag is false because the opacity sits in the palette, not in the pixels.
    image.Attach(std::move(bmp), false);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("palette." + extension);
    const codecs::Status saved = image.Save(path);
    QVERIFY2(saved.ok(), saved.Message().c_str());

    codecs::DecodedImage read;
    const codecs::Status decoded = codecs::DecodeFile(path.toStdString(), read);
    QVERIFY2(decoded.ok(), decoded.Message().c_str());
    QVERIFY(read.hasAlpha);
    QCOMPARE(read.bitmap->BitsPerPixel(), 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int entry = x / band;
            const QRgb got = test::Expected(*read.bitmap, true, x, y);
            QCOMPARE(qAlpha(got), int(opacity[entry]));
            // The colour under a clear pixel cannot be seen, so an encoder may change it.
            if (opacity[entry] == 0)
                continue;
            // Red, green, blue here, the reverse of the table's order above.
            const int want[3] = {90, 40 + 60 * entry, 200 - 60 * entry};
            const int have[3] = {qRed(got), qGreen(got), qBlue(got)};
            for (int c = 0; c < 3; ++c)
                QVERIFY2(std::abs(have[c] - want[c]) <= largest,
                         qPrintable(QString("at %1,%2: %3 for %4").arg(x).arg(y).arg(have[c]).arg(want[c])));
        }
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below must stay, since the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(LibraryEncodersTest)
#include "library_encoders_test.moc"

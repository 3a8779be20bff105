/*
 * Checks ResampleImage against pixels worked out independently of it: means computed by hand, or
 * exact integer fractions summed over the source area under a target pixel. The in-process tests
 * fill a source bitmap, resample it into a second image and read the bytes through row helpers
 * that count from the top. Scratch and thread limits of the halftone stretch outlive a single
 * test, so they are put back after each run. The last tests start the command line tool as a
 * separate process and judge it by its exit code, its error output and the file it leaves.
 */
#include "platform/graphics/Halftone.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Resample.h"
#include "platform/pixels/RowReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

using namespace gfx;

// Lets refusals_data use the enum as a column type and QFETCH read it back. The macro has to stand
// at global scope, hence the qualified name.
Q_DECLARE_METATYPE(gfx::ResampleResult)

namespace {

// Row 0 is the top row. These bitmaps are stored bottom-up, so GetBits points at the highest row
// in memory and the pitch is negative: adding pitch * y walks down the image and back through
// memory. The product is taken in ptrdiff_t so that it cannot overflow int on large images.
std::uint8_t* Row(Image& image, int y)
{
    return static_cast<std::uint8_t*>(image.GetBits()) + std::ptrdiff_t(image.GetPitch()) * y;
}

const std::uint8_t* Row(const Image& image, int y)
{
    return static_cast<const std::uint8_t*>(image.GetBits()) + std::ptrdiff_t(image.GetPitch()) * y;
}

// values: one per pixel, row by row, stored in every byte of the pixel.
void FillGrey(Image& image, const QList<int>& values)
{
    // One byte for 8 bits, where the value is a palette index, and four for 32 bits, where the
    // fourth byte gets the value as well. Below 8 bits this is zero and nothing would be written.
    const int bytes = image.GetBPP() / 8;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            for (int b = 0; b < bytes; ++b)
                Row(image, y)[x * bytes + b] = std::uint8_t(values[y * image.GetWidth() + x]);
}

// The same seed gives the same bytes on every platform, since the standard fixes the output of
// mt19937. Works at any depth because it fills bytes, not pixels.
void FillRandom(Image& image, unsigned seed)
{
    std::mt19937 rng(seed);
    // The pitch is negative, so its negation is the full row length with padding: a 24-bit row of
    // 7 pixels has 21 bytes of colour and is filled to 24.
    const std::size_t rowBytes = std::size_t(-image.GetPitch());
    for (int y = 0; y < image.GetHeight(); ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            Row(image, y)[i] = std::uint8_t(rng());
}

// An exact fraction, kept unreduced; only added up and rounded here.
struct Fraction {
    // The numerator is a sum of area weights times byte values, which can pass 32 bits on large
    // images.
    std::int64_t num = 0;
    std::int64_t den = 1;
};

// Nearest integer, halves upwards.
int RoundHalfUp(Fraction f)
{
    // Adds one half before the division, all in integers: 22/4 gives (44 + 4) / 8 = 6, and 401/4
    // gives (802 + 4) / 8 = 100. Right only for a numerator of zero or more and a positive
    // denominator, because integer division truncates towards zero.
    return int((2 * f.num + f.den) / (2 * f.den));
}

// Destination pixel d of n covers [d * from / n, (d + 1) * from / n) of a source axis of from
// pixels. The overlap with source pixel s, in units of 1 / n: scaling the axis by n makes every
// end an integer.
std::int64_t Overlap(int d, int n, int s, int from)
{
    // For 5 pixels to 2, destination pixel 0 covers 0 to 5 in half pixels. Source pixel 0 covers 0
    // to 2 and overlaps by 2; source pixel 2 covers 4 to 6 and overlaps by 1.
    const std::int64_t lo = std::max<std::int64_t>(std::int64_t(d) * from, std::int64_t(s) * n);
    const std::int64_t hi = std::min<std::int64_t>(std::int64_t(d + 1) * from, std::int64_t(s + 1) * n);
    // Without the clamp, pixels that do not touch would give a negative weight.
    return std::max<std::int64_t>(0, hi - lo);
}

// Byte b of destination pixel (dx, dy): the area mean of that byte over the source pixels
// under it, as an exact fraction whose denominator is the destination pixel's area.
Fraction AreaMean(const Image& src, int bytes, int b, int dx, int dy, int dw, int dh)
{
    const int sw = src.GetWidth(), sh = src.GetHeight();
    // The overlaps across add up to sw and those down to sh, so the weights total sw * sh whatever
    // the target size. For 5 x 3 to 2 x 2 that is 15.
    Fraction mean{0, std::int64_t(sw) * sh};
    // Only the source pixels from floor(d * from / n) to below ceil((d + 1) * from / n) overlap.
    const int x0 = int(std::int64_t(dx) * sw / dw), x1 = int((std::int64_t(dx + 1) * sw + dw - 1) / dw);
    // Neighbouring ranges may share a source pixel: from 5 to 2, destination pixel 0 reads columns
    // 0 to 2 and pixel 1 reads columns 2 to 4, each taking half of column 2.
    const int y0 = int(std::int64_t(dy) * sh / dh), y1 = int((std::int64_t(dy + 1) * sh + dh - 1) / dh);
    for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
            mean.num += Overlap(dx, dw, sx, sw) * Overlap(dy, dh, sy, sh) * Row(src, sy)[sx * bytes + b];
    return mean;
}

// An empty variable counts as unset. The fallback looks one directory above the test executable
// and needs the application object to exist.
QString ToolPath()
{
    const QByteArray fromEnv = qgetenv("TANDREL_IMG");
    if (!fromEnv.isEmpty())
        return QFile::decodeName(fromEnv);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../tandrel-img");
}

} // namespace

// Qt Test runs the private slots, calling each one once per row of its _data partner. The
// temporary directory lives as long as the test object, so all rows share it: a file written by
// one row is still there for the next.
class ResampleTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void cleanup()
    {
        // Runs after every data row, also after a failed one. The limits belong to no image, so a
        // value left behind would carry over into later tests.
        SetHalftoneScratchLimit(0);
        SetHalftoneThreadLimit(0);
    }

    // Grey pixels given and expected one by one; the expected means are worked out by hand:
    // 6 x 4 to 3 x 2 averages 2 x 2 blocks, 5 x 3 to 2 x 2 covers 2.5 x 1.5 pixels each.
    void exactAreaMeans_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("sw");
        QTest::addColumn<int>("sh");
        QTest::addColumn<QList<int>>("pixels");
        QTest::addColumn<int>("dw");
        QTest::addColumn<int>("dh");
        QTest::addColumn<QList<int>>("expected");
        // The top left block holds 0, 10, 1 and 11, a sum of 22 and a mean of 5.5. Truncating
        // instead of rounding would miss five of the six expected values; only 401/4 comes out the
        // same.
        const QList<int> blocks = {0,   10,  20,  30,  40,  50,  1,   11,  21,  31,  41,  51,
                                   100, 100, 200, 201, 255, 254, 101, 100, 201, 201, 255, 255};
        // 22/4, 102/4, 182/4 round up from the half; 401/4, 803/4, 1019/4.
        const QList<int> blockMeans = {6, 26, 46, 100, 201, 255};
        const QList<int> ramp = {0, 50, 100, 150, 200, 10, 60, 110, 160, 210, 20, 70, 120, 170, 220};
        // In half pixels the columns weigh 2 2 1 | 1 2 2 and the rows 2 1 | 1 2, 15 in all:
        // 650/15, 2450/15, 850/15, 2650/15.
        const QList<int> rampMeans = {43, 163, 57, 177};
        for (int bpp : {24, 32}) {
            QTest::addRow("6x4 to 3x2, %d bits", bpp) << bpp << 6 << 4 << blocks << 3 << 2 << blockMeans;
            QTest::addRow("5x3 to 2x2, %d bits", bpp) << bpp << 5 << 3 << ramp << 2 << 2 << rampMeans;
        }
        // Every target pixel lies wholly inside the single source pixel, so the weights collapse
        // to one value with nothing to blend.
        QTest::newRow("one pixel to many") << 24 << 1 << 1 << QList<int>{77} << 3 << 2
                                           << QList<int>{77, 77, 77, 77, 77, 77};
    }

    void exactAreaMeans()
    {
        QFETCH(int, bpp);
        QFETCH(int, sw);
        QFETCH(int, sh);
        QFETCH(QList<int>, pixels);
        QFETCH(int, dw);
        QFETCH(int, dh);
        QFETCH(QList<int>, expected);
        Image src;
        QVERIFY(src.Create(sw, sh, bpp));
        FillGrey(src, pixels);
        Image out;
        QCOMPARE(ResampleImage(src, dw, dh, out), ResampleResult::Done);
        QCOMPARE(out.GetWidth(), dw);
        QCOMPARE(out.GetHeight(), dh);
        QCOMPARE(out.GetBPP(), bpp);
        const int bytes = bpp / 8;
        // At 32 bits the fourth byte is checked too: it is averaged like the colours, not cleared
        // or set.
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int b = 0; b < bytes; ++b)
                    QCOMPARE(int(Row(out, y)[x * bytes + b]), expected[y * dw + x]);
    }

    // Every byte of random colour pixels against the exact area mean, shrinking and enlarging,
    // on one thread and on several.
    void randomPixelsMatchExactMeans_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("sw");
        QTest::addColumn<int>("sh");
        QTest::addColumn<int>("dw");
        QTest::addColumn<int>("dh");
        QTest::addColumn<int>("threads");
        QTest::newRow("7x5 to 3x2, 24 bits") << 24 << 7 << 5 << 3 << 2 << 1;
        QTest::newRow("3x2 to 7x5, 24 bits") << 24 << 3 << 2 << 7 << 5 << 1;
        QTest::newRow("10x1 to 3x1, 32 bits") << 32 << 10 << 1 << 3 << 1 << 1;
        // Each target pixel coincides with one source pixel, so the mean is that pixel and the
        // bytes must come through unchanged.
        QTest::newRow("same size, 32 bits") << 32 << 9 << 4 << 9 << 4 << 1;
        // Enlarges across and shrinks down in one call, so the two axes cannot share a direction.
        QTest::newRow("wider and lower") << 24 << 6 << 9 << 11 << 4 << 1;
        // Past a quarter of a million pixels the rows are split over threads.
        QTest::newRow("800x600 to 317x203, threads") << 24 << 800 << 600 << 317 << 203 << 8;
        // Here the target is what passes that size, with 900 * 640 = 576,000 pixels; in the row
        // above it is the source, with 800 * 600 = 480,000.
        QTest::newRow("297x161 to 900x640, threads") << 32 << 297 << 161 << 900 << 640 << 8;
    }

    void randomPixelsMatchExactMeans()
    {
        QFETCH(int, bpp);
        QFETCH(int, sw);
        QFETCH(int, sh);
        QFETCH(int, dw);
        QFETCH(int, dh);
        QFETCH(int, threads);
        SetHalftoneThreadLimit(threads);
        Image src;
        QVERIFY(src.Create(sw, sh, bpp));
        // The seed comes from the sizes, so each row has a picture of its own that is the same on
        // every run.
        FillRandom(src, unsigned(sw * 1000 + dw));
        Image out;
        QCOMPARE(ResampleImage(src, dw, dh, out), ResampleResult::Done);
        QCOMPARE(out.GetWidth(), dw);
        QCOMPARE(out.GetHeight(), dh);
        const int bytes = bpp / 8;
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int b = 0; b < bytes; ++b) {
                    const int want = RoundHalfUp(AreaMean(src, bytes, b, x, y, dw, dh));
                    // Compared by hand because QCOMPARE would print the two values but not the
                    // pixel and byte they belong to.
                    if (int(Row(out, y)[x * bytes + b]) != want)
                        QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) byte %3: %4, want %5")
                                             .arg(x).arg(y).arg(b).arg(Row(out, y)[x * bytes + b]).arg(want)));
                }
    }

    // A new bitmap every time, of the source's depth, carrying its colour table or its masks.
    void keepsDepthAndColours_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<bool>("is565");
        QTest::newRow("1 bit") << 1 << false;
        QTest::newRow("4 bits") << 4 << false;
        QTest::newRow("8 bits, 256 colours") << 8 << false;
        QTest::newRow("16 bits 5-5-5") << 16 << false;
        QTest::newRow("16 bits 5-6-5") << 16 << true;
        QTest::newRow("24 bits") << 24 << false;
        QTest::newRow("32 bits") << 32 << false;
    }

    void keepsDepthAndColours()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        // Thirteen pixels do not fill whole bytes at 1 or 4 bits, so the rows end partway through
        // a byte.
        BitmapHandle bitmap = Bitmap::Create(13, 7, bpp);
        QVERIFY(bitmap);
        // The masks go in before Attach takes the bitmap over. The blue mask stays as created,
        // since blue is the low five bits in both 16-bit layouts.
        if (is565) {
            bitmap->redMask = 0xF800;
            bitmap->greenMask = 0x07E0;
        }
        Image src;
        src.Attach(std::move(bitmap));
        FillRandom(src, 7);
        // Sized by what the image reports; with no entries the vector is empty and the calls below
        // handle zero colours.
        std::vector<RGBQuad> table(std::size_t(src.GetMaxColorTableEntries()));
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = RGBQuad{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3 + 1), 0};
        src.SetColorTable(0, int(table.size()), table.data());
        // Kept to show both that the source still holds the same bitmap and that the result does
        // not share it.
        const Bitmap* before = src.GetBitmap();

        Image out;
        QCOMPARE(ResampleImage(src, 5, 9, out), ResampleResult::Done);
        QCOMPARE(src.GetBitmap(), before);
        QVERIFY(out.GetBitmap() && out.GetBitmap() != before);
        QCOMPARE(out.GetBPP(), bpp);
        QCOMPARE(out.GetBitmap()->Is565(), is565);
        QCOMPARE(out.GetMaxColorTableEntries(), int(table.size()));
        std::vector<RGBQuad> kept(table.size());
        out.GetColorTable(0, int(kept.size()), kept.data());
        QVERIFY(kept == table);
        QVERIFY(out.GetPitch() < 0);  // bottom-up
    }

    // With a grey ramp for a table every mean has an exact entry, so the indices are the means.
    void indexedPixelsTakeTheNearestColour()
    {
        Image src;
        QVERIFY(src.Create(6, 4, 8));
        std::vector<RGBQuad> grey(256);
        for (int i = 0; i < 256; ++i)
            grey[std::size_t(i)] = RGBQuad{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0};
        // Entry i is grey level i, so a mean of 5.5, rounded to 6, has to come back as index 6.
        src.SetColorTable(0, 256, grey.data());
        FillGrey(src, {0,   10,  20,  30,  40,  50,  1,   11,  21,  31,  41,  51,
                       100, 100, 200, 201, 255, 254, 101, 100, 201, 201, 255, 255});
        Image out;
        QCOMPARE(ResampleImage(src, 3, 2, out), ResampleResult::Done);
        const int expected[] = {6, 26, 46, 100, 201, 255};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(int(Row(out, y)[x]), expected[y * 3 + x]);
    }

    void flatStaysFlat()
    {
        Image src;
        QVERIFY(src.Create(37, 23, 24));
        // Any weights that fail to add up to the whole would shift the result away from 141.
        FillGrey(src, QList<int>(37 * 23, 141));
        Image out;
        QCOMPARE(ResampleImage(src, 11, 50, out), ResampleResult::Done);
        // 33 bytes are the 11 pixels of a row; the padding after them is not compared.
        for (int y = 0; y < 50; ++y)
            for (int i = 0; i < 33; ++i)
                QCOMPARE(int(Row(out, y)[i]), 141);
    }

    // Targets hundreds of millions of pixels long one way: the stretch's row buffers stay within a
    // few MiB all the same, and a flat image stays flat.
    void hugeTargetsFitSmallScratch_data()
    {
        QTest::addColumn<int>("srcW");
        QTest::addColumn<int>("srcH");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // A single buffer of this width at four bytes a pixel would take 1 GiB, far over the 4 MiB
        // allowed below.
        QTest::newRow("one row 2^28 wide") << 16 << 16 << 268435456 << 1;
        // Rows are padded to four bytes, so this target takes 4 * 2^28 bytes, 1 GiB, for its
        // single column.
        QTest::newRow("one column 2^28 tall") << 16 << 16 << 1 << 268435456;
        QTest::newRow("13 rows 20 million wide from a taller image") << 64 << 480 << 20000000 << 13;
    }
    void hugeTargetsFitSmallScratch()
    {
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, width);
        QFETCH(int, height);
        // Indexed, so that the target costs a byte a pixel; every colour of the table different.
        Image src;
        QVERIFY(src.Create(srcW, srcH, 8));
        RGBQuad table[256];
        for (int i = 0; i < 256; ++i)
            table[i] = RGBQuad{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7), 0};
        // With no two entries alike, only index 77 matches the flat colour exactly. A duplicate
        // would let another index be an equally good answer and fail the check.
        src.SetColorTable(0, 256, table);
        FillGrey(src, QList<int>(srcW * srcH, 77));
        SetHalftoneScratchLimit(std::size_t(4) << 20);
        Image out;
        QCOMPARE(ResampleImage(src, width, height, out), ResampleResult::Done);
        QCOMPARE(out.GetWidth(), width);
        QCOMPARE(out.GetHeight(), height);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = Row(out, y);
            if (!std::all_of(row, row + width, [](std::uint8_t v) { return v == 77; }))
                QFAIL(qPrintable(QStringLiteral("row %1 is not flat").arg(y)));
        }
    }

    // A cancel set before the resample or while it runs (from another thread) leaves the target
    // empty and the source as it was.
    void cancelLeavesNothing_data()
    {
        QTest::addColumn<bool>("midway");
        QTest::newRow("before") << false;
        QTest::newRow("while it runs") << true;
    }
    void cancelLeavesNothing()
    {
        QFETCH(bool, midway);
        Image src;
        QVERIFY(src.Create(640, 480, 24));
        FillRandom(src, 5);
        // Copies the whole pixel block, from the bottom row at the lowest address to the end of
        // the top row. Subtracting the negative pitch from the top row's start gives that end.
        const std::vector<std::uint8_t> pixels(Row(src, src.GetHeight() - 1), Row(src, 0) - src.GetPitch());
        const Bitmap* before = src.GetBitmap();
        // Already set for the row that cancels beforehand, clear for the one that cancels midway.
        std::atomic<bool> cancel{!midway};
        // Long enough (hundreds of millions of pixels) that the cancel lands inside it.
        std::thread canceller;
        if (midway)
            canceller = std::thread([&cancel] {
                // Relies on the resample below taking longer than this; one that finished sooner
                // would return Done and fail the test.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                cancel = true;
            });
        Image out;
        // The target starts out holding an image, so finding it null afterwards shows that it was
        // emptied and not just left alone.
        QVERIFY(out.Create(2, 2, 24));
        const ResampleResult result = ResampleImage(src, 20000000, 13, out, &cancel);
        // Joined before the result is checked: a failing QCOMPARE returns from the slot, and
        // destroying a thread that is still joinable ends the program.
        if (canceller.joinable())
            canceller.join();
        QCOMPARE(result, ResampleResult::Cancelled);
        QVERIFY(out.IsNull());
        QCOMPARE(src.GetBitmap(), before);
        QVERIFY(std::equal(pixels.begin(), pixels.end(), Row(src, src.GetHeight() - 1)));
    }

    void resultCarriesNoAlphaMark()
    {
        QImage withAlpha(8, 6, QImage::Format_ARGB32);
        withAlpha.fill(QColor(200, 100, 50, 90));
        // PNG keeps the alpha channel, so loading the file back gives a source with the mark set.
        const QString path = dir.filePath(QStringLiteral("alpha.png"));
        QVERIFY(withAlpha.save(path));
        Image src;
        QVERIFY(src.Load(path).ok());
        QVERIFY(src.HasAlpha());
        Image out;
        QCOMPARE(ResampleImage(src, 4, 3, out), ResampleResult::Done);
        QCOMPARE(out.GetBPP(), 32);
        QVERIFY(!out.HasAlpha());
        QVERIFY(src.HasAlpha());
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("withImage");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<ResampleResult>("result");
        QTest::newRow("no width") << true << 0 << 480 << 24 << ResampleResult::BadSize;
        QTest::newRow("negative width") << true << -5 << 10 << 24 << ResampleResult::BadSize;
        QTest::newRow("no height") << true << 10 << 0 << 24 << ResampleResult::BadSize;
        // The product of the two is positive, 2^62, so a check of the area alone would report
        // TooLarge; the signs have to be looked at first.
        QTest::newRow("most negative") << true << INT_MIN << INT_MIN << 24 << ResampleResult::BadSize;
        // 32768 * 32769 is 32768 pixels more than 2^30.
        QTest::newRow("one row past the cap") << true << 32768 << 32769 << 8 << ResampleResult::TooLarge;
        // The pixel count still fits a signed 64-bit integer, but four bytes for each no longer
        // does.
        QTest::newRow("largest int both ways") << true << INT_MAX << INT_MAX << 32 << ResampleResult::TooLarge;
        QTest::newRow("no image") << false << 10 << 10 << 24 << ResampleResult::NoImage;
        // Both reasons apply here, and the missing image has to win over the bad size.
        QTest::newRow("no image, no size") << false << 0 << 0 << 24 << ResampleResult::NoImage;
    }

    void refusals()
    {
        QFETCH(bool, withImage);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, bpp);
        QFETCH(ResampleResult, result);
        Image src;
        if (withImage)
            QVERIFY(src.Create(4, 3, bpp));
        const Bitmap* before = src.GetBitmap();
        Image out;
        QVERIFY(out.Create(2, 2, 24));
        QCOMPARE(ResampleImage(src, w, h, out), result);
        QVERIFY(out.IsNull());
        QCOMPARE(src.GetBitmap(), before);
        QCOMPARE(src.GetWidth(), withImage ? 4 : 0);
    }

    // The stretch failing for want of memory is reported, not half drawn.
    void stretchOutOfMemory()
    {
        Image src;
        QVERIFY(src.Create(400, 300, 24));
        // Sixteen bytes hold four 32-bit pixels, too little for a row of this stretch, so the
        // failure comes without using up real memory.
        SetHalftoneScratchLimit(16);
        Image out;
        QCOMPARE(ResampleImage(src, 150, 100, out), ResampleResult::NoMemory);
        QVERIFY(out.IsNull());
        QCOMPARE(src.GetWidth(), 400);
    }

    void toolResamplesAndSaves_data()
    {
        QTest::addColumn<QString>("out");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("bmp, smaller") << QStringLiteral("small.bmp") << 30 << 20;
        QTest::newRow("png, larger") << QStringLiteral("large.png") << 130 << 97;
        QTest::newRow("bmp, same size") << QStringLiteral("same.bmp") << 64 << 48;
    }

    void toolResamplesAndSaves()
    {
        QFETCH(QString, out);
        QFETCH(int, w);
        QFETCH(int, h);
        // The input is written by Qt, so only the tool's own saving is under test.
        QImage picture(64, 48, QImage::Format_RGB888);
        std::mt19937 rng(3);
        for (int y = 0; y < picture.height(); ++y)
            for (int i = 0; i < picture.width() * 3; ++i)
                picture.scanLine(y)[i] = uchar(rng());
        const QString in = dir.filePath(QStringLiteral("in.bmp"));
        QVERIFY(picture.save(in));
        Image src;
        QVERIFY(src.Load(in).ok());
        QCOMPARE(src.GetBPP(), 24);
        const QString target = dir.filePath(out);
        QProcess tool;
        // The order is command, input, width, height, output.
        tool.start(ToolPath(), {QStringLiteral("resample"), in, QString::number(w), QString::number(h), target});
        // Also false when the tool could not be started, which is why the message is the path that
        // was tried.
        QVERIFY2(tool.waitForFinished(60000), qPrintable(ToolPath()));
        // Checked first because the exit code means nothing after a crash.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());

        Image saved;
        QVERIFY(saved.Load(target).ok());
        QCOMPARE(saved.GetWidth(), w);
        QCOMPARE(saved.GetHeight(), h);
        QCOMPARE(saved.GetBPP(), 24);
        // The same resample as in the program, through the same encoder.
        Image reference;
        QCOMPARE(ResampleImage(src, w, h, reference), ResampleResult::Done);
        // Both BMP and PNG are lossless here, so the bytes must be equal. Only w * 3 of them
        // count: at 130 pixels that is 390 of a 392-byte row.
        for (int y = 0; y < h; ++y)
            QVERIFY(std::equal(Row(saved, y), Row(saved, y) + w * 3, Row(reference, y)));
    }

    void toolRefuses_data()
    {
        QTest::addColumn<QStringList>("size");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        // Code 1 stands for a size that was read but refused, code 2 for arguments that could not
        // be read.
        QTest::newRow("no width") << QStringList{"0", "480"} << 1 << QStringLiteral("0 \u00D7 480");
        QTest::newRow("negative width") << QStringList{"-5", "10"} << 1 << QStringLiteral("-5 \u00D7 10");
        // 70000 * 70000 is 4,900,000,000. Cut to 32 bits it would be 605,032,704, below the cap of
        // 2^30, so this row also catches a product taken too narrowly.
        QTest::newRow("past the cap") << QStringList{"70000", "70000"} << 1 << QStringLiteral("size cap");
        // A lenient parser would stop at the letters and accept 12.
        QTest::newRow("not a number") << QStringList{"12abc", "10"} << 2 << QStringLiteral("usage");
    }

    void toolRefuses()
    {
        QFETCH(QStringList, size);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QImage picture(8, 8, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        const QString in = dir.filePath(QStringLiteral("refused.bmp"));
        QVERIFY(picture.save(in));
        // Nothing else uses this name, and the rows share it, so the file must be absent after
        // each of them.
        const QString target = dir.filePath(QStringLiteral("never.bmp"));
        QProcess tool;
        tool.start(ToolPath(), QStringList{QStringLiteral("resample"), in} + size + QStringList{target});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), exitCode);
        // Decoded as UTF-8 because the expected text contains a multiplication sign outside ASCII.
        QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains(says));
        QVERIFY(!QFileInfo::exists(target));
    }
};

// Creates a QCoreApplication, which applicationDirPath needs, without requiring a display.
QTEST_GUILESS_MAIN(ResampleTest)
#include "resample_test.moc"

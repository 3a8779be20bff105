/*
 * Checks ComputeDifference against a second, deliberately simple computation of the same picture
 * and statistics. MakeRandom and MakeNear build the two inputs, ColourAt turns stored bytes into
 * colours, Expect derives the differences from them, and CheckResult holds the outcome against
 * that. The tests repeat this over depths, sizes and instruction sets. The chosen instruction set
 * and thread limit are global settings, so cleanup resets them after every row.
 */
#include "platform/graphics/Difference.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

using namespace gfx;

// Lets the enumeration travel through QtTest's data columns; it has to stand outside any
// namespace.
Q_DECLARE_METATYPE(gfx::DifferenceInstructions)

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A pixel's colour worked out from its stored bytes, one depth at a time.
Rgb ColourAt(const Bitmap& bmp, int x, int y)
{
    const std::uint8_t* row = bmp.Row(y);
    auto fromTable = [&](int index) {
        const RGBQuad& c = bmp.ColorTable()[index];
        return Rgb{c.red, c.green, c.blue};
    };
    switch (bmp.BitsPerPixel()) {
    // The leftmost pixel is the highest bit, so x = 0 shifts by 7 and x = 7 by 0.
    case 1: return fromTable((row[x / 8] >> (7 - x % 8)) & 1);
    // Even columns lie in the high half of the byte, odd ones in the low half.
    case 4: return fromTable(x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4);
    case 8: return fromTable(row[x]);
    case 16: {
        // The low byte comes first. Widening the 5-bit value 18 gives 18 << 3 = 144 with 18 >> 2 =
        // 4 put below it, so 148; 0 stays 0 and 31 becomes 255.
        const int v = row[2 * x] | row[2 * x + 1] << 8;
        // 5 and 6 bits widen to 8 by repeating their top bits.
        auto widen = [](int c, int bits) { return c << (8 - bits) | c >> (2 * bits - 8); };
        if (bmp.Is565())
            return Rgb{widen(v >> 11, 5), widen(v >> 5 & 63, 6), widen(v & 31, 5)};
        // The masks drop the unused top bit, which is random in these bitmaps and must not change
        // the colour.
        return Rgb{widen(v >> 10 & 31, 5), widen(v >> 5 & 31, 5), widen(v & 31, 5)};
    }
    case 24: return Rgb{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    // The fourth byte is left out, so differing alpha values do not count as a difference.
    default: return Rgb{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
    }
}

// The generator is passed by reference and moves on, so a second bitmap made from it differs from
// the first, and the order of the calls decides the contents.
BitmapHandle MakeRandom(int w, int h, int bpp, bool is565, std::mt19937& rng)
{
    BitmapHandle bmp = Bitmap::Create(w, h, bpp);
    if (is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
        bmp->blueMask = 0x001F;
    }
    for (std::size_t i = 0; i < bmp->ByteSize(); ++i)
        bmp->Data()[i] = std::uint8_t(rng());
    // Initialisers in braces run from left to right, so the four draws land in the same fields
    // with every compiler.
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = RGBQuad{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    return bmp;
}

int Near(int v, int noise, std::mt19937& rng)
{
    // The remainder lies in 0 to 2 * noise and the subtraction centres it: noise 20 gives -20 to
    // 20. The clamp can only shorten a move, as when 250 + 20 stops at 255. With noise 0 the value
    // comes back unchanged.
    return std::clamp(v + int(rng() % unsigned(2 * noise + 1)) - noise, 0, 255);
}

// A bitmap of depth bpp whose common area with from shows from's colours moved by up to noise in
// every channel: indexed ones keep from's indices with a moved table (from must be indexed and no
// deeper), 16-bit ones the moved colours at their own precision; the rest of it is random.
BitmapHandle MakeNear(const Bitmap& from, int w, int h, int bpp, bool is565, int noise, std::mt19937& rng)
{
    // Random to begin with, so whatever lies outside the common area stays unrelated to from.
    BitmapHandle bmp = MakeRandom(w, h, bpp, is565, rng);
    if (bpp <= 8) {
        // Only as many entries as from has are replaced. After 1 bit to 4 bits, entries 0 and 1
        // hold the moved colours and the other 14 stay random; the common area uses just the first
        // two.
        for (int i = 0; i < from.ColorCount(); ++i) {
            const RGBQuad& c = from.ColorTable()[i];
            bmp->ColorTable()[i] = RGBQuad{std::uint8_t(Near(c.blue, noise, rng)), std::uint8_t(Near(c.green, noise, rng)),
                                           std::uint8_t(Near(c.red, noise, rng)), 0};
        }
    }
    const int cw = std::min(w, from.Width()), ch = std::min(h, from.Height());
    for (int y = 0; y < ch; ++y) {
        std::uint8_t* row = bmp->Row(y);
        for (int x = 0; x < cw; ++x) {
            const Rgb c = ColourAt(from, x, y);
            // Drawn for indexed depths as well, though those take their noise from the table and
            // use only the index below.
            const int r = Near(c.r, noise, rng), g = Near(c.g, noise, rng), b = Near(c.b, noise, rng);
            switch (bpp) {
            case 1: {
                const int index = (from.Row(y)[x / 8] >> (7 - x % 8)) & 1;
                // Clears the pixel's own bit and then sets it from index, leaving the other seven
                // pixels of the byte as they were.
                row[x / 8] = std::uint8_t((row[x / 8] & ~(1 << (7 - x % 8))) | index << (7 - x % 8));
                break;
            }
            case 4: {
                // A 1-bit source packs eight pixels in a byte and a 4-bit one two, so the index is
                // read according to from's depth, not bpp.
                const int index = from.BitsPerPixel() == 1 ? (from.Row(y)[x / 8] >> (7 - x % 8)) & 1
                                                           : (x % 2 ? from.Row(y)[x / 2] & 15 : from.Row(y)[x / 2] >> 4);
                row[x / 2] = std::uint8_t(x % 2 ? (row[x / 2] & 0xF0) | index : (row[x / 2] & 0x0F) | index << 4);
                break;
            }
            case 8: row[x] = from.Row(y)[x]; break;
            case 16: {
                // Dropping the low 3 bits, or 2 for a 6-bit green, can move a channel by up to 7
                // on top of the noise: 7 is stored as 0. The bound in matchesPixelByPixel leaves 8
                // for this.
                const int v = is565 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                row[2 * x] = std::uint8_t(v);
                row[2 * x + 1] = std::uint8_t(v >> 8);
                break;
            }
            default:
                // The product is divided by 8, giving 3 * x or 4 * x. At 32 bits the fourth byte
                // keeps its random value.
                row[x * bpp / 8] = std::uint8_t(b);
                row[x * bpp / 8 + 1] = std::uint8_t(g);
                row[x * bpp / 8 + 2] = std::uint8_t(r);
                break;
            }
        }
    }
    return bmp;
}

// The whole result worked out pixel by pixel.
struct Expected {
    std::vector<int> diffs;  // R, G, B of every common pixel, row by row
    int largest = 0;
    // Counts pixels, whereas squares adds up the three channels separately.
    std::uint64_t differing = 0;
    std::uint64_t squares = 0;
};

Expected Expect(const Bitmap& a, const Bitmap& b)
{
    Expected e;
    // Only the part both images have in common, measured from the first row and column, is
    // compared.
    for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
        for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) {
            const Rgb p = ColourAt(a, x, y), q = ColourAt(b, x, y);
            const int d[3] = {std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)};
            for (int v : d) {
                e.diffs.push_back(v);
                e.largest = std::max(e.largest, v);
                // The sum needs 64 bits: 700 by 400 pixels with three channels of 255 * 255 come
                // to about 54.6 billion.
                e.squares += std::uint64_t(v * v);
            }
            // Adds one for a pixel, whether one channel differs or all three.
            e.differing += d[0] || d[1] || d[2];
        }
    return e;
}

int Shown(int d, int largest)
{
    // Differences are never negative, so lround takes halves up: 1 of largest 2 is 127.5 and shows
    // as 128. The zero case avoids a division by zero for identical images.
    return largest == 0 ? 0 : int(std::lround(d * 255.0 / largest));
}

// A failed check leaves only this function: the test counts as failed, but the caller carries on
// with its next line.
void CheckResult(const DifferenceResult& res, const Bitmap& a, const Bitmap& b)
{
    const Expected e = Expect(a, b);
    const DifferenceStats& st = res.stats;
    const int w = std::min(a.Width(), b.Width()), h = std::min(a.Height(), b.Height());
    QVERIFY(res.bitmap);
    QCOMPARE(res.refusal, BitmapRefusal::None);
    QCOMPARE(res.bitmap->BitsPerPixel(), 24);
    QCOMPARE(res.bitmap->Width(), w);
    QCOMPARE(res.bitmap->Height(), h);
    QCOMPARE(st.width, w);
    QCOMPARE(st.height, h);
    QCOMPARE(st.firstWidth, a.Width());
    QCOMPARE(st.firstHeight, a.Height());
    QCOMPARE(st.secondWidth, b.Width());
    QCOMPARE(st.secondHeight, b.Height());
    QCOMPARE(st.pixels, std::uint64_t(w) * std::uint64_t(h));
    QCOMPARE(st.differing, e.differing);
    QCOMPARE(st.largest, e.largest);
    QCOMPARE(st.squaredSum, e.squares);
    // The scale stretches the largest difference to 255, so a largest of 20 gives 12.75; identical
    // images get 1 in place of a division by zero.
    QCOMPARE(st.scale, e.largest ? 255.0 / e.largest : 1.0);
    // With no error at all the ratio would be infinite, so the value has to be absent.
    if (e.squares == 0) {
        QVERIFY(!st.psnr);
    } else {
        QVERIFY(st.psnr);
        // This is 255 squared over the mean squared error of all 3 * w * h channel values. Black
        // against white in every pixel gives a ratio of 1 and thus 0 dB.
        QCOMPARE(*st.psnr, 10.0 * std::log10(255.0 * 255.0 * 3.0 * double(w) * h / double(e.squares)));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb got = ColourAt(*res.bitmap, x, y);
            const int* d = &e.diffs[3 * (std::size_t(y) * w + x)];
            if (got.r != Shown(d[0], e.largest) || got.g != Shown(d[1], e.largest) || got.b != Shown(d[2], e.largest))
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2): %3 %4 %5 for differences %6 %7 %8 of largest %9")
                                     .arg(x).arg(y).arg(got.r).arg(got.g).arg(got.b).arg(d[0]).arg(d[1]).arg(d[2]).arg(e.largest)));
        }
}

// Paired by position with kInstructionNames; the loops over both count to 3 and have to grow with
// them.
const DifferenceInstructions kInstructions[] = {DifferenceInstructions::Best, DifferenceInstructions::Sse2,
                                                DifferenceInstructions::Portable};
const char* const kInstructionNames[] = {"best", "sse2", "portable"};

} // namespace

class DifferenceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after each data row, also after a failed one, so a forced instruction set
    // or the single thread does not reach the next row.
    void cleanup()
    {
        SetDifferenceInstructions(DifferenceInstructions::Best);
        SetDifferenceThreadLimit(0);
    }

    // noise 0 compares unrelated random pixels; otherwise the second image is the first moved
    // by up to noise a channel, so the largest difference is small and the result is scaled.
    // Widths cross the 32- and 16-pixel steps of the vector code and leave a tail.
    void matchesPixelByPixel_data()
    {
        QTest::addColumn<DifferenceInstructions>("isa");
        QTest::addColumn<int>("bppA");
        QTest::addColumn<bool>("a565");
        QTest::addColumn<int>("wA");
        QTest::addColumn<int>("hA");
        QTest::addColumn<int>("bppB");
        QTest::addColumn<bool>("b565");
        QTest::addColumn<int>("wB");
        QTest::addColumn<int>("hB");
        QTest::addColumn<int>("noise");
        for (int i = 0; i < 3; ++i) {
            const DifferenceInstructions isa = kInstructions[i];
            const char* n = kInstructionNames[i];
            QTest::addRow("%s 24/24 unrelated", n) << isa << 24 << false << 83 << 7 << 24 << false << 83 << 7 << 0;
            QTest::addRow("%s 24/24 near", n) << isa << 24 << false << 83 << 7 << 24 << false << 83 << 7 << 20;
            // A largest difference of 1 is the strongest scaling: each channel can only show as 0
            // or 255.
            QTest::addRow("%s 24/24 off by one", n) << isa << 24 << false << 61 << 5 << 24 << false << 61 << 5 << 1;
            QTest::addRow("%s 32 alpha/24", n) << isa << 32 << false << 70 << 6 << 24 << false << 70 << 6 << 9;
            QTest::addRow("%s 32/32 unrelated", n) << isa << 32 << false << 45 << 4 << 32 << false << 45 << 4 << 0;
            QTest::addRow("%s 8 indexed/32", n) << isa << 8 << false << 49 << 5 << 32 << false << 49 << 5 << 30;
            QTest::addRow("%s 565/24", n) << isa << 16 << true << 50 << 5 << 24 << false << 50 << 5 << 12;
            QTest::addRow("%s 555/32", n) << isa << 16 << false << 37 << 5 << 32 << false << 37 << 5 << 40;
            QTest::addRow("%s 1/4", n) << isa << 1 << false << 43 << 6 << 4 << false << 43 << 6 << 25;
            QTest::addRow("%s 4/8 unrelated", n) << isa << 4 << false << 35 << 3 << 8 << false << 35 << 3 << 0;
            // The common area is 50 by 9, each image being the smaller one in one direction.
            QTest::addRow("%s sizes differ", n) << isa << 24 << false << 90 << 9 << 24 << false << 50 << 13 << 15;
            QTest::addRow("%s 1x1 against larger", n) << isa << 24 << false << 1 << 1 << 32 << false << 40 << 30 << 60;
            QTest::addRow("%s larger against 1x1", n) << isa << 8 << false << 40 << 30 << 24 << false << 1 << 1 << 0;
            // Past the size where the rows go to the pool in bands.
            QTest::addRow("%s threaded 24/24", n) << isa << 24 << false << 700 << 400 << 24 << false << 700 << 400 << 7;
            QTest::addRow("%s threaded 8/32", n) << isa << 8 << false << 600 << 450 << 32 << false << 640 << 440 << 50;
        }
    }
    void matchesPixelByPixel()
    {
        QFETCH(DifferenceInstructions, isa);
        QFETCH(int, bppA);
        QFETCH(bool, a565);
        QFETCH(int, wA);
        QFETCH(int, hA);
        QFETCH(int, bppB);
        QFETCH(bool, b565);
        QFETCH(int, wB);
        QFETCH(int, hB);
        QFETCH(int, noise);
        // The instruction set is not part of the seed, so all three work on the same images and a
        // failing row can be run again with the same data.
        std::mt19937 rng(unsigned(wA * 131 + bppB * 7 + noise));
        const BitmapHandle a = MakeRandom(wA, hA, bppA, a565, rng);
        // Drawn after a from the same generator, so the two are unrelated even at equal size and
        // depth.
        const BitmapHandle b = noise ? MakeNear(*a, wB, hB, bppB, b565, noise, rng) : MakeRandom(wB, hB, bppB, b565, rng);
        SetDifferenceInstructions(isa);
        const DifferenceResult res = ComputeDifference(*a, *b);
        CheckResult(res, *a, *b);
        if (noise)
            QVERIFY(res.stats.largest <= noise + (bppA == 16 || bppB == 16 ? 8 : 0));

        // Every band of rows and every thread count gives the same.
        SetDifferenceThreadLimit(1);
        // The first run used the default limit that cleanup leaves behind, so this compares one
        // thread with however many that allows.
        const DifferenceResult single = ComputeDifference(*a, *b);
        QCOMPARE(single.stats.squaredSum, res.stats.squaredSum);
        QCOMPARE(single.stats.differing, res.stats.differing);
        // Compares the raw buffers, which have the same size because both come from the same pair
        // of images.
        QVERIFY(std::equal(single.bitmap->Data(), single.bitmap->Data() + single.bitmap->ByteSize(), res.bitmap->Data()));
    }

    // Every largest difference from 1 to 255 with every smaller difference beside it, each shown
    // as round(d * 255 / largest) with halves up.
    void everyScaleRoundsRight_data()
    {
        QTest::addColumn<DifferenceInstructions>("isa");
        for (int i = 0; i < 3; ++i)
            QTest::newRow(kInstructionNames[i]) << kInstructions[i];
    }
    void everyScaleRoundsRight()
    {
        QFETCH(DifferenceInstructions, isa);
        SetDifferenceInstructions(isa);
        // The test counts on Create giving cleared pixels, so that each byte of b is itself the
        // difference.
        const BitmapHandle zero = Bitmap::Create(97, 1, 24);
        const BitmapHandle b = Bitmap::Create(97, 1, 24);
        for (int largest = 1; largest <= 255; ++largest) {
            // The 291 bytes exceed the 256 possible values, so the remainder runs through
            // everything from 0 to largest, even at 255. The width of 97 is three steps of 32
            // pixels and one left over.
            for (int i = 0; i < 97 * 3; ++i)
                b->Row(0)[i] = std::uint8_t(i % (largest + 1));
            // Zero stays in the row, since the remainder returns to it at byte largest + 1.
            b->Row(0)[0] = std::uint8_t(largest);
            const DifferenceResult res = ComputeDifference(*zero, *b);
            QCOMPARE(res.stats.largest, largest);
            // Raw bytes can be compared because all three channels share one scale, so their order
            // does not matter.
            for (int i = 0; i < 97 * 3; ++i)
                if (res.bitmap->Row(0)[i] != Shown(b->Row(0)[i], largest))
                    QFAIL(qPrintable(QStringLiteral("%1 of largest %2 shown as %3")
                                         .arg(b->Row(0)[i]).arg(largest).arg(res.bitmap->Row(0)[i])));
        }
    }

    // The same colours in different depths, and one bitmap against itself: all black, scale 1,
    // nothing differing and no PSNR.
    void identicalIsBlack_data()
    {
        QTest::addColumn<int>("bppA");
        QTest::addColumn<int>("bppB");
        QTest::addColumn<bool>("itself");
        QTest::newRow("24 against a copy") << 24 << 24 << false;
        QTest::newRow("8 indexed against 32") << 8 << 32 << false;
        QTest::newRow("4 indexed against 24") << 4 << 24 << false;
        QTest::newRow("565 against 24") << 16 << 24 << false;
        QTest::newRow("24 against itself") << 24 << 24 << true;
        QTest::newRow("1 against itself") << 1 << 1 << true;
        QTest::newRow("threaded 32 against itself") << 32 << 32 << true;
    }
    void identicalIsBlack()
    {
        QFETCH(int, bppA);
        QFETCH(int, bppB);
        QFETCH(bool, itself);
        std::mt19937 rng(unsigned(bppA * 3 + bppB));
        // Only the 32-bit row against itself gets the large size; the others stay at 71 by 9.
        const int w = itself && bppA == 32 ? 800 : 71, h = itself && bppA == 32 ? 600 : 9;
        const BitmapHandle a = MakeRandom(w, h, bppA, bppA == 16, rng);
        // With noise 0 MakeNear repeats a's colours exactly. For 565 it stores the widened 8-bit
        // values, so nothing is lost at 24 bits.
        const BitmapHandle b = itself ? nullptr : MakeNear(*a, w, h, bppB, false, 0, rng);
        const Bitmap& second = itself ? *a : *b;
        const DifferenceResult res = ComputeDifference(*a, second);
        CheckResult(res, *a, second);
        // CheckResult only compares with what Expect finds in the same bitmaps. These fixed values
        // also show that the two inputs really were alike.
        QCOMPARE(res.stats.differing, std::uint64_t(0));
        QCOMPARE(res.stats.largest, 0);
        QCOMPARE(res.stats.scale, 1.0);
        QVERIFY(!res.stats.psnr);
        // Covers the whole buffer, including any padding at the row ends that the pixel loop in
        // CheckResult does not visit.
        QVERIFY(std::all_of(res.bitmap->Data(), res.bitmap->Data() + res.bitmap->ByteSize(), [](std::uint8_t v) { return v == 0; }));
    }
};

QTEST_GUILESS_MAIN(DifferenceTest)
#include "difference_test.moc"

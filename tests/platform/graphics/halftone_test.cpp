/*
 * Checks what the halftone stretch computes, at each depth and for shapes that shrink, enlarge or
 * do both. Some tests compare it with Reference, a separate exact calculation; the others need no
 * such model and use properties any correct area average has: a flat picture stays flat, equal
 * sizes copy, whole factors give block means, and the overall mean is kept. Each test has a data
 * function whose rows give depth, 565 flag, source size and destination size. Render shows the
 * result as opaque 32-bit pixels, while the bitmap overload stores it in the depth of its target.
 */
#include "HalftoneFixtures.h"

using namespace gfx;
using namespace halftone_fixture;

class HalftoneTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The row called 1 huge ratio has sides without a common factor, so its weights add up to
    // 520001 * 33 = 17160033. Times 255 that is 4375808415, more than the 4294967295 that 32 bits
    // hold.
    void matchesExactReference_data()
    {
        // The order of the columns matters: the rows written out below stream depth and 565 flag
        // first, then the four sizes.
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 37, 23, 17, 11},
                 {"enlarge", 37, 23, 83, 50},
                 {"mixed", 12, 31, 29, 4},
                 {"wide source pixels", 300, 7, 7, 3},
                 {"tall shrink", 5, 200, 3, 3},
                 {"strong shrink", 150, 170, 7, 5},
                 {"strong shrink to one row", 61, 999, 4, 1}});
        // Weights past a byte, in a strong shrink whose source rows are summed down first.
        QTest::addRow("24 strong shrink, large weights") << 24 << false << 1031 << 1201 << 257 << 263;
        // 1031 and 257 share no factor, so a source column lying wholly inside a destination
        // column weighs 257, and a row likewise 263, both just over 255.
        QTest::addRow("32 strong shrink, large weights") << 32 << false << 1031 << 1201 << 257 << 263;
        // Sums beyond 32 bits.
        QTest::addRow("1 huge ratio") << 1 << false << 520001 << 33 << 3 << 32;
        // Short and wide from a taller source, where each row's source rows are summed first;
        // the second with sums beyond 32 bits.
        QTest::addRow("8 short and wide") << 8 << false << 20 << 90 << 700 << 3;
        // Each destination row takes 1200000.5 source rows, so the middle one is shared: it weighs
        // 1 in both, where the others weigh 2.
        QTest::addRow("1 short and wide, huge ratio") << 1 << false << 7 << 2400001 << 20 << 2;
        // Destinations planned in more than one tile.
        QTest::addRow("24 across column tiles") << 24 << false << 9 << 5 << 8300 << 3;
        // The row above turned on its side, so the long side is now the height.
        QTest::addRow("24 across row tiles") << 24 << false << 5 << 9 << 3 << 8300;
    }
    void matchesExactReference()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        // A sub-rectangle away from the bitmap's edges, so offsets inside bytes count.
        BitmapHandle src = MakeRandom(srcW + 3, srcH + 2, bpp, is565, 7);
        // Leaves two columns free on the left and one on the right, and one row above and below.
        // At 1 bit per pixel the first pixel read is then the third of its byte.
        const Rect s{2, 1, 2 + srcW, 1 + srcH};
        const std::vector<std::uint32_t> want = Opaque(Reference(*src, s, dstW, dstH));
        // The simpler code paths too, which other machines take.
        const std::pair<HalftoneInstructions, const char*> kernels[] = {
            {HalftoneInstructions::Best, "best"},
            {HalftoneInstructions::Sse2, "sse2"},
            {HalftoneInstructions::Portable, "portable"}};
        // The reference is computed once and each instruction set must reproduce it exactly, so
        // the kernels also agree with one another. The name passed to QVERIFY2 tells which one
        // failed.
        for (const auto& [isa, name] : kernels) {
            SetHalftoneInstructions(isa);
            QVERIFY2(Render(*src, s, dstW, dstH) == want, name);
        }
        // The choice outlasts this function; without this line the rows and tests that follow
        // would run on the portable kernel.
        SetHalftoneInstructions(HalftoneInstructions::Best);
    }

    void resampleMatchesReference_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 41, 29, 13, 10}, {"enlarge", 13, 10, 41, 29}});
    }
    // Resamples into a bitmap of the source's own depth, where the exact mean often cannot be
    // stored. What counts as correct therefore depends on the depth: equality at 24 and 32 bits,
    // the nearest level at 16, and a nearest table entry at 8 and below.
    void resampleMatchesReference()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 11);
        BitmapHandle dst = MakeBitmap(dstW, dstH, bpp, is565);
        CopyTable(*src, *dst);
        QVERIFY(HalftoneStretch(*src, Rect{0, 0, srcW, srcH}, *dst, Rect{0, 0, dstW, dstH}));

        const std::vector<std::uint32_t> ref = Reference(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        const std::vector<std::uint32_t> got = Pixels(*dst);
        for (int y = 0; y < dstH; ++y)
            for (int x = 0; x < dstW; ++x) {
                const std::size_t i = std::size_t(y) * dstW + x;
                if (bpp == 24 || bpp == 32) {
                    // At 32 bits the fourth byte is compared along with the colours; at 24 there
                    // is none, and the expected pixel is made opaque.
                    QCOMPARE(got[i], bpp == 32 ? ref[i] : ref[i] | 0xFF000000u);
                } else if (bpp == 16) {
                    for (int l = 0; l < 3; ++l) {
                        const int bits = (l == 1 && is565) ? 6 : 5;
                        const int max = (1 << bits) - 1;
                        // Rounds to the nearest level. For 205 in 5 bits, 205 * 31 = 6355, and
                        // (6355 + 127) / 255 gives 25, where plain division would give 24.
                        const int want = (Channel(ref[i], l) * max + 127) / 255;
                        // Undoes the widening to 8 bits: the stored bits are the top ones of the
                        // channel, so a 5-bit level comes back with a shift by 3.
                        const int have = Channel(got[i], l) >> (8 - bits);
                        QCOMPARE(have, want);
                    }
                } else {
                    // Compares distances and not indices, since two entries can be equally near
                    // and either is then right.
                    int best = INT_MAX;
                    for (int k = 0; k < src->ColorCount(); ++k)
                        best = std::min(best, Distance(ref[i], src->ColorTable()[k]));
                    QCOMPARE(Distance(ref[i], dst->ColorTable()[IndexAt(*dst, x, y)]), best);
                }
            }
        // The search above used the source's table and the lookup the target's, so the two must
        // still be equal after the stretch.
        if (bpp <= 8)
            QVERIFY(std::equal(src->ColorTable(), src->ColorTable() + src->ColorCount(), dst->ColorTable()));
    }

    void flatStaysFlat_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 31, 17, 7, 5}, {"enlarge", 7, 5, 31, 17}, {"tall shrink", 9, 150, 4, 2}});
    }
    // If the weights of a destination pixel did not add up to the total it is divided by, or
    // rounding drifted, a flat picture would change shade. No reference is needed, as the one
    // colour is read back from the source.
    void flatStaysFlat()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeFlat(srcW, srcH, bpp, is565);
        const std::uint32_t colour = Pixels(*src)[0];
        const std::vector<std::uint32_t> shown = Render(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        QCOMPARE(shown, std::vector<std::uint32_t>(shown.size(), colour | 0xFF000000u));

        BitmapHandle dst = MakeBitmap(dstW, dstH, bpp, is565);
        CopyTable(*src, *dst);
        QVERIFY(HalftoneStretch(*src, Rect{0, 0, srcW, srcH}, *dst, Rect{0, 0, dstW, dstH}));
        const std::vector<std::uint32_t> resampled = Pixels(*dst);
        // Exact even with a colour table, because the flat colour is itself an entry, at distance
        // 0.
        QCOMPARE(resampled, std::vector<std::uint32_t>(resampled.size(), colour));
    }

    void oneToOneIsExactCopy_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        // 33 pixels are one more than four bytes hold at 1 bit per pixel, so the last byte of a
        // row is only partly used.
        AddRows({{"odd size", 33, 7, 33, 7}});
    }
    void oneToOneIsExactCopy()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 3);
        const std::vector<std::uint32_t> shown = Render(*src, Rect{0, 0, srcW, srcH}, srcW, srcH);
        QCOMPARE(shown, Opaque(Pixels(*src)));
        if (bpp >= 24) {
            // Straight from the stored bytes, independent of the row reader.
            const int n = bpp / 8;
            for (int y = 0; y < srcH; ++y)
                for (int x = 0; x < srcW; ++x) {
                    const std::uint8_t* p = src->Row(y) + std::size_t(x) * n;
                    QCOMPARE(shown[std::size_t(y) * srcW + x], 0xFF000000u | p[0] | (p[1] << 8) | (p[2] << 16));
                }
        }

        BitmapHandle dst = MakeBitmap(srcW, srcH, bpp, is565);
        CopyTable(*src, *dst);
        QVERIFY(HalftoneStretch(*src, Rect{0, 0, srcW, srcH}, *dst, Rect{0, 0, srcW, srcH}));
        QCOMPARE(Pixels(*dst), Pixels(*src));
    }

    void integerFactors_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        // On each axis the larger side must be a whole multiple of the smaller, because the
        // expected values come from integer division that would drop a remainder.
        AddRows({{"shrink 3x3", 30, 21, 10, 7},
                 {"shrink 5x1", 25, 6, 5, 6},
                 {"shrink 2x4", 8, 24, 4, 6},
                 {"enlarge 3x3", 10, 7, 30, 21},
                 {"enlarge 1x4", 9, 5, 9, 20}});
    }
    void integerFactors()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 5);
        const std::vector<std::uint32_t> in = Pixels(*src);
        const std::vector<std::uint32_t> out = Render(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        for (int y = 0; y < dstH; ++y)
            for (int x = 0; x < dstW; ++x) {
                // Shrinking: the rounded mean of the block; enlarging: the pixel repeated.
                const int fx = std::max(1, srcW / dstW), fy = std::max(1, srcH / dstH);
                // Enlarging 10 columns to 30, column 29 shows source column 29 * 10 / 30 = 9, and
                // fx is 1, so the block is that single pixel.
                const int sx = srcW >= dstW ? x * fx : x * srcW / dstW;
                const int sy = srcH >= dstH ? y * fy : y * srcH / dstH;
                std::uint32_t want = 0xFF000000u;
                for (int l = 0; l < 3; ++l) {
                    int sum = 0;
                    for (int j = 0; j < fy; ++j)
                        for (int i = 0; i < fx; ++i)
                            sum += Channel(in[std::size_t(sy + j) * srcW + sx + i], l);
                    // Adding half the block's size rounds to nearest, with halves going up: a 2x4
                    // block that sums to 12 has mean 1.5 and gives (12 + 4) / 8 = 2.
                    want |= std::uint32_t((sum + fx * fy / 2) / (fx * fy)) << (8 * l);
                }
                QCOMPARE(out[std::size_t(y) * dstW + x], want);
            }
    }

    void meanIsKept_data()
    {
        AddDepthColumns();
        AddSizeColumns();
        AddRows({{"shrink", 97, 61, 23, 19}, {"enlarge", 23, 19, 97, 61}});
    }
    void meanIsKept()
    {
        QFETCH(int, bpp);
        QFETCH(bool, is565);
        QFETCH(int, srcW);
        QFETCH(int, srcH);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        BitmapHandle src = MakeRandom(srcW, srcH, bpp, is565, 9);
        const std::vector<std::uint32_t> in = Pixels(*src);
        const std::vector<std::uint32_t> out = Render(*src, Rect{0, 0, srcW, srcH}, dstW, dstH);
        for (int l = 0; l < 3; ++l) {
            double a = 0, b = 0;
            for (std::uint32_t p : in)
                a += Channel(p, l);
            for (std::uint32_t p : out)
                b += Channel(p, l);
            // Exact area weights give each source pixel the same share of the whole, so only
            // rounding can move the mean. It moves a pixel by at most half a level, and so the
            // mean by no more.
            QVERIFY2(std::abs(a / double(in.size()) - b / double(out.size())) <= 0.5, qPrintable(QString::number(l)));
        }
    }
};

QTEST_GUILESS_MAIN(HalftoneTest)
#include "halftone_test.moc"

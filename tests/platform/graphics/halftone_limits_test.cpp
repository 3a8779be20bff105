/*
 * Drives the halftone stretch at its limits: a small surface lying inside a larger picture,
 * rectangles that are empty, inverted or too wide for an int, a cap on scratch memory, and a
 * source of more than 2^28 pixels. What is drawn is compared with a full render, a single-threaded
 * run or the exact reference. In these tests true means drawn or nothing to draw, and false is
 * expected only under a cap too small for the buffers. The thread and scratch limits are set
 * through free functions and outlast a call, so the tests that change them hold a LimitsRestored.
 */
#include "HalftoneFixtures.h"
#include "support/MemoryAvailable.h"

using namespace gfx;
using namespace halftone_fixture;

// The stretch at its edges: clipping to a surface, input it cannot draw, and memory it cannot have.
class HalftoneLimitsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clippedSurfaceMatchesFullRender_data()
    {
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("dstW");
        QTest::addColumn<int>("dstH");
        QTest::addColumn<int>("scrollX");
        QTest::addColumn<int>("scrollY");
        for (int bpp : {8, 24, 32}) {
            // Scrolled by 17, the 60 columns end at device x 43, so only 38 of the region's 53
            // columns are drawn; by the same sum 28 of its 41 rows are. The other two shapes cover
            // the region entirely.
            QTest::addRow("%d third", bpp) << bpp << 60 << 40 << 17 << 9;
            QTest::addRow("%d enlarged", bpp) << bpp << 427 << 301 << 150 << 201;
            QTest::addRow("%d unscrolled", bpp) << bpp << 180 << 120 << 0 << 0;
        }
    }
    // Renders the picture whole, then only the part that falls in the repaint region, and requires
    // the two to agree pixel for pixel. A stretch that worked out its weights from the clipped
    // rectangle instead of the full one would differ here.
    void clippedSurfaceMatchesFullRender()
    {
        QFETCH(int, bpp);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        QFETCH(int, scrollX);
        QFETCH(int, scrollY);
        BitmapHandle src = MakeRandom(180, 120, bpp, false, 13);
        const Rect whole{0, 0, 180, 120};
        const std::vector<std::uint32_t> full = Render(*src, whole, dstW, dstH);

        // A 53x41 repaint region at device (5, 3) of a view scrolled by (scrollX, scrollY).
        const int ox = 5, oy = 3, w = 53, h = 41;
        // Drawn pixels have 0xFF in their top byte, so this value cannot be mistaken for one.
        const std::uint32_t fill = 0x01020304u;
        Canvas part(w, h, ox, oy, fill);
        // The destination stays at its full size and merely starts at a negative position; cutting
        // it down to the surface first would change the scale.
        QVERIFY(HalftoneStretch(*src, whole, part.surface, Rect{-scrollX, -scrollY, dstW - scrollX, dstH - scrollY}));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Region pixel to picture pixel: add the region's device origin, then the scroll.
                // In the first shape x = 0 is picture column 5 + 0 + 17 = 22.
                const int fx = ox + x + scrollX, fy = oy + y + scrollY;
                const bool inside = fx < dstW && fy < dstH;
                QCOMPARE(part.pixels[std::size_t(y) * w + x], inside ? full[std::size_t(fy) * dstW + fx] : fill);
            }
    }

    void degenerateInputDoesNothing_data()
    {
        QTest::addColumn<Rect>("srcRect");
        QTest::addColumn<Rect>("dst");
        QTest::addColumn<int>("surfaceW");
        QTest::addColumn<bool>("untouched");
        const Rect s{0, 0, 16, 12};
        const Rect d{0, 0, 8, 8};
        QTest::newRow("empty source") << Rect{3, 3, 3, 9} << d << 8 << true;
        QTest::newRow("source outside bitmap") << Rect{-1, 0, 16, 12} << d << 8 << true;
        QTest::newRow("source past bitmap") << Rect{0, 0, 17, 12} << d << 8 << true;
        QTest::newRow("empty destination") << s << Rect{2, 2, 2, 5} << 8 << true;
        QTest::newRow("inverted destination") << s << Rect{8, 8, 0, 0} << 8 << true;
        QTest::newRow("destination off surface") << s << Rect{-20, 0, -1, 8} << 8 << true;
        QTest::newRow("zero-size surface") << s << d << 0 << true;
        // The width here is 2^32 - 1, which does not fit an int. The rectangle covers the surface,
        // so pixels may change and only the success of the call is checked.
        QTest::newRow("huge destination") << s << Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX} << 8 << false;
    }
    void degenerateInputDoesNothing()
    {
        QFETCH(Rect, srcRect);
        QFETCH(Rect, dst);
        QFETCH(int, surfaceW);
        QFETCH(bool, untouched);
        BitmapHandle src = MakeRandom(16, 12, 24, false, 1);
        Canvas canvas(8, 8);
        // Only the recorded width changes; the pixel buffer keeps its 8x8 size, so a write despite
        // a width of 0 still shows up in the comparison.
        canvas.surface.width = surfaceW;
        const std::vector<std::uint32_t> before = canvas.pixels;
        // Nothing to draw is no failure.
        QVERIFY(HalftoneStretch(*src, srcRect, canvas.surface, dst));
        if (untouched)
            QCOMPARE(canvas.pixels, before);

        // The same request onto an 8x8 bitmap; only the surface's own size is not its concern.
        BitmapHandle target = MakeBitmap(8, 8, 24, false);
        QVERIFY(HalftoneStretch(*src, srcRect, *target, dst));
        // With a zero-size surface the rectangles themselves are good, so the bitmap is rightly
        // drawn on and cannot be expected to stay zero.
        if (untouched && surfaceW > 0)
            QVERIFY(std::all_of(target->Data(), target->Data() + target->ByteSize(), [](std::uint8_t b) { return b == 0; }));
    }

    void outOfMemoryIsReported_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<int>("dstW");
        QTest::addColumn<int>("dstH");
        // Sources and areas large enough for the rows to be split over threads; the shapes take
        // the kernels, the row-at-a-time sums past the ring's rows and the straight copy.
        for (int threads : {1, 4})
            for (int bpp : {8, 16, 24, 32}) {
                QTest::addRow("%d thread(s) %d shrink", threads, bpp) << threads << bpp << 400 << 300;
                QTest::addRow("%d thread(s) %d tall shrink", threads, bpp) << threads << bpp << 500 << 20;
                QTest::addRow("%d thread(s) %d one to one", threads, bpp) << threads << bpp << 1200 << 800;
            }
    }
    // Takes one request through four states, onto a surface and then onto a bitmap: drawn without
    // a cap, refused under a cap of 1, tried under a cap that suits one thread only, and drawn
    // again once the cap is lifted. The last result must equal the first, so neither a failure nor
    // the number of threads may leave a trace in the pixels.
    void outOfMemoryIsReported()
    {
        QFETCH(int, threads);
        QFETCH(int, bpp);
        QFETCH(int, dstW);
        QFETCH(int, dstH);
        // QVERIFY and QCOMPARE leave the function when they fail, so the limits have to be put
        // back by an object's destructor and not by a closing statement.
        const LimitsRestored restore;
        BitmapHandle src = MakeRandom(1200, 800, bpp, false, 19);
        const Rect whole{0, 0, 1200, 800};
        const Rect dst{0, 0, dstW, dstH};
        Canvas canvas(dstW, dstH);
        BitmapHandle target = MakeBitmap(dstW, dstH, bpp, false);
        CopyTable(*src, *target);
        for (const bool toBitmap : {false, true}) {
            auto draw = [&] {
                return toBitmap ? HalftoneStretch(*src, whole, *target, dst) : HalftoneStretch(*src, whole, canvas.surface, dst);
            };
            // Returns a copy of the bytes, because the draws that follow reuse the same buffers.
            auto drawn = [&] {
                return toBitmap ? std::vector<std::uint8_t>(target->Data(), target->Data() + target->ByteSize())
                                : std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(canvas.pixels.data()),
                                                            reinterpret_cast<const std::uint8_t*>(canvas.pixels.data() + canvas.pixels.size()));
            };
            // No scratch cap may be in force here. The second pass depends on the first having set
            // it back to 0.
            SetHalftoneThreadLimit(1);
            QVERIFY(draw());
            const std::vector<std::uint8_t> want = drawn();

            SetHalftoneThreadLimit(threads);
            SetHalftoneScratchLimit(1);
            QVERIFY(!draw());

            // The smallest power of two that one thread's buffers fit in holds them, never two
            // threads' worth.
            SetHalftoneThreadLimit(1);
            // Doubling stops at the first cap that fits, so one thread needs more than half of it
            // and two threads need more than the whole. If one thread needs 300000, 262144 fails
            // and 524288 fits, while two would need 600000.
            std::size_t cap = 2;
            SetHalftoneScratchLimit(cap);
            while (!draw()) {
                // Ends the search when even 2^30 is not enough, so a stretch that keeps failing
                // fails the test instead of looping on.
                QVERIFY(cap < (std::size_t(1) << 30));
                cap *= 2;
                SetHalftoneScratchLimit(cap);
            }
            SetHalftoneThreadLimit(threads);
            QCOMPARE(draw(), threads == 1);

            SetHalftoneScratchLimit(0);
            // Both targets still hold the picture from earlier draws; without clearing them the
            // comparison would pass even if the last draw wrote nothing.
            std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0u);
            std::fill(target->Data(), target->Data() + target->ByteSize(), std::uint8_t(0));
            QVERIFY(draw());
            QCOMPARE(drawn(), want);
        }
    }

    void drawingSurfacePassesOutOfMemoryOn()
    {
        const LimitsRestored restore;
        BitmapHandle src = MakeRandom(300, 200, 24, false, 23);
        BitmapHandle target = MakeBitmap(100, 80, 24, false);
        DC from(src.get());
        DC memory(target.get());
        QImage window(120, 90, QImage::Format_RGB32);
        QPainter painter(&window);
        DC onWindow(&painter, QRect(0, 0, 120, 90));
        // Both draws must succeed before the cap is set, so that the failures below can only come
        // from the cap.
        QVERIFY(memory.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
        QVERIFY(onWindow.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
        SetHalftoneScratchLimit(1);
        QVERIFY(!memory.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
        QVERIFY(!onWindow.StretchBlt(0, 0, 100, 80, from, 0, 0, 300, 200));
    }

    // A quarter gigapixel drawn whole onto a few pixels: sides that share no factor make the
    // weights' total the source's pixel count, past 2^28, where the mean of the summed columns
    // takes a division instead of a product.
    void quarterGigapixelShrinkIsExact()
    {
        // The square of 16385 is 268468225, just over 2^28 = 268435456, while 16384 would give
        // exactly 2^28. Its factors are 5, 29 and 113, none of them shared with 64 or 41.
        constexpr int kSide = 16385;
        const std::uint64_t needed = std::uint64_t(kSide) * kSide * 3 + (std::uint64_t(256) << 20);
        if (const std::uint64_t available = test::MemoryAvailable(); available < needed)
            QSKIP(qPrintable(QStringLiteral("the source needs %1 MB of memory, and %2 MB is available")
                                 .arg(needed >> 20)
                                 .arg(available >> 20)));
        BitmapHandle src = MakeBitmap(kSide, kSide, 24, false);
        QVERIFY(src);
        std::uint64_t seed = 0x9E3779B97F4A7C15u;
        // Fills the raw bytes eight at a time, row padding included. The bound stops before a
        // partial word, so up to seven bytes at the end stay as they were made. The seed must not
        // be zero, since shifts and exclusive-ors would keep it there.
        for (std::size_t i = 0; i + 8 <= src->ByteSize(); i += 8) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            std::memcpy(src->Data() + i, &seed, 8);
        }
        const Rect all{0, 0, kSide, kSide};
        QVERIFY(Render(*src, all, 64, 41) == Opaque(Reference(*src, all, 64, 41)));
    }
};

QTEST_GUILESS_MAIN(HalftoneLimitsTest)
#include "halftone_limits_test.moc"

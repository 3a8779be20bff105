/*
 * Checks bitmap creation at its limits and the preparing of rows on another thread. Each data
 * function fills a table, and Qt Test runs the test of the same name once per row. The refusal
 * test compares the size check with real creation, while the pixel test marks bytes, prepares a
 * row range and reads the whole image back.
 */
#include "platform/pixels/Bitmap.h"

#include <QtTest>

#include <climits>

using namespace gfx;

// Lets QTest::addColumn and QFETCH carry the enum in a QVariant.
Q_DECLARE_METATYPE(gfx::BitmapRefusal)

class BitmapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void refusals_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("bpp");
        QTest::addColumn<BitmapRefusal>("refusal");
        QTest::newRow("small") << 3 << 2 << 24 << BitmapRefusal::None;
        QTest::newRow("no width") << 0 << 2 << 24 << BitmapRefusal::BadSize;
        QTest::newRow("negative height") << 3 << -1 << 8 << BitmapRefusal::BadSize;
        QTest::newRow("depth 2") << 3 << 2 << 2 << BitmapRefusal::BadDepth;
        // With both faults present, the depth is the one reported.
        QTest::newRow("depth 2, no size") << 0 << 0 << 2 << BitmapRefusal::BadDepth;
        // 32768 x 32768 is 2^30 pixels; the cap counts pixels, not bytes.
        QTest::newRow("at the pixel cap") << 32768 << 32768 << 32 << BitmapRefusal::None;
        QTest::newRow("one row past it") << 32768 << 32769 << 1 << BitmapRefusal::TooLarge;
        QTest::newRow("one row of the cap at 32 bpp, 4 GiB") << (1 << 30) << 1 << 32 << BitmapRefusal::None;
        QTest::newRow("one column past it") << 1 << (1 << 30) + 1 << 1 << BitmapRefusal::TooLarge;
        QTest::newRow("largest int both ways") << INT_MAX << INT_MAX << 32 << BitmapRefusal::TooLarge;
    }

    // Create refuses exactly what the check refuses, and says the same.
    void refusals()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, bpp);
        QFETCH(BitmapRefusal, refusal);
        QCOMPARE(CheckBitmapSize(w, h, bpp), refusal);
        if (refusal == BitmapRefusal::None && std::uint64_t(w) * std::uint64_t(h) > 1000)
            return;  // not worth a gigabyte to learn that calloc works
        // No row expects NoMemory, so a Create that leaves said unwritten fails the comparison.
        BitmapRefusal said = BitmapRefusal::NoMemory;
        const BitmapHandle bitmap = Bitmap::Create(w, h, bpp, &said);
        QCOMPARE(said, refusal);
        QCOMPARE(bitmap != nullptr, refusal == BitmapRefusal::None);
    }

    void prepareRowsKeepsPixels_data()
    {
        QTest::addColumn<int>("y0");
        QTest::addColumn<int>("y1");
        QTest::newRow("all") << 0 << 1500;
        QTest::newRow("middle") << 700 << 701;
        QTest::newRow("past both ends") << -50 << 9000;
        QTest::newRow("empty") << 900 << 900;
        QTest::newRow("backwards") << 1000 << 10;
    }

    // Faulting pages in on another thread changes no pixel, and the pixels outlive the bitmap
    // released at once, for the thread.
    void prepareRowsKeepsPixels()
    {
        QFETCH(int, y0);
        QFETCH(int, y1);
        constexpr int kW = 1000, kH = 1500;
        for (int round = 0; round < 2; ++round) {
            BitmapHandle bitmap = Bitmap::Create(kW, kH, 24);
            QVERIFY(bitmap);
            // One byte in every seventh row is marked; y | 1 keeps it nonzero after the cut to 8
            // bits, as row 256 stores 1.
            for (int y = 0; y < kH; y += 7)
                bitmap->Row(y)[y % (3 * kW)] = std::uint8_t(y | 1);
            bitmap->PrepareRows(y0, y1);
            // Round 1 drops the handle right after PrepareRows and compares nothing; a fault would
            // show only as a crash or a sanitizer report.
            if (round == 1)
                continue;
            // Unmarked bytes must read 0, so this also relies on Create returning zeroed pixels.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < 3 * kW; ++x)
                    QCOMPARE(int(bitmap->Row(y)[x]), y % 7 == 0 && x == y % (3 * kW) ? (y | 1) & 0xFF : 0);
        }
    }
};

QTEST_APPLESS_MAIN(BitmapTest)
#include "bitmap_test.moc"

/*
 * Pins down which bitmap sizes and depths are accepted and which reason is given for a refusal.
 * Each row of the data table goes first to the plain size check, then to Create, and both must
 * give the same answer. Accepted sizes too big to allocate in a test stop after the check.
 */
#include "platform/pixels/Bitmap.h"

#include <QtTest>

#include <climits>

using namespace gfx;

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
        // Both depth and size are wrong here, and the depth is what gets reported.
        QTest::newRow("depth 2, no size") << 0 << 0 << 2 << BitmapRefusal::BadDepth;
        QTest::newRow("at the pixel cap") << 16384 << 16384 << 32 << BitmapRefusal::None;
        // At 1 bit this needs far less memory than the row above, so the cap counts pixels, not
        // bytes.
        QTest::newRow("one pixel past it") << 16384 << 16385 << 1 << BitmapRefusal::TooLarge;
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
        // Starts as a reason no row expects, so Create must write it even on success.
        BitmapRefusal said = BitmapRefusal::NoMemory;
        const BitmapHandle bitmap = Bitmap::Create(w, h, bpp, &said);
        QCOMPARE(said, refusal);
        QCOMPARE(bitmap != nullptr, refusal == BitmapRefusal::None);
    }
};

QTEST_APPLESS_MAIN(BitmapTest)
#include "bitmap_test.moc"

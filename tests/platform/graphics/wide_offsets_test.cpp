#include "platform/graphics/Halftone.h"
#include "platform/pixels/Bitmap.h"
#include "platform/pixels/RowReader.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <cstring>

// Bitmaps whose pixel data passes 2^31 and 2^32 bytes, in rows or within one row. Their memory
// comes from calloc untouched, so only the few pages written and read here are ever faulted in:
// the addresses of far rows, and the stretch and resample reading them, must be right, and with
// the sanitizers watching no product of ints may overflow on the way.

using namespace gfx;

namespace {

// The colour of the 2 x 2 blocks at the image's far corners: the top rows, which bottom-up
// storage keeps at the highest addresses, and the bottom ones; the right-hand block, at the
// largest offset within its row.
constexpr std::uint32_t kTopLeft = 0xFF204060u;
constexpr std::uint32_t kTopRight = 0xFFC08010u;
constexpr std::uint32_t kBottomLeft = 0xFF10F0A0u;
constexpr std::uint32_t kBottomRight = 0xFF7030E0u;

void Put(Bitmap& bmp, int x, int y, std::uint32_t bgra, std::uint8_t index)
{
    std::uint8_t* p = bmp.Row(y);
    switch (bmp.BitsPerPixel()) {
    case 8: p[std::size_t(x)] = index; break;
    case 24: std::memcpy(p + 3 * std::size_t(x), &bgra, 3); break;
    default: std::memcpy(p + 4 * std::size_t(x), &bgra, 4); break;
    }
}

// Blocks of two columns and up to two rows: the last four columns of the first and of the last
// rows (the same rows when the image is one row tall).
void PaintCorners(Bitmap& bmp)
{
    const std::uint32_t colours[4] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    for (int i = 0; i < 4 && bmp.ColorTable(); ++i) {
        const std::uint32_t c = colours[i];
        bmp.ColorTable()[i + 1] = RGBQuad{std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 0};
    }
    const int w = bmp.Width(), h = bmp.Height();
    const int rows = std::min(2, h);
    for (int corner = 0; corner < 4; ++corner) {
        const bool bottom = corner >= 2;
        if (bottom && h < 4)
            continue;
        const int x0 = w - 4 + 2 * (corner & 1);
        const int y0 = bottom ? h - rows : 0;
        for (int y = y0; y < y0 + rows; ++y)
            for (int x = x0; x < x0 + 2; ++x)
                Put(bmp, x, y, colours[corner], std::uint8_t(corner + 1));
    }
}

} // namespace

class WideOffsetsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { SetHalftoneScratchLimit(0); }

    void farRowsAreReachedAndRead_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("bpp");
        QTest::newRow("32768 x 32768 at 8 bpp, 1 GiB") << 32768 << 32768 << 8;
        QTest::newRow("32768 x 32768 at 24 bpp, 3 GiB: past 2^31") << 32768 << 32768 << 24;
        QTest::newRow("32768 x 32768 at 32 bpp, 4 GiB: past 2^32") << 32768 << 32768 << 32;
        QTest::newRow("one row of 2^30 at 24 bpp: 3 GiB in the row") << (1 << 30) << 1 << 24;
        QTest::newRow("one row of 2^30 at 32 bpp: 4 GiB in the row") << (1 << 30) << 1 << 32;
        QTest::newRow("2^28 rows of 4 pixels at 32 bpp, 4 GiB") << 4 << (1 << 28) << 32;
    }

    void farRowsAreReachedAndRead()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, bpp);
        const std::uint64_t stride = (std::uint64_t(width) * std::uint64_t(bpp) + 31) / 32 * 4;
        BitmapRefusal refusal = BitmapRefusal::None;
        const BitmapHandle bmp = Bitmap::Create(width, height, bpp, &refusal);
        if (!bmp && refusal == BitmapRefusal::NoMemory)
            QSKIP(qPrintable(QStringLiteral("this machine will not reserve %1 MB of address space")
                                 .arg(stride * std::uint64_t(height) >> 20)));
        QVERIFY(bmp);

        QCOMPARE(std::uint64_t(bmp->Stride()), stride);
        QCOMPARE(std::uint64_t(bmp->ByteSize()), stride * std::uint64_t(height));
        QCOMPARE(std::uint64_t(bmp->Row(0) - bmp->Data()), stride * std::uint64_t(height - 1));
        QCOMPARE(bmp->Row(height - 1), bmp->Data());

        PaintCorners(*bmp);
        // The stretch may take no row buffers of the source's width.
        SetHalftoneScratchLimit(std::size_t(1) << 20);
        const int rows = std::min(2, height);
        const bool bottomToo = height >= 4;
        for (const bool bottom : {false, true}) {
            if (bottom && !bottomToo)
                continue;
            const int top = bottom ? height - rows : 0;
            const Rect src{width - 4, top, width, top + rows};
            const std::uint32_t left = bottom ? kBottomLeft : kTopLeft;
            const std::uint32_t right = bottom ? kBottomRight : kTopRight;

            // Drawn: each destination pixel the mean of one flat block.
            std::uint32_t drawn[2] = {};
            Surface32 surface{reinterpret_cast<std::uint8_t*>(drawn), 8, 0, 0, 2, 1};
            QVERIFY(HalftoneStretch(*bmp, src, surface, Rect{0, 0, 2, 1}));
            QCOMPARE(drawn[0], left);
            QCOMPARE(drawn[1], right);

            // Resampled into a bitmap of the source's depth, as Resize does.
            const BitmapHandle target = Bitmap::Create(2, 1, bpp);
            QVERIFY(target);
            if (bpp == 8)
                std::copy_n(bmp->ColorTable(), 256, target->ColorTable());
            QVERIFY(HalftoneStretch(*bmp, src, *target, Rect{0, 0, 2, 1}));
            std::uint32_t resampled[2] = {};
            ReadRowBgra(*target, 0, 0, 2, resampled);
            QCOMPARE(resampled[0], left);
            QCOMPARE(resampled[1], right);
        }
    }
};

QTEST_APPLESS_MAIN(WideOffsetsTest)
#include "wide_offsets_test.moc"

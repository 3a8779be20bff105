/*
 * Gives the stretch's tests their input, their expected output and their data rows. A test
 * typically makes a source bitmap of some depth, stretches it with Render and holds the pixels
 * against Reference for the same source rectangle and target size. Pixels are passed around as
 * 32-bit values with blue in the lowest byte, rows packed without padding.
 */
#pragma once

// Bitmaps, an independent exact reference and row tables shared by the stretch's tests.
#include "platform/graphics/DC.h"
#include "platform/graphics/Halftone.h"
#include "platform/pixels/Bitmap.h"
#include "platform/pixels/RowReader.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(gfx::Rect)

namespace halftone_fixture {

using namespace gfx;

struct Depth {
    const char* name;
    int bpp;
    bool is565;
};

const Depth kDepths[] = {
    {"1", 1, false}, {"4", 4, false}, {"8", 8, false}, {"16-555", 16, false},
    {"16-565", 16, true}, {"24", 24, false}, {"32", 32, false},
};

inline BitmapHandle MakeBitmap(int w, int h, int bpp, bool is565)
{
    BitmapHandle bmp = Bitmap::Create(w, h, bpp);
    // A bitmap that could not be created is handed back as null. MakeRandom and MakeFlat use the
    // result at once, so they need sizes and depths that Create accepts.
    if (bmp && is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
        bmp->blueMask = 0x001F;
    }
    return bmp;
}

// Random pixels; indexed bitmaps get a random table of distinct colours.
inline BitmapHandle MakeRandom(int w, int h, int bpp, bool is565, unsigned seed)
{
    BitmapHandle bmp = MakeBitmap(w, h, bpp, is565);
    // The generator's sequence is fixed by the C++ standard, so the same seed gives the same bytes
    // on every platform.
    std::mt19937 rng(seed);
    for (std::size_t i = 0; i < bmp->ByteSize(); ++i)
        bmp->Data()[i] = std::uint8_t(rng());
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = RGBQuad{std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(i * 255 / bmp->ColorCount()), 0};
    return bmp;
}

// One pixel value repeated: every index, 16-bit word or byte pattern the same.
inline BitmapHandle MakeFlat(int w, int h, int bpp, bool is565)
{
    BitmapHandle bmp = MakeBitmap(w, h, bpp, is565);
    const std::uint8_t pattern[4] = {0x5B, 0x2C, 0xC7, 0x80};
    for (int y = 0; y < h; ++y)
        for (std::size_t i = 0; i < bmp->Stride(); ++i) {
            // The pattern restarts at each row and repeats once per pixel: 16 bits use 5B 2C, 24
            // bits 5B 2C C7, and 8 bits the index 5B alone. For 1 bit, FF makes every index 1; for
            // 4 bits, 99 makes every index 9.
            std::uint8_t v = pattern[i % std::size_t(bpp >= 16 ? bpp / 8 : 1)];
            if (bpp == 1)
                v = 0xFF;
            else if (bpp == 4)
                v = 0x99;
            bmp->Row(y)[i] = v;
        }
    for (int i = 0; i < bmp->ColorCount(); ++i)
        bmp->ColorTable()[i] = RGBQuad{std::uint8_t(17 * i), std::uint8_t(200 - i / 2), std::uint8_t(i), 0};
    return bmp;
}

// The target's table must have room for at least as many entries as the source's has.
inline void CopyTable(const Bitmap& from, Bitmap& to)
{
    std::copy(from.ColorTable(), from.ColorTable() + from.ColorCount(), to.ColorTable());
}

inline std::vector<std::uint32_t> Pixels(const Bitmap& bmp)
{
    std::vector<std::uint32_t> out(std::size_t(bmp.Width()) * bmp.Height());
    for (int y = 0; y < bmp.Height(); ++y)
        ReadRowBgra(bmp, y, 0, bmp.Width(), out.data() + std::size_t(y) * bmp.Width());
    return out;
}

// Area means the slow way, straight from the interval overlaps in 1/D units.
inline std::vector<std::uint32_t> Reference(const Bitmap& src, Rect s, int dw, int dh)
{
    // Each axis is measured in units that divide both pixel sizes evenly. Across, source pixel k
    // covers k * dw to (k + 1) * dw and target pixel c covers c * sw to (c + 1) * sw. With sw = 3
    // and dw = 2, target 0 covers 0 to 3 and takes 2 units of source pixel 0 and 1 unit of pixel
    // 1.
    const std::int64_t sw = s.Width(), sh = s.Height();
    std::vector<std::uint64_t> sums(std::size_t(dw) * dh * 4, 0);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(sw));
    for (std::int64_t j = 0; j < sh; ++j) {
        ReadRowBgra(src, s.top + int(j), s.left, s.right, row.data());
        // Starts at the first target row that source row j reaches and stops at the first one
        // beginning beyond it, so enlarging visits several target rows and shrinking often just
        // one.
        for (std::int64_t i = j * dh / sh; i < dh && i * sh < (j + 1) * dh; ++i) {
            const std::int64_t wy = std::min((i + 1) * sh, (j + 1) * dh) - std::max(i * sh, j * dh);
            if (wy <= 0)
                continue;
            for (std::int64_t c = 0; c < dw; ++c) {
                for (std::int64_t k = c * sw / dw; k < sw && k * dw < (c + 1) * sw; ++k) {
                    const std::int64_t wx = std::min((c + 1) * sw, (k + 1) * dw) - std::max(c * sw, k * dw);
                    if (wx <= 0)
                        continue;
                    std::uint64_t* out = &sums[std::size_t(i * dw + c) * 4];
                    for (int l = 0; l < 4; ++l)
                        out[l] += std::uint64_t(wx * wy) * ((row[std::size_t(k)] >> (8 * l)) & 0xFF);
                }
            }
        }
    }
    // The weights of one target pixel add up to sw * sh, whatever the target size. Adding half of
    // that before dividing rounds to nearest: values 10 and 20 with weights 2 and 1 sum to 40, and
    // (40 + 1) / 3 gives 13.
    const std::uint64_t total = std::uint64_t(sw) * std::uint64_t(sh);
    std::vector<std::uint32_t> out(std::size_t(dw) * dh);
    for (std::size_t p = 0; p < out.size(); ++p)
        for (int l = 0; l < 4; ++l)
            out[p] |= std::uint32_t((sums[p * 4 + std::size_t(l)] + total / 2) / total) << (8 * l);
    return out;
}

// The surface points into the vector's memory, so pixels must not be resized, and a copied Canvas
// would still draw into the first one's pixels.
struct Canvas {
    std::vector<std::uint32_t> pixels;
    Surface32 surface;
    Canvas(int w, int h, int ox = 0, int oy = 0, std::uint32_t fill = 0x12345678u)
        : pixels(std::size_t(w) * h, fill)
    {
        surface.bits = reinterpret_cast<std::uint8_t*>(pixels.data());
        surface.pitch = std::ptrdiff_t(w) * 4;
        surface.originX = ox;
        surface.originY = oy;
        surface.width = w;
        surface.height = h;
    }
};

inline std::vector<std::uint32_t> Render(const Bitmap& src, Rect s, int dw, int dh)
{
    Canvas canvas(dw, dh);
    // QVERIFY returns without a value and so cannot stand in this function. Here a failure marks
    // the test as failed, and the canvas is returned as it is.
    QTest::qVerify(HalftoneStretch(src, s, canvas.surface, Rect{0, 0, dw, dh}), "HalftoneStretch", "", __FILE__, __LINE__);
    return canvas.pixels;
}

// Sets the top byte of every pixel, so that two results compare by colour alone.
inline std::vector<std::uint32_t> Opaque(std::vector<std::uint32_t> v)
{
    for (std::uint32_t& p : v)
        p |= 0xFF000000u;
    return v;
}

// Channel 0 is blue, 1 green, 2 red and 3 the top byte.
inline int Channel(std::uint32_t p, int l) { return int((p >> (8 * l)) & 0xFF); }

inline int Distance(std::uint32_t p, const RGBQuad& q)
{
    const int b = Channel(p, 0) - q.blue, g = Channel(p, 1) - q.green, r = Channel(p, 2) - q.red;
    return b * b + g * g + r * r;
}

inline int IndexAt(const Bitmap& bmp, int x, int y)
{
    const int bpp = bmp.BitsPerPixel();
    const int perByte = 8 / bpp;
    // The leftmost pixel sits in the highest bits: at 4 bits, x = 1 shifts by 8 - 4 * 2 = 0 and
    // reads the low half. This holds for 1, 4 and 8 bits; a deeper bitmap would make perByte zero.
    return (bmp.Row(y)[x / perByte] >> (8 - bpp * (x % perByte + 1))) & ((1 << bpp) - 1);
}

// AddRows fills these two columns first and the four sizes after them, so this has to be called
// before AddSizeColumns.
inline void AddDepthColumns()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("is565");
}

inline void AddSizeColumns()
{
    QTest::addColumn<int>("srcW");
    QTest::addColumn<int>("srcH");
    QTest::addColumn<int>("dstW");
    QTest::addColumn<int>("dstH");
}

// Puts the stretch's thread count and memory back to their defaults when a test ends, passed or not.
struct LimitsRestored {
    ~LimitsRestored()
    {
        SetHalftoneScratchLimit(0);
        SetHalftoneThreadLimit(0);
    }
};

struct Ratio {
    const char* name;
    int sw, sh, dw, dh;
};

inline void AddRows(std::initializer_list<Ratio> ratios, bool allDepths = true)
{
    for (const Depth& d : kDepths) {
        // The short list keeps 8 and 24 bits and both 16-bit layouts.
        if (!allDepths && d.bpp != 8 && d.bpp != 24 && d.bpp != 16)
            continue;
        for (const Ratio& r : ratios)
            QTest::addRow("%s %s", d.name, r.name) << d.bpp << d.is565 << r.sw << r.sh << r.dw << r.dh;
    }
}

} // namespace halftone_fixture

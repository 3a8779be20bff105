/*
 * Readies images with opacity for scaling and puts grey squares behind the scaled result. The
 * steps run in order: test whether anything can show through, premultiply a copy, average that
 * copy, then blend the squares into the finished surface in place. Straight colours given to the
 * last step would come out too bright, since it adds the backdrop without weighing the pixel
 * again.
 */
#include "platform/graphics/Backdrop.h"

#include "platform/graphics/Bands.h"
#include "platform/pixels/RowReader.h"

#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace gfx {

namespace {

constexpr int kSquareShift = 3;
constexpr std::uint32_t kLightSquare = 0x99;
constexpr std::uint32_t kDarkSquare = 0x66;

// (v + 127) / 255 for v up to 255 * 255, without the division.
inline std::uint32_t DivideBy255(std::uint32_t v)
{
    // For 39015 (255 * 153), adding 128 gives 39143, and (39143 + 152) >> 8 is 153.
    v += 128;
    return (v + (v >> 8)) >> 8;
}

int IndexAt(const std::uint8_t* row, int x, int bits)
{
    if (bits == 8)
        return row[x];
    const int perByte = 8 / bits;
    // Leftmost pixels sit in the highest bits: at 4 bits, x = 2 gives shift 4 and x = 3 gives
    // shift 0.
    const int shift = 8 - bits * (x % perByte + 1);
    return (row[x / perByte] >> shift) & ((1 << bits) - 1);
}

} // namespace

bool HasTransparency(const Bitmap& bitmap, bool hasAlpha)
{
    // The pixels are not scanned, so a 32-bit bitmap with hasAlpha counts as transparent even when
    // all its pixels are opaque.
    if (bitmap.BitsPerPixel() == 32)
        return hasAlpha;
    if (bitmap.BitsPerPixel() > 8)
        return false;
    return std::any_of(bitmap.paletteAlpha.begin(), bitmap.paletteAlpha.end(), [](std::uint8_t a) { return a < 255; });
}

BitmapHandle PremultipliedCopy(const Bitmap& source, bool hasAlpha)
{
    BitmapHandle copy = Bitmap::Create(source.Width(), source.Height(), 32);
    if (!copy)
        return nullptr;
    const int bits = source.BitsPerPixel();
    const bool indexed = bits <= 8;
    const bool straight = bits == 32 && hasAlpha;
    std::uint8_t opacity[256];
    // Indices beyond the end of paletteAlpha stay opaque.
    std::fill(std::begin(opacity), std::end(opacity), 255);
    if (indexed)
        std::copy_n(source.paletteAlpha.begin(), std::min<std::size_t>(source.paletteAlpha.size(), 256), opacity);

    const int height = source.Height();
    const int width = source.Width();
    const int bands = std::max(1, std::min(height, 64));
    RunBands(bands, std::clamp(QThread::idealThreadCount(), 1, 8), [&](int, int band) {
        // Each band ends where the next begins, so no two bands write the same row.
        const int y0 = int(std::int64_t(height) * band / bands);
        const int y1 = int(std::int64_t(height) * (band + 1) / bands);
        for (int y = y0; y < y1; ++y) {
            auto* out = reinterpret_cast<std::uint32_t*>(copy->Row(y));
            ReadRowBgra(source, y, 0, width, out);
            if (!indexed && !straight) {
                for (int x = 0; x < width; ++x)
                    out[x] |= 0xFF000000u;
                continue;
            }
            const std::uint8_t* row = source.Row(y);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = out[x];
                const std::uint32_t a = indexed ? opacity[IndexAt(row, x, bits)] : p >> 24;
                if (a == 255) {
                    out[x] = p | 0xFF000000u;
                    continue;
                }
                out[x] = a << 24 | DivideBy255(((p >> 16) & 0xFF) * a) << 16 | DivideBy255(((p >> 8) & 0xFF) * a) << 8 |
                    DivideBy255((p & 0xFF) * a);
            }
        }
    });
    return copy;
}

void LayOverCheckerboard(Surface32& surface, int cornerX, int cornerY)
{
    for (int r = 0; r < surface.height; ++r) {
        auto* row = reinterpret_cast<std::uint32_t*>(surface.bits + surface.pitch * r);
        // The shift rounds down, so squares keep alternating above the corner: offset -1 gives 1,
        // while 0 to 7 give 0.
        const int squareRow = ((surface.originY + r - cornerY) >> kSquareShift) & 1;
        for (int c = 0; c < surface.width; ++c) {
            const std::uint32_t p = row[c];
            const std::uint32_t a = p >> 24;
            if (a == 255)
                continue;
            const int square = (((surface.originX + c - cornerX) >> kSquareShift) & 1) ^ squareRow;
            // With opacity 128 over a light square, 127 * 153 / 255 adds 76 to each channel.
            const std::uint32_t under = DivideBy255((255 - a) * (square ? kDarkSquare : kLightSquare));
            // The cap stops a channel larger than its opacity from spilling into the neighbouring
            // byte.
            const std::uint32_t b = std::min<std::uint32_t>((p & 0xFF) + under, 255);
            const std::uint32_t g = std::min<std::uint32_t>(((p >> 8) & 0xFF) + under, 255);
            const std::uint32_t rr = std::min<std::uint32_t>(((p >> 16) & 0xFF) + under, 255);
            row[c] = 0xFF000000u | rr << 16 | g << 8 | b;
        }
    }
}

} // namespace gfx

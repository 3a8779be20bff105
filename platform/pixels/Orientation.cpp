#include "platform/pixels/Orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace gfx {
namespace {

// Tiles this many pixels square keep both the rows read and the rows written in the
// first-level cache while a quarter turn walks across them.
constexpr int kTile = 64;

template <int Bytes>
struct WholeBytes {
    // memcpy of a constant size: two moves for three bytes, where a loop of byte copies
    // measured half as fast.
    static void Copy(std::uint8_t* dst, int dx, const std::uint8_t* src, int sx)
    {
        std::memcpy(dst + std::size_t(dx) * Bytes, src + std::size_t(sx) * Bytes, Bytes);
    }
};

// 1- and 4-bit pixels, leftmost in the high bits of each byte.
template <int Bits>
struct PackedBits {
    static constexpr int kPerByte = 8 / Bits;
    static constexpr unsigned kMask = (1u << Bits) - 1;
    static int Shift(int x) { return (kPerByte - 1 - x % kPerByte) * Bits; }
    static void Copy(std::uint8_t* dst, int dx, const std::uint8_t* src, int sx)
    {
        const unsigned v = (src[sx / kPerByte] >> Shift(sx)) & kMask;
        std::uint8_t& d = dst[dx / kPerByte];
        const int shift = Shift(dx);
        d = std::uint8_t((d & ~(kMask << shift)) | v << shift);
    }
};

template <class Pixel>
void Place(const std::uint8_t* const* rows, int first, int count, int width, int height, int orientation,
           Bitmap& upright)
{
    if (!SwapsSides(orientation)) {
        const bool mirror = orientation == 2 || orientation == 3;
        const bool flip = orientation == 3 || orientation == 4;
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            std::uint8_t* dst = upright.Row(flip ? height - 1 - y : y);
            if (!mirror) {
                std::memcpy(dst, rows[i], upright.Stride());
                continue;
            }
            for (int x = 0; x < width; ++x)
                Pixel::Copy(dst, width - 1 - x, rows[i], x);
        }
        return;
    }
    // Source column x becomes target row x (5, 6) or width-1-x (7, 8); source row y
    // becomes target column y (5, 8) or height-1-y (6, 7). Within a tile each source row is
    // read in order and its pixels go down a target column: on the machines measured this
    // beats walking down source columns by half.
    const bool reverseRows = orientation == 7 || orientation == 8;
    const bool reverseColumns = orientation == 6 || orientation == 7;
    // Target rows are stored bottom-up, so the next target row lies a stride lower.
    const std::ptrdiff_t step = reverseRows ? std::ptrdiff_t(upright.Stride()) : -std::ptrdiff_t(upright.Stride());
    std::uint8_t* const firstTarget = upright.Row(reverseRows ? width - 1 : 0);
    for (int y0 = 0; y0 < count; y0 += kTile) {
        const int y1 = std::min(count, y0 + kTile);
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int x1 = std::min(width, x0 + kTile);
            for (int i = y0; i < y1; ++i) {
                const int y = first + i;
                const int dx = reverseColumns ? height - 1 - y : y;
                const std::uint8_t* src = rows[i];
                std::uint8_t* dst = firstTarget + step * x0;
                for (int x = x0; x < x1; ++x, dst += step)
                    Pixel::Copy(dst, dx, src, x);
            }
        }
    }
}

} // namespace

void PlaceUpright(const std::uint8_t* const* rows, int first, int count, int width, int height, int orientation,
                  Bitmap& upright)
{
    const bool swaps = SwapsSides(orientation);
    if (!TurnsUpright(orientation) || first < 0 || count < 0 || first > height - count
        || upright.Width() != (swaps ? height : width) || upright.Height() != (swaps ? width : height))
        return;
    switch (upright.BitsPerPixel()) {
    case 1:
        return Place<PackedBits<1>>(rows, first, count, width, height, orientation, upright);
    case 4:
        return Place<PackedBits<4>>(rows, first, count, width, height, orientation, upright);
    case 8:
        return Place<WholeBytes<1>>(rows, first, count, width, height, orientation, upright);
    case 16:
        return Place<WholeBytes<2>>(rows, first, count, width, height, orientation, upright);
    case 24:
        return Place<WholeBytes<3>>(rows, first, count, width, height, orientation, upright);
    case 32:
        return Place<WholeBytes<4>>(rows, first, count, width, height, orientation, upright);
    default:
        return;
    }
}

BitmapHandle Upright(const Bitmap& source, int orientation, BitmapRefusal* refusal)
{
    if (refusal)
        *refusal = BitmapRefusal::None;
    if (!TurnsUpright(orientation))
        return nullptr;
    const bool swaps = SwapsSides(orientation);
    BitmapHandle upright = Bitmap::Create(swaps ? source.Height() : source.Width(),
                                          swaps ? source.Width() : source.Height(), source.BitsPerPixel(), refusal);
    if (!upright)
        return nullptr;
    std::copy_n(source.ColorTable(), source.ColorCount(), upright->ColorTable());
    upright->paletteAlpha = source.paletteAlpha;
    upright->redMask = source.redMask;
    upright->greenMask = source.greenMask;
    upright->blueMask = source.blueMask;
    std::vector<const std::uint8_t*> rows(std::size_t(source.Height()));
    for (int y = 0; y < source.Height(); ++y)
        rows[std::size_t(y)] = source.Row(y);
    PlaceUpright(rows.data(), 0, source.Height(), source.Width(), source.Height(), orientation, *upright);
    return upright;
}

} // namespace gfx

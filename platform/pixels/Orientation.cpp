#include "platform/pixels/Orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

namespace gfx {
namespace {

// Tiles this many pixels square keep both the rows read and the rows written in the
// first-level cache while a quarter turn of packed pixels walks across them.
constexpr int kTile = 64;

// A quarter turn of whole-byte pixels gathers this many target rows at a time, each a run of
// up to kRunPixels pixels, in a buffer that stays in the first-level cache, and asks for the
// source lines kAheadGroups groups ahead. Measured on a 24 MP photo; the run length matches
// the decoder's band.
constexpr int kStagedRows = 16;
constexpr int kRunPixels = 256;
constexpr int kAheadGroups = 2;

template <int Bytes>
struct WholeBytes {
    static constexpr int kBytes = Bytes;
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

// Copies a run into the bitmap. Whole cache lines go by streaming stores: a band's runs
// land across every target row, so ordinary stores would first read each line back from
// memory (just cleared by the kernel and long evicted) only to overwrite it. The partial
// lines at either end, shared with the neighbouring bands, take ordinary stores.
inline void StreamRun(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
#if defined(__SSE2__)
    const std::size_t lead = std::min(n, std::size_t(-reinterpret_cast<std::uintptr_t>(dst) & 63));
    std::memcpy(dst, src, lead);
    std::size_t i = lead;
    for (; i + 64 <= n; i += 64) {
        auto* d = reinterpret_cast<__m128i*>(dst + i);
        const auto* q = reinterpret_cast<const __m128i*>(src + i);
        _mm_stream_si128(d, _mm_loadu_si128(q));
        _mm_stream_si128(d + 1, _mm_loadu_si128(q + 1));
        _mm_stream_si128(d + 2, _mm_loadu_si128(q + 2));
        _mm_stream_si128(d + 3, _mm_loadu_si128(q + 3));
    }
    std::memcpy(dst + i, src + i, n - i);
#else
    std::memcpy(dst, src, n);
#endif
}

// The stage holds kStagedRows target runs; each has room past its end for the last 16-byte
// store of a run of three-byte pixels.
template <int Bytes>
using Stage = std::uint8_t[kStagedRows][kRunPixels * Bytes + 16];

// Pixels x0..x0+g-1 of the n rows `ordered` (already in run order) into stage rows 0..g-1.
template <int Bytes>
void FillStage(const std::uint8_t* const* ordered, int n, int x0, int g, Stage<Bytes>& stage)
{
    for (int j = 0; j < n; ++j) {
        const std::uint8_t* src = ordered[j] + std::size_t(x0) * Bytes;
        for (int c = 0; c < g; ++c)
            std::memcpy(stage[c] + std::size_t(j) * Bytes, src + std::size_t(c) * Bytes, Bytes);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Blocks of 4 x 4 three-byte pixels: widened to words, transposed in registers, narrowed
// again.
__attribute__((target("ssse3"))) void FillStage24Ssse3(const std::uint8_t* const* ordered, int n, int x0, int g,
                                                        int width, Stage<3>& stage)
{
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // Sixteen-byte loads of four pixels stay within the row's width * 3 bytes.
    const int fast = std::max(0, std::min(g, width - 5 - x0) & ~3);
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        const std::uint8_t* const* s = ordered + j;
        for (int c = 0; c < fast; c += 4) {
            const std::size_t at = std::size_t(x0 + c) * 3;
            const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[0] + at)), widen);
            const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[1] + at)), widen);
            const __m128i cc = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[2] + at)), widen);
            const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s[3] + at)), widen);
            const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
            const __m128i cd0 = _mm_unpacklo_epi32(cc, d), cd1 = _mm_unpackhi_epi32(cc, d);
            const std::size_t to = std::size_t(j) * 3;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stage[c] + to),
                             _mm_shuffle_epi8(_mm_unpacklo_epi64(ab0, cd0), narrow));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stage[c + 1] + to),
                             _mm_shuffle_epi8(_mm_unpackhi_epi64(ab0, cd0), narrow));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stage[c + 2] + to),
                             _mm_shuffle_epi8(_mm_unpacklo_epi64(ab1, cd1), narrow));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stage[c + 3] + to),
                             _mm_shuffle_epi8(_mm_unpackhi_epi64(ab1, cd1), narrow));
        }
        for (int c = fast; c < g; ++c)
            for (int k = 0; k < 4; ++k)
                std::memcpy(stage[c] + std::size_t(j + k) * 3, s[k] + std::size_t(x0 + c) * 3, 3);
    }
    for (; j < n; ++j)
        for (int c = 0; c < g; ++c)
            std::memcpy(stage[c] + std::size_t(j) * 3, ordered[j] + std::size_t(x0 + c) * 3, 3);
}

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// Source column x becomes target row x (5, 6) or width-1-x (7, 8); source row y becomes
// target column y (5, 8) or height-1-y (6, 7). Runs of kRunPixels source rows are gathered,
// kStagedRows source columns at a time, into target-row order in a small buffer, then
// streamed out whole.
template <int Bytes>
void QuarterTurn(const std::uint8_t* const* rows, int first, int count, int width, int height,
                 int orientation, Bitmap& upright)
{
    const bool reverseRows = orientation == 7 || orientation == 8;
    const bool reverseColumns = orientation == 6 || orientation == 7;
    alignas(64) Stage<Bytes> stage;
    const std::uint8_t* ordered[kRunPixels];
    for (int i0 = 0; i0 < count; i0 += kRunPixels) {
        const int n = std::min(kRunPixels, count - i0);
        for (int j = 0; j < n; ++j)
            ordered[j] = rows[i0 + (reverseColumns ? n - 1 - j : j)];
        const int y = first + i0;
        const std::size_t targetAt = std::size_t(reverseColumns ? height - y - n : y) * Bytes;
        for (int x0 = 0; x0 < width; x0 += kStagedRows) {
            const int g = std::min(kStagedRows, width - x0);
            // The band was decoded a while ago and has left the nearer caches; ask for the
            // next columns' lines of every row while these are gathered.
            // The groups' ends lie less than a line apart, so asking for each end reaches
            // every line.
            if (x0 + kAheadGroups * kStagedRows < width) {
                const std::size_t last =
                    std::size_t(std::min(width, x0 + (kAheadGroups + 1) * kStagedRows)) * Bytes - 1;
                for (int k = 0; k < n; ++k)
                    __builtin_prefetch(ordered[k] + last, 0, 3);
            }
#if defined(__x86_64__) || defined(__i386__)
            if constexpr (Bytes == 3) {
                if (HasSsse3())
                    FillStage24Ssse3(ordered, n, x0, g, width, stage);
                else
                    FillStage<3>(ordered, n, x0, g, stage);
            } else
#endif
                FillStage<Bytes>(ordered, n, x0, g, stage);
            for (int c = 0; c < g; ++c) {
                const int x = x0 + c;
                StreamRun(upright.Row(reverseRows ? width - 1 - x : x) + targetAt, stage[c], std::size_t(n) * Bytes);
            }
        }
    }
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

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
    if constexpr (requires { Pixel::kBytes; }) {
        QuarterTurn<Pixel::kBytes>(rows, first, count, width, height, orientation, upright);
    } else {
        // Within a tile each source row is read in order and its pixels go down a target
        // column: on the machines measured this beats walking down source columns by half.
        const bool reverseRows = orientation == 7 || orientation == 8;
        const bool reverseColumns = orientation == 6 || orientation == 7;
        // Target rows are stored bottom-up, so the next target row lies a stride lower.
        const std::ptrdiff_t step =
            reverseRows ? std::ptrdiff_t(upright.Stride()) : -std::ptrdiff_t(upright.Stride());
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

#pragma once

// Shared by the halftone stretch's parts: HalftonePlan.cpp lays out the job, HalftoneKernels.cpp
// and HalftoneX86.cpp sum the pixels, HalftonePack.cpp stores the means, HalftoneRun.cpp runs the
// bands and holds the entry points.

#include "platform/graphics/Halftone.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TANDREL_HALFTONE_SSE2 1
#endif

namespace gfx::halftone {

using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Beyond this many source rows per destination row the rows are summed one at a time instead
// of being kept side by side.
constexpr int kMaxRingTaps = 32;

// floor((n + half) / t) computed as ((n + half) * m) >> shift. With e = m * t - 2^shift the
// product exceeds n / t by (n + half) * e / (t * 2^shift), below 1 / t while (n + half) * e < 2^shift,
// so the floor never moves for any n up to the largest sum the stretch can produce.
struct Divider {
    u64 half = 0;
    u64 m = 1;
    int shift = 0;
    bool unity = true;
};

template <typename Acc>
inline u32 DivideScalar(Acc n, const Divider& dv)
{
    if (dv.unity)
        return u32(n);
    if constexpr (sizeof(Acc) == 4)
        return u32(((u64(n) + dv.half) * dv.m) >> dv.shift);
    else
        return u32((u128(n + dv.half) * dv.m) >> dv.shift);
}

// One axis for the destination indices [first, first + count): destination index i covers
// [i*s, (i+1)*s) and source index j covers [j*d, (j+1)*d), so every overlap is an integer and
// the weights of one destination index sum to s.
struct Axis {
    int count = 0;
    int taps = 0;  // weights per destination index, zero-padded at the end to an even number
    int srcLo = 0; // source indices read: [srcLo, srcHi), absolute
    int srcHi = 0;
    u64 total = 0;
    u32 maxWeight = 0;
    bool single = false; // each destination index lies inside one source index
    std::vector<int> start; // absolute source index of the first tap
    std::vector<u32> weight;
};

#if TANDREL_HALFTONE_SSE2
// Two neighbouring weights repeated across the register, as madd wants them.
struct WeightPair {
    __m128i v;
};
#endif

// How sums are held between the passes: 16-bit lanes with madd on both passes, 32-bit lanes
// with a 32-bit multiply in the vertical pass, doubles for totals past 32 bits (integers stay
// exact in them), or plain loops in 32 or 64 bits.
enum class Kernel { Simd16, Simd32, SimdWide, Scalar32, Scalar64 };

// Where finished 8-bit means go.
enum class Sink { Surface, Bgra32, Bgr24, Rgb16, Indexed };

struct Job {
    const Bitmap* src = nullptr;
    Axis x;
    Axis y;
    Divider div;
    Kernel kernel = Kernel::Scalar32;
    Sink sink = Sink::Surface;
    bool keepAlpha = false; // a Surface sink that averages the fourth byte of 32-bit sources
    // Surface and Bgra32 write straight to memory; the others pack from a row of means.
    u8* dstBits = nullptr;       // pixel 0 of the first computed row
    std::ptrdiff_t dstPitch = 0; // towards the next computed row
    Bitmap* target = nullptr;
    int targetX0 = 0;
    int targetY0 = 0;
    int inPlaceBpp = 0; // 3 or 4 when rows are read straight from the bitmap
#if TANDREL_HALFTONE_SSE2
    std::vector<WeightPair> xw; // per column, per tap pair
    std::vector<WeightPair> yw;
    int simdColumns = 0;     // columns whose vector loads stay inside the source row
    bool ssse3 = false;      // byte shuffles available at run time
    // Strong reductions sum each destination row's source rows down the byte columns first, in
    // 32-bit lanes, then across once (AVX2 at run time).
    bool columnSums = false;
#endif
};

// Exact nearest colour, remembered per colour since photographs repeat theirs. Misses search the
// table sorted by green outwards from the wanted green and stop once green alone is farther away
// than the best match so far.
class NearestCache {
public:
    void Reset(const RGBQuad* table, int count);
    u8 Lookup(u32 bgr);

private:
    struct Entry {
        int g, b, r;
        u8 index;
    };
    static constexpr u32 kSlots = 16384;
    Entry entries_[256];
    int count_ = 0;
    u32 keys_[kSlots];
    u8 values_[kSlots];
};

// Buffers of one worker, reused for every band it takes.
struct Scratch {
    std::vector<u8> ring;          // horizontally reduced source rows, `taps` of them
    std::vector<int> ringTag;
    std::vector<u32> converted;    // a source row as B, G, R, A when it cannot be read in place
    std::vector<u32> means;        // a finished row before packing
    std::unique_ptr<NearestCache> nearest;
};

// A source row converted to 32 bits, with zero pixels after it for the vector loads.
inline std::size_t ConvertedPixels(const Job& job)
{
    return std::size_t(job.x.srcHi - job.x.srcLo) + std::size_t(job.x.taps) + 8;
}

inline std::size_t RowLanes(const Job& job)
{
    // Columns go in pairs through the vector loops.
    return std::size_t(job.x.count + (job.x.count & 1)) * 4;
}

inline bool Accumulates(const Job& job) { return job.y.taps > kMaxRingTaps; }

// Only 32-bit sources carry a fourth byte worth averaging; every other depth reads as opaque.
inline u32 AlphaOr(const Job& job)
{
    return (job.sink == Sink::Surface && !job.keepAlpha) || job.src->BitsPerPixel() != 32 ? 0xFF000000u : 0;
}

inline u32* OutputRow(const Job& job, Scratch& sc, int r)
{
    if (job.sink == Sink::Surface || job.sink == Sink::Bgra32)
        return reinterpret_cast<u32*>(job.dstBits + job.dstPitch * r);
    return sc.means.data();
}

// Lays out both axes for the visible part of dst and picks the arithmetic; false when no
// divider fits the totals.
bool PlanJob(const Bitmap& src, const Rect& srcRect, const Rect& dst, const Rect& visible, Job& job);

// Pixel sy's row from srcLo on, in place or converted to 32 bits in sc.
const u8* SourcePixels(const Job& job, Scratch& sc, int sy);

// The horizontal pass over columns [c0, c1): four channel sums a column.
void ReduceColumns(const Job& job, const u8* px, int bpp, int c0, int c1, u32* out);

// The horizontal pass over a whole source row, into the lane type of the job's kernel.
void ReduceRow(const Job& job, Scratch& sc, int sy, u32* out);
void ReduceRow(const Job& job, Scratch& sc, int sy, u64* out);

// The vertical pass for destination row r over its reduced source rows, finishing the means.
void VerticalPass(const Job& job, const u32* const* rows, int r, u32 alphaOr, u32* out);
void VerticalPass(const Job& job, const u64* const* rows, int r, u32 alphaOr, u32* out);

#if TANDREL_HALFTONE_SSE2
void ReduceRow(const Job& job, Scratch& sc, int sy, std::int16_t* out);
void ReduceRow(const Job& job, Scratch& sc, int sy, std::int32_t* out);
void ReduceRow(const Job& job, Scratch& sc, int sy, double* out);
void VerticalPass(const Job& job, const std::int16_t* const* rows, int r, u32 alphaOr, u32* out);
void VerticalPass(const Job& job, const std::int32_t* const* rows, int r, u32 alphaOr, u32* out);
void VerticalPass(const Job& job, const double* const* rows, int r, u32 alphaOr, u32* out);

// Bytes a column's vector loads reach past its first tap.
std::int64_t ReadExtent(const Job& job, int bpp);

// Whether the column sums suit the job, what buffer they need, and running them.
bool SuitsColumnSums(const Job& job);
std::size_t ColumnSumBytes(const Job& job);
void RunColumnSums(const Job& job, Scratch& sc, int r0, int r1);
#endif

// Finished row r of means into a target that does not take them as they are.
void Pack(const Job& job, Scratch& sc, int r, const u32* means);

} // namespace gfx::halftone

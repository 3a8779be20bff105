/*
 * Plans a stretch as exact integer area averaging. For each axis it tables which source pixels lie
 * under each destination pixel and with what weight, then finds a multiply-and-shift that replaces
 * division by the total weight. The size of the largest sums decides the kernel, and only kernels
 * that need them get paired weights. The one state shared between threads is the permitted
 * instruction level.
 */
#include "platform/graphics/HalftoneInternal.h"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace gfx {

namespace halftone {

namespace {

using Isa = HalftoneInstructions;

std::atomic<Isa> chosenIsa{Isa::Best};

Isa ChosenIsa()
{
    return chosenIsa.load(std::memory_order_relaxed);
}

// Finds the smallest shift k, with m = ceil(2^k / t), for which ((n + t/2) * m) >> k is n / t
// rounded to nearest for every n up to nMax. With t = 3 and nMax = 765 that is k = 11, m = 683.
bool MakeDivider(u64 t, u64 nMax, u64 mLimit, Divider& out)
{
    const u128 top = u128(nMax) + t / 2;
    for (int k = 0; k < 126; ++k) {
        const u128 p = u128(1) << k;
        const u128 m = (p + t - 1) / t;
        // m never shrinks as k grows, so no later shift could fit either.
        if (m > mLimit)
            return false;
        // Rounding m up adds less than 1/t to the quotient under this test, too little to reach
        // the next integer.
        if (top * (m * t - p) < p) {
            out = Divider{t / 2, u64(m), k, t == 1};
            return true;
        }
    }
    return false;
}

// Walks destination indices first.. in order, keeping the first and last source index under
// each by stepping instead of dividing: a repaint lays out thousands of columns, and two
// divisions each were most of a small stretch's time.
class AxisWalk {
public:
    AxisWalk(u64 s, u64 d, std::int64_t first) : s_(s), d_(d), lo_(u64(first) * s)
    {
        j0_ = lo_ / d;
        // The span's end is exclusive, hence the - 1: a source pixel that merely touches it would
        // get weight zero.
        j1_ = (lo_ + s - 1) / d;
    }
    u64 Lo() const { return lo_; }
    u64 First() const { return j0_; }
    u64 Last() const { return j1_; }
    void Next()
    {
        lo_ += s_;
        while ((j0_ + 1) * d_ <= lo_)
            ++j0_;
        while ((j1_ + 1) * d_ <= lo_ + s_ - 1)
            ++j1_;
    }

private:
    u64 s_, d_, lo_, j0_ = 0, j1_ = 0;
};

// On a grid where a destination pixel is s units wide and a source pixel d, weights are overlaps
// and sum to s. Stretching 6 to 4 gives s = 3, d = 2: pixel 0 takes weights 2, 1 from sources 0
// and 1, pixel 1 takes 1, 2 from sources 1 and 2. count must be at least 1.
void BuildAxis(std::int64_t srcOrigin, std::int64_t S, std::int64_t D, std::int64_t first,
               std::int64_t count, Axis& a)
{
    const std::int64_t g = std::gcd(S, D);
    const u64 s = u64(S / g);
    const u64 d = u64(D / g);
    int maxTaps = 0;
    for (AxisWalk w(s, d, first); w.Lo() < u64(first + count) * s; w.Next())
        maxTaps = std::max(maxTaps, int(w.Last() - w.First() + 1));
    a.count = int(count);
    a.single = maxTaps == 1;
    // Rounded up to even so weights can be taken in pairs. Real overlaps are never zero, so a zero
    // weight marks padding and ends a pixel's run.
    a.taps = maxTaps + (maxTaps & 1);
    a.total = s;
    a.start.resize(std::size_t(count));
    a.weight.assign(std::size_t(count) * std::size_t(a.taps), 0);
    a.maxWeight = 0;
    AxisWalk walk(s, d, first);
    for (std::size_t row = 0; row < std::size_t(count); ++row, walk.Next()) {
        const u64 lo = walk.Lo();
        const u64 hi = lo + s;
        const u64 j0 = walk.First();
        a.start[row] = int(srcOrigin + std::int64_t(j0));
        u32* w = &a.weight[row * std::size_t(a.taps)];
        for (u64 j = j0; j <= walk.Last(); ++j) {
            const u64 overlap = std::min(hi, (j + 1) * d) - std::max(lo, j * d);
            w[j - j0] = u32(overlap);
            a.maxWeight = std::max(a.maxWeight, u32(overlap));
        }
    }
    a.srcLo = a.start.front();
    const u64 lastHi = u64(first + count) * s;
    a.srcHi = int(srcOrigin + std::int64_t((lastHi - 1) / d) + 1);
}

#if TANDREL_HALFTONE_SSE2
// The weights as madd pairs, and how many columns the vector loads may take before the row ends.
void PlanSimd(const Bitmap& src, Isa isa, Job& job)
{
    auto spread = [](const Axis& a, std::vector<WeightPair>& out) {
        const int pairs = a.taps / 2;
        out.resize(std::size_t(a.count) * std::size_t(pairs));
        for (int i = 0; i < a.count; ++i)
            for (int p = 0; p < pairs; ++p) {
                const u32* w = &a.weight[std::size_t(i) * std::size_t(a.taps) + 2 * std::size_t(p)];
                // The first weight goes in the low half, matching the order in which madd pairs
                // its 16-bit lanes.
                out[std::size_t(i) * std::size_t(pairs) + std::size_t(p)] = WeightPair{_mm_set1_epi32(int(w[0] | (w[1] << 16)))};
            }
    };
    spread(job.x, job.xw);
    if (job.kernel == Kernel::Simd16)
        spread(job.y, job.yw);
    job.ssse3 = isa == Isa::Best && __builtin_cpu_supports("ssse3");
    const int pb = job.inPlaceBpp ? job.inPlaceBpp : 4;
    const std::int64_t avail = job.inPlaceBpp
        ? std::int64_t(src.Stride()) - std::int64_t(pb) * job.x.srcLo
        : std::int64_t(ConvertedPixels(job)) * 4;
    const std::int64_t extent = ReadExtent(job, pb);
    int c = job.x.count;
    // Starts never decrease, so dropping columns from the right is enough.
    while (c > 0 && std::int64_t(pb) * (job.x.start[std::size_t(c - 1)] - job.x.srcLo) + extent > avail)
        --c;
    job.simdColumns = c;
}
#endif

} // namespace

// Expects a non-empty visible part inside dst. Returns false when no divider fits even 64 bits,
// leaving job partly filled.
bool PlanJob(const Bitmap& src, const Rect& srcRect, const Rect& dst, const Rect& visible, Job& job)
{
    const std::int64_t dw = std::int64_t(dst.right) - dst.left;
    const std::int64_t dh = std::int64_t(dst.bottom) - dst.top;
    BuildAxis(srcRect.left, srcRect.Width(), dw, std::int64_t(visible.left) - dst.left, visible.Width(), job.x);
    BuildAxis(srcRect.top, srcRect.Height(), dh, std::int64_t(visible.top) - dst.top, visible.Height(), job.y);
    job.src = &src;
    const u64 total = job.x.total * job.y.total;
    const u64 nMax = 255 * total;
    const int bpp = src.BitsPerPixel();
    job.inPlaceBpp = bpp == 24 ? 3 : bpp == 32 ? 4 : 0;

    const bool fits32 = nMax + total / 2 < (u64(1) << 32) && MakeDivider(total, nMax, 0xFFFFFFFFu, job.div);
    job.kernel = fits32 ? Kernel::Scalar32 : Kernel::Scalar64;
    if (!fits32 && !MakeDivider(total, nMax, ~u64(0), job.div))
        return false;
#if TANDREL_HALFTONE_SSE2
    // Read once, so a concurrent change cannot mix two levels within a plan.
    const Isa isa = ChosenIsa();
    // madd takes signed 16-bit weights and pixel sums below 2^31.
    if (isa != Isa::Portable && !Accumulates(job) && job.x.maxWeight <= 32767 && 255 * job.x.total < (u64(1) << 31)) {
        if (!fits32)
            job.kernel = total < (u64(1) << 28) ? Kernel::SimdWide : job.kernel;
        else if (255 * job.x.total <= 32767 && job.y.maxWeight <= 32767)
            job.kernel = Kernel::Simd16;
        else if (job.y.maxWeight <= 32767 && isa == Isa::Best && __builtin_cpu_supports("sse4.1"))
            job.kernel = Kernel::Simd32;
    }
    job.columnSums = isa == Isa::Best && !(job.x.single && job.y.single) && SuitsColumnSums(job);
    const bool simd = job.kernel == Kernel::Simd16 || job.kernel == Kernel::Simd32 || job.kernel == Kernel::SimdWide;
    if (simd && !job.columnSums && !(job.x.single && job.y.single))
        PlanSimd(src, isa, job);
#endif
    return true;
}

} // namespace halftone

void SetHalftoneInstructions(HalftoneInstructions allowed)
{
    halftone::chosenIsa.store(allowed, std::memory_order_relaxed);
}

} // namespace gfx

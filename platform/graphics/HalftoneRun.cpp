#include "platform/graphics/HalftoneInternal.h"

#include "platform/graphics/Bands.h"

#include "platform/pixels/RowReader.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace gfx {

namespace halftone {

namespace {

std::atomic<int> g_threadLimit{0};
std::atomic<std::size_t> g_scratchLimit{0};

// Rows are far apart in memory, so the next one is fetched while this one is worked on.
void PrefetchRow(const Job& job, int sy)
{
#if TANDREL_HALFTONE_SSE2
    if (sy < job.y.srcLo || sy >= job.y.srcHi)
        return;
    const int bits = job.src->BitsPerPixel();
    const u8* row = job.src->Row(sy);
    const std::size_t hi = (std::size_t(job.x.srcHi) * std::size_t(bits) + 7) / 8;
    for (std::size_t off = std::size_t(job.x.srcLo) * std::size_t(bits) / 8 & ~std::size_t(63); off < hi; off += 64)
        _mm_prefetch(reinterpret_cast<const char*>(row + off), _MM_HINT_T0);
#else
    (void)job;
    (void)sy;
#endif
}

// Every destination pixel lies inside one source pixel, so its mean is that pixel.
void RunDirect(const Job& job, Scratch& sc, int r0, int r1)
{
    const u32 alpha = AlphaOr(job);
    const Axis& x = job.x;
    const bool identity = x.srcHi - x.srcLo == x.count;
    int converted = -1;
    for (int r = r0; r < r1; ++r) {
        const int sy = job.y.start[std::size_t(r)];
        if (r + 1 < r1 && job.y.start[std::size_t(r) + 1] != sy)
            PrefetchRow(job, job.y.start[std::size_t(r) + 1]);
        u32* out = OutputRow(job, sc, r);
        if (r > r0 && job.y.start[std::size_t(r) - 1] == sy) {
            // Enlarged rows repeat: copy the one just made (the row of means still holds it).
            if (out != sc.means.data())
                std::memcpy(out, OutputRow(job, sc, r - 1), std::size_t(x.count) * 4);
        } else if (identity) {
            ReadRowBgra(*job.src, sy, x.srcLo, x.srcHi, out);
            if (alpha && job.src->BitsPerPixel() == 32)
                for (int c = 0; c < x.count; ++c)
                    out[c] |= alpha;
        } else {
            if (converted != sy) {
                ReadRowBgra(*job.src, sy, x.srcLo, x.srcHi, sc.converted.data());
                converted = sy;
            }
            const u32* px = sc.converted.data();
            const int* start = x.start.data();
            const int lo = x.srcLo, n = x.count;
            for (int c = 0; c < n; ++c)
                out[c] = px[start[c] - lo] | alpha;
        }
        if (out == sc.means.data())
            Pack(job, sc, r, out);
    }
}

// Source rows reduced horizontally into lanes of type H, kept in a ring of `taps` rows so
// neighbouring destination rows share them; the lane type picks both passes' kernels.
template <typename H>
void RunSeparable(const Job& job, Scratch& sc, int r0, int r1)
{
    const Axis& y = job.y;
    const std::size_t lanes = RowLanes(job);
    const u32 alpha = AlphaOr(job);
    const int cap = y.taps;
    H* ring = reinterpret_cast<H*>(sc.ring.data());
    std::fill(sc.ringTag.begin(), sc.ringTag.end(), -1);
    const H* rp[kMaxRingTaps];
    for (int r = r0; r < r1; ++r) {
        const u32* w = &y.weight[std::size_t(r) * std::size_t(cap)];
        const int j0 = y.start[std::size_t(r)];
        for (int t = 0; t < cap; ++t) {
            if (!w[t]) {
                rp[t] = rp[t - 1];
                continue;
            }
            const int j = j0 + t;
            const int slot = j % cap;
            H* buf = ring + std::size_t(slot) * lanes;
            if (sc.ringTag[std::size_t(slot)] != j) {
                PrefetchRow(job, j + 1);
                ReduceRow(job, sc, j, buf);
                sc.ringTag[std::size_t(slot)] = j;
            }
            rp[t] = buf;
        }
        u32* out = OutputRow(job, sc, r);
        VerticalPass(job, rp, r, alpha, out);
        if (out == sc.means.data())
            Pack(job, sc, r, out);
    }
}

// Many source rows per destination row: sum them into one row of 64-bit totals.
void RunAccumulate(const Job& job, Scratch& sc, int r0, int r1)
{
    const std::size_t lanes = RowLanes(job);
    u64* h = reinterpret_cast<u64*>(sc.ring.data());
    u64* acc = h + lanes;
    const u32 alpha = AlphaOr(job);
    const std::size_t taps = std::size_t(job.y.taps);
    int reduced = -1;
    for (int r = r0; r < r1; ++r) {
        std::fill(acc, acc + lanes, 0);
        const u32* w = &job.y.weight[std::size_t(r) * taps];
        for (std::size_t t = 0; t < taps && w[t]; ++t) {
            const int j = job.y.start[std::size_t(r)] + int(t);
            if (reduced != j) {
                ReduceRow(job, sc, j, h);
                reduced = j;
            }
            for (std::size_t k = 0; k < lanes; ++k)
                acc[k] += u64(w[t]) * h[k];
        }
        u32* out = OutputRow(job, sc, r);
        for (int c = 0; c < job.x.count; ++c) {
            u32 px = 0;
            for (int l = 0; l < 4; ++l)
                px |= DivideScalar<u64>(acc[4 * std::size_t(c) + std::size_t(l)], job.div) << (8 * l);
            out[c] = px | alpha;
        }
        if (out == sc.means.data())
            Pack(job, sc, r, out);
    }
}

void RunBand(const Job& job, Scratch& sc, int r0, int r1)
{
    if (job.x.single && job.y.single) {
        RunDirect(job, sc, r0, r1);
        return;
    }
    if (Accumulates(job)) {
        RunAccumulate(job, sc, r0, r1);
        return;
    }
    switch (job.kernel) {
#if TANDREL_HALFTONE_SSE2
    case Kernel::Simd16: RunSeparable<std::int16_t>(job, sc, r0, r1); break;
    case Kernel::Simd32: RunSeparable<std::int32_t>(job, sc, r0, r1); break;
    case Kernel::SimdWide: RunSeparable<double>(job, sc, r0, r1); break;
#else
    case Kernel::Simd16:
    case Kernel::Simd32:
    case Kernel::SimdWide:
#endif
    case Kernel::Scalar32: RunSeparable<u32>(job, sc, r0, r1); break;
    case Kernel::Scalar64: RunSeparable<u64>(job, sc, r0, r1); break;
    }
}

// The buffers of one worker, counted against the bytes the stretch may still take; throws
// std::bad_alloc when they are not there, whether the cap or the allocator says so.
void PrepareScratch(const Job& job, Scratch& sc, std::size_t& budget)
{
    const std::size_t lanes = RowLanes(job);
    const bool accumulates = Accumulates(job);
    const std::size_t hBytes = job.kernel == Kernel::Simd16 ? 2
        : job.kernel == Kernel::Scalar64 || job.kernel == Kernel::SimdWide ? 8 : 4;
    const std::size_t ringBytes = accumulates ? 2 * lanes * sizeof(u64) : std::size_t(job.y.taps) * lanes * hBytes;
    const std::size_t tags = accumulates ? 0 : std::size_t(job.y.taps);
    const bool indexed = job.sink == Sink::Indexed;
    const std::size_t bytes = ringBytes + tags * sizeof(int) + (ConvertedPixels(job) + lanes + 4) * sizeof(u32) +
        (indexed ? sizeof(NearestCache) : 0);
    if (bytes > budget)
        throw std::bad_alloc();
    budget -= bytes;
    sc.ring.resize(ringBytes);
    if (!accumulates)
        sc.ringTag.resize(tags);
    // Rows are written over the front of the buffer; the vector loads past them find zeros.
    sc.converted.resize(ConvertedPixels(job));
    std::fill(sc.converted.begin() + (job.x.srcHi - job.x.srcLo), sc.converted.end(), 0);
    sc.means.resize(lanes + 4);
    if (indexed) {
        sc.nearest = std::make_unique<NearestCache>();
        sc.nearest->Reset(job.target->ColorTable(), job.target->ColorCount());
    }
}

// A stretch's cost in units of about a quarter nanosecond of one thread, as measured with
// zoom_bench's photo: a source pixel read and summed costs about 2 ns, a destination pixel
// about 6 ns when blended from several source pixels and under half a nanosecond when copied
// from one.
std::int64_t Work(const Job& job)
{
    const std::int64_t source = std::int64_t(job.x.srcHi - job.x.srcLo) * (job.y.srcHi - job.y.srcLo);
    const std::int64_t shown = std::int64_t(job.x.count) * job.y.count;
    return 8 * source + (job.x.single && job.y.single ? 2 : 24) * shown;
}

// Waking a pool thread and waiting for the last band costs tens of microseconds, more on a busy
// machine; each thread must have some three quarters of a millisecond of work to be worth it.
constexpr std::int64_t kWorkPerThread = 3'000'000;

// Bands of destination rows go to idle pool threads; the caller takes bands too and only waits
// for bands already taken, so a busy pool can delay the stretch but never deadlock it. Every
// worker's buffers are taken before the first band, so running out of memory there draws nothing.
bool RunParallel(const Job& job, Scratch& own, std::int64_t work)
{
    const int rows = job.y.count;
    const int cap = g_threadLimit.load() > 0 ? g_threadLimit.load() : std::clamp(QThread::idealThreadCount(), 1, 8);
    const int workers = int(std::clamp<std::int64_t>(work / kWorkPerThread, 1, std::min(cap, std::max(1, rows / 8))));

    std::vector<Scratch> others(static_cast<std::size_t>(workers - 1));
    std::vector<Scratch*> scratch{&own};
    for (Scratch& sc : others)
        scratch.push_back(&sc);
    const std::size_t limit = g_scratchLimit.load();
    std::size_t budget = limit ? limit : std::numeric_limits<std::size_t>::max();
    for (Scratch* sc : scratch)
        PrepareScratch(job, *sc, budget);
    if (workers == 1) {
        RunBand(job, own, 0, rows);
        return true;
    }

    const int bands = std::min(rows / 4, workers * 4);
    std::atomic<bool> failed{false};
    RunBands(bands, workers, [&](int slot, int b) {
        // Nothing may leave a pool thread; a band that fails still counts as done.
        try {
            RunBand(job, *scratch[std::size_t(slot)], int(std::int64_t(rows) * b / bands),
                    int(std::int64_t(rows) * (b + 1) / bands));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    return !failed;
}

bool SourceInside(const Bitmap& src, const Rect& r)
{
    return !r.IsEmpty() && r.left >= 0 && r.top >= 0 && r.right <= src.Width() && r.bottom <= src.Height();
}

// dst's part inside [left, right) x [top, bottom); the far edges may lie past the int range.
Rect Clip(const Rect& dst, int left, int top, std::int64_t right, std::int64_t bottom)
{
    return Rect{std::max(dst.left, left), std::max(dst.top, top), int(std::min<std::int64_t>(dst.right, right)),
                int(std::min<std::int64_t>(dst.bottom, bottom))};
}

// Both entry points once they know the part of dst they can draw: plan it, let aim point the
// job at the caller's pixels, run it. Running out of memory on the way is the one failure.
// What one thread keeps from stretch to stretch: the plan's tables and its own row buffers,
// so that a small repaint allocates nothing.
struct Kept {
    Job job;
    Scratch scratch;
};

// A fresh plan that keeps the tables' memory.
void ResetJob(Job& job)
{
    Job blank;
    std::swap(blank.x.start, job.x.start);
    std::swap(blank.x.weight, job.x.weight);
    std::swap(blank.y.start, job.y.start);
    std::swap(blank.y.weight, job.y.weight);
#if TANDREL_HALFTONE_SSE2
    std::swap(blank.xw, job.xw);
    std::swap(blank.yw, job.yw);
#endif
    job = std::move(blank);
}

// After an unusually large stretch the thread gives its buffers back rather than hold them.
void TrimKept(Kept& kept)
{
    constexpr std::size_t kKeepBytes = std::size_t(16) << 20;
    Scratch& sc = kept.scratch;
    if (sc.ring.capacity() + 4 * (sc.converted.capacity() + sc.means.capacity()) > kKeepBytes)
        sc = Scratch();
    sc.nearest.reset();
    const Job& job = kept.job;
    if (4 * (job.x.weight.capacity() + job.y.weight.capacity()) > kKeepBytes)
        kept.job = Job();
}

// Both entry points once they know the part of dst they can draw: plan it, let aim point the
// job at the caller's pixels, run it. Running out of memory on the way is the one failure.
template <typename Aim>
bool Stretch(const Bitmap& src, const Rect& srcRect, const Rect& dst, const Rect& visible, const Aim& aim)
{
    if (!SourceInside(src, srcRect) || dst.IsEmpty() || visible.IsEmpty())
        return true;
    thread_local Kept kept;
    bool drew = true;
    try {
        Job& job = kept.job;
        ResetJob(job);
        if (PlanJob(src, srcRect, dst, visible, job)) {
            aim(job);
            drew = RunParallel(job, kept.scratch, Work(job));
        }
    } catch (const std::bad_alloc&) {
        drew = false;
    }
    TrimKept(kept);
    return drew;
}

} // namespace

} // namespace halftone

void SetHalftoneThreadLimit(int threads)
{
    halftone::g_threadLimit = std::max(0, threads);
}

void SetHalftoneScratchLimit(std::size_t bytes)
{
    halftone::g_scratchLimit = bytes;
}

bool HalftoneStretch(const Bitmap& src, Rect srcRect, Surface32& surface, Rect dst)
{
    if (!surface.bits)
        return true;
    const Rect visible = halftone::Clip(dst, surface.originX, surface.originY,
                                        std::int64_t(surface.originX) + surface.width,
                                        std::int64_t(surface.originY) + surface.height);
    return halftone::Stretch(src, srcRect, dst, visible, [&](halftone::Job& job) {
        job.sink = halftone::Sink::Surface;
        job.keepAlpha = surface.keepAlpha;
        job.dstBits = surface.bits + surface.pitch * (visible.top - surface.originY) +
            4 * std::ptrdiff_t(visible.left - surface.originX);
        job.dstPitch = surface.pitch;
    });
}

bool HalftoneStretch(const Bitmap& src, Rect srcRect, Bitmap& target, Rect dst)
{
    const Rect visible = halftone::Clip(dst, 0, 0, target.Width(), target.Height());
    return halftone::Stretch(src, srcRect, dst, visible, [&](halftone::Job& job) {
        using halftone::Sink;
        job.target = &target;
        job.targetX0 = visible.left;
        job.targetY0 = visible.top;
        switch (target.BitsPerPixel()) {
        case 32:
            job.sink = Sink::Bgra32;
            // Rows run bottom-up in memory, so the next row down is one stride back.
            job.dstBits = target.Row(visible.top) + 4 * std::size_t(visible.left);
            job.dstPitch = -std::ptrdiff_t(target.Stride());
            break;
        case 24: job.sink = Sink::Bgr24; break;
        case 16: job.sink = Sink::Rgb16; break;
        default: job.sink = Sink::Indexed; break;
        }
    });
}

} // namespace gfx

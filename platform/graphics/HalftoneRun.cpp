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

// Sums past 32 bits are held in 64.
inline bool WideSums(const Job& job) { return job.kernel == Kernel::Scalar64 || job.kernel == Kernel::SimdWide; }

// A short, wide destination from a taller source (a small image stretched to a band millions of
// pixels long) would have every source row stretched to the full width and then summed. Summing
// a destination row's source rows first, at the source's width, and only then across does the
// wide work once per destination row. The sums are the same integers either way round, so are
// the means; the usual order's vector kernels are a few times faster a pixel, hence the margin.
bool ColumnsFirst(const Job& job)
{
    if (job.x.single && job.y.single)
        return false;
    const std::int64_t across = std::int64_t(job.x.count) * job.x.taps;
    const std::int64_t span = job.x.srcHi - job.x.srcLo;
    const std::int64_t rowsFirst = std::int64_t(job.y.srcHi - job.y.srcLo) * across +
        std::int64_t(job.y.count) * job.x.count * job.y.taps;
    const std::int64_t columnsFirst = std::int64_t(job.y.count) * (std::int64_t(job.y.taps) * span + across);
    return 4 * columnsFirst < rowsFirst;
}

template <typename Acc, int bpp>
void RunColumnsFirst(const Job& job, Scratch& sc, int r0, int r1)
{
    const Axis& x = job.x;
    const Axis& y = job.y;
    const std::size_t span = std::size_t(x.srcHi - x.srcLo);
    Acc* sums = reinterpret_cast<Acc*>(sc.ring.data());
    const u32 alpha = AlphaOr(job);
    for (int r = r0; r < r1; ++r) {
        std::fill(sums, sums + 4 * span, Acc(0));
        const u32* wy = &y.weight[std::size_t(r) * std::size_t(y.taps)];
        for (int t = 0; t < y.taps && wy[t]; ++t) {
            const u8* p = SourcePixels(job, sc, y.start[std::size_t(r)] + t);
            const Acc w = Acc(wy[t]);
            Acc* s = sums;
            for (std::size_t k = 0; k < span; ++k, p += bpp, s += 4) {
                s[0] += w * p[0];
                s[1] += w * p[1];
                s[2] += w * p[2];
                if constexpr (bpp == 4)
                    s[3] += w * p[3];
            }
        }
        u32* out = OutputRow(job, sc, r);
        for (int c = 0; c < x.count; ++c) {
            const Acc* s = sums + 4 * std::size_t(x.start[std::size_t(c)] - x.srcLo);
            const u32* wx = &x.weight[std::size_t(c) * std::size_t(x.taps)];
            Acc b = 0, g = 0, red = 0, a = 0;
            for (int t = 0; t < x.taps && wx[t]; ++t, s += 4) {
                const Acc w = Acc(wx[t]);
                b += w * s[0];
                g += w * s[1];
                red += w * s[2];
                a += w * s[3];
            }
            out[c] = DivideScalar(b, job.div) | DivideScalar(g, job.div) << 8 | DivideScalar(red, job.div) << 16 |
                     DivideScalar(a, job.div) << 24 | alpha;
        }
        if (out == sc.means.data())
            Pack(job, sc, r, out);
    }
}

template <typename Acc>
void RunColumnsFirst(const Job& job, Scratch& sc, int r0, int r1)
{
    if (job.inPlaceBpp == 3)
        RunColumnsFirst<Acc, 3>(job, sc, r0, r1);
    else
        RunColumnsFirst<Acc, 4>(job, sc, r0, r1);
}

void RunBand(const Job& job, Scratch& sc, int r0, int r1)
{
    if (job.x.single && job.y.single) {
        RunDirect(job, sc, r0, r1);
        return;
    }
#if TANDREL_HALFTONE_SSE2
    if (job.columnSums) {
        RunColumnSums(job, sc, r0, r1);
        return;
    }
#endif
    if (ColumnsFirst(job)) {
        if (WideSums(job))
            RunColumnsFirst<u64>(job, sc, r0, r1);
        else
            RunColumnsFirst<u32>(job, sc, r0, r1);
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
#if TANDREL_HALFTONE_SSE2
    const bool columnSums = job.columnSums;
#else
    const bool columnSums = false;
#endif
    const bool columnsFirst = !columnSums && ColumnsFirst(job);
    const std::size_t ringBytes = columnSums ? ColumnSumBytes(job)
        : columnsFirst ? std::size_t(job.x.srcHi - job.x.srcLo) * 4 * (WideSums(job) ? 8 : 4)
        : accumulates                          ? 2 * lanes * sizeof(u64)
                                               : std::size_t(job.y.taps) * lanes * hBytes;
    const std::size_t tags = accumulates || columnsFirst || columnSums ? 0 : std::size_t(job.y.taps);
    const bool indexed = job.sink == Sink::Indexed;
    const std::size_t bytes = ringBytes + tags * sizeof(int) + (ConvertedPixels(job) + lanes + 4) * sizeof(u32) +
        (indexed ? sizeof(NearestCache) : 0);
    if (bytes > budget)
        throw std::bad_alloc();
    budget -= bytes;
    sc.ring.resize(ringBytes);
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

enum class Outcome { Drawn, NoMemory, Cancelled };

bool IsSet(const std::atomic<bool>* flag) { return flag && flag->load(std::memory_order_relaxed); }

// Bands of destination rows go to idle pool threads; the caller takes bands too and only waits
// for bands already taken, so a busy pool can delay the stretch but never deadlock it. Every
// worker's buffers are taken before the first band, so running out of memory there draws nothing.
// A cancel is seen between bands.
Outcome RunParallel(const Job& job, Scratch& own, std::int64_t work, const std::atomic<bool>* cancel)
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
        // Each band starts the ring afresh, so bands stay long; without a cancel there is one.
        const int bands = cancel ? std::clamp(rows / 64, 1, 16) : 1;
        for (int b = 0; b < bands; ++b) {
            if (IsSet(cancel))
                return Outcome::Cancelled;
            RunBand(job, own, int(std::int64_t(rows) * b / bands), int(std::int64_t(rows) * (b + 1) / bands));
        }
        return Outcome::Drawn;
    }

    const int bands = std::min(rows / 4, workers * 4);
    std::atomic<bool> failed{false};
    std::atomic<bool> stopped{false};
    RunBands(bands, workers, [&](int slot, int b) {
        if (IsSet(cancel)) {
            stopped = true;
            return;
        }
        // Nothing may leave a pool thread; a band that fails still counts as done.
        try {
            RunBand(job, *scratch[std::size_t(slot)], int(std::int64_t(rows) * b / bands),
                    int(std::int64_t(rows) * (b + 1) / bands));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    return failed ? Outcome::NoMemory : stopped ? Outcome::Cancelled : Outcome::Drawn;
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

// However large the destination, it is planned and run in tiles of at most this many columns and
// rows, so the plan's tables and every worker's row buffers stay a few rows of bounded width.
// A tile's pixels are those the whole would give: each index's weights depend only on where it
// lies in dst, and every kernel finishes the same exact sums.
constexpr std::int64_t kTileColumns = 8192;
constexpr std::int64_t kTileRows = 8192;

// Both entry points once they know the part of dst they can draw: plan each tile, let aim point
// the job at the caller's pixels, run it. Running out of memory, or a cancel, leaves the tiles
// already drawn as they are.
template <typename Aim>
Outcome Stretch(const Bitmap& src, const Rect& srcRect, const Rect& dst, const Rect& visible,
                const std::atomic<bool>* cancel, const Aim& aim)
{
    if (!SourceInside(src, srcRect) || dst.IsEmpty() || visible.IsEmpty())
        return Outcome::Drawn;
    thread_local Kept kept;
    Outcome outcome = Outcome::Drawn;
    bool stop = false;
    try {
        for (std::int64_t top = visible.top; top < visible.bottom && !stop; top += kTileRows) {
            for (std::int64_t left = visible.left; left < visible.right && !stop; left += kTileColumns) {
                if (IsSet(cancel)) {
                    outcome = Outcome::Cancelled;
                    break;
                }
                const Rect tile{int(left), int(top), int(std::min<std::int64_t>(left + kTileColumns, visible.right)),
                                int(std::min<std::int64_t>(top + kTileRows, visible.bottom))};
                Job& job = kept.job;
                ResetJob(job);
                // No divider fits the totals, the same for every tile: nothing is drawn.
                if (!PlanJob(src, srcRect, dst, tile, job))
                    break;
                aim(job, tile);
                outcome = RunParallel(job, kept.scratch, Work(job), cancel);
                stop = outcome != Outcome::Drawn;
            }
            stop = stop || outcome != Outcome::Drawn;
        }
    } catch (const std::bad_alloc&) {
        outcome = Outcome::NoMemory;
    }
    TrimKept(kept);
    return outcome;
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
    return halftone::Stretch(src, srcRect, dst, visible, nullptr, [&](halftone::Job& job, const Rect& tile) {
        job.sink = halftone::Sink::Surface;
        job.keepAlpha = surface.keepAlpha;
        job.dstBits = surface.bits + surface.pitch * (tile.top - surface.originY) +
            4 * std::ptrdiff_t(tile.left - surface.originX);
        job.dstPitch = surface.pitch;
    }) == halftone::Outcome::Drawn;
}

StretchResult HalftoneStretch(const Bitmap& src, Rect srcRect, Bitmap& target, Rect dst, const std::atomic<bool>* cancel)
{
    const Rect visible = halftone::Clip(dst, 0, 0, target.Width(), target.Height());
    const halftone::Outcome outcome = halftone::Stretch(src, srcRect, dst, visible, cancel, [&](halftone::Job& job, const Rect& tile) {
        using halftone::Sink;
        job.target = &target;
        job.targetX0 = tile.left;
        job.targetY0 = tile.top;
        switch (target.BitsPerPixel()) {
        case 32:
            job.sink = Sink::Bgra32;
            // Rows run bottom-up in memory, so the next row down is one stride back.
            job.dstBits = target.Row(tile.top) + 4 * std::size_t(tile.left);
            job.dstPitch = -std::ptrdiff_t(target.Stride());
            break;
        case 24: job.sink = Sink::Bgr24; break;
        case 16: job.sink = Sink::Rgb16; break;
        default: job.sink = Sink::Indexed; break;
        }
    });
    switch (outcome) {
    case halftone::Outcome::Drawn: return StretchResult::Done;
    case halftone::Outcome::NoMemory: return StretchResult::NoMemory;
    case halftone::Outcome::Cancelled: break;
    }
    return StretchResult::Cancelled;
}

bool HalftoneStretch(const Bitmap& src, Rect srcRect, Bitmap& target, Rect dst)
{
    return HalftoneStretch(src, srcRect, target, dst, nullptr) == StretchResult::Done;
}

} // namespace gfx

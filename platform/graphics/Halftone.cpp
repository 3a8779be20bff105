#include "platform/graphics/Halftone.h"

#include "platform/pixels/RowReader.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>
#define TANDREL_HALFTONE_SSE2 1
#endif

namespace gfx {

namespace {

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

bool MakeDivider(u64 t, u64 nMax, u64 mLimit, Divider& out)
{
    const u128 top = u128(nMax) + t / 2;
    for (int k = 0; k < 126; ++k) {
        const u128 p = u128(1) << k;
        const u128 m = (p + t - 1) / t;
        if (m > mLimit)
            return false;
        if (top * (m * t - p) < p) {
            out = Divider{t / 2, u64(m), k, t == 1};
            return true;
        }
    }
    return false;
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

void BuildAxis(std::int64_t srcOrigin, std::int64_t S, std::int64_t D, std::int64_t first,
               std::int64_t count, Axis& a)
{
    const std::int64_t g = std::gcd(S, D);
    const u64 s = u64(S / g);
    const u64 d = u64(D / g);
    int maxTaps = 0;
    for (std::int64_t i = first; i < first + count; ++i) {
        const u64 lo = u64(i) * s;
        const u64 hi = lo + s;
        maxTaps = std::max(maxTaps, int((hi - 1) / d - lo / d + 1));
    }
    a.count = int(count);
    a.single = maxTaps == 1;
    a.taps = maxTaps + (maxTaps & 1);
    a.total = s;
    a.start.resize(std::size_t(count));
    a.weight.assign(std::size_t(count) * std::size_t(a.taps), 0);
    a.maxWeight = 0;
    for (std::int64_t i = first; i < first + count; ++i) {
        const u64 lo = u64(i) * s;
        const u64 hi = lo + s;
        const u64 j0 = lo / d;
        const u64 j1 = (hi - 1) / d;
        const std::size_t row = std::size_t(i - first);
        a.start[row] = int(srcOrigin + std::int64_t(j0));
        u32* w = &a.weight[row * std::size_t(a.taps)];
        for (u64 j = j0; j <= j1; ++j) {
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
// Two neighbouring weights repeated across the register, as madd wants them.
struct WeightPair {
    __m128i v;
};
#endif

// How sums are held between the passes: 16-bit lanes with madd on both passes, 32-bit lanes
// with a 32-bit multiply in the vertical pass, doubles for totals past 32 bits (integers stay
// exact in them), or plain loops in 32 or 64 bits.
enum class Kernel { Simd16, Simd32, SimdWide, Scalar32, Scalar64 };

using Isa = HalftoneInstructions;

std::atomic<Isa> chosenIsa{Isa::Best};

Isa ChosenIsa()
{
    return chosenIsa.load(std::memory_order_relaxed);
}

// Where finished 8-bit means go.
enum class Sink { Surface, Bgra32, Bgr24, Rgb16, Indexed };

struct Job {
    const Bitmap* src = nullptr;
    Axis x;
    Axis y;
    Divider div;
    Kernel kernel = Kernel::Scalar32;
    Sink sink = Sink::Surface;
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
#endif
};

// Exact nearest colour, remembered per colour since photographs repeat theirs. Misses search the
// table sorted by green outwards from the wanted green and stop once green alone is farther away
// than the best match so far.
class NearestCache {
public:
    void Reset(const RGBQuad* table, int count)
    {
        count_ = count;
        for (int i = 0; i < count; ++i)
            entries_[i] = Entry{table[i].green, table[i].blue, table[i].red, u8(i)};
        std::stable_sort(entries_, entries_ + count, [](const Entry& a, const Entry& b) { return a.g < b.g; });
        std::fill(std::begin(keys_), std::end(keys_), ~u32(0));
    }
    u8 Lookup(u32 bgr)
    {
        const u32 key = bgr & 0xFFFFFFu;
        const u32 slot = ((key * 2654435761u) >> 18) & (kSlots - 1);
        if (keys_[slot] == key)
            return values_[slot];
        const int b = int(key & 0xFF), g = int((key >> 8) & 0xFF), r = int(key >> 16);
        const Entry* mid = std::lower_bound(entries_, entries_ + count_, g, [](const Entry& e, int v) { return e.g < v; });
        int best = 1 << 30;
        u8 index = 0;
        auto consider = [&](const Entry& e) {
            const int db = b - e.b, dg = g - e.g, dr = r - e.r;
            const int dist = db * db + dg * dg + dr * dr;
            if (dist < best || (dist == best && e.index < index)) {
                best = dist;
                index = e.index;
            }
        };
        for (const Entry* e = mid; e < entries_ + count_ && (e->g - g) * (e->g - g) <= best; ++e)
            consider(*e);
        for (const Entry* e = mid; e > entries_ && (g - e[-1].g) * (g - e[-1].g) <= best; --e)
            consider(e[-1]);
        keys_[slot] = key;
        values_[slot] = index;
        return index;
    }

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
std::size_t ConvertedPixels(const Job& job)
{
    return std::size_t(job.x.srcHi - job.x.srcLo) + std::size_t(job.x.taps) + 8;
}

std::size_t RowLanes(const Job& job)
{
    // Columns go in pairs through the vector loops.
    return std::size_t(job.x.count + (job.x.count & 1)) * 4;
}

const u8* SourcePixels(const Job& job, Scratch& sc, int sy)
{
    const Bitmap& src = *job.src;
    if (job.inPlaceBpp)
        return src.Row(sy) + std::size_t(job.inPlaceBpp) * std::size_t(job.x.srcLo);
    ReadRowBgra(src, sy, job.x.srcLo, job.x.srcHi, sc.converted.data());
    return reinterpret_cast<const u8*>(sc.converted.data());
}

template <typename H>
void ReduceScalar(const Job& job, const u8* px, int bpp, int c0, int c1, H* out)
{
    const Axis& x = job.x;
    for (int c = c0; c < c1; ++c) {
        const u8* p = px + std::size_t(bpp) * std::size_t(x.start[std::size_t(c)] - x.srcLo);
        const u32* w = &x.weight[std::size_t(c) * std::size_t(x.taps)];
        H b = 0, g = 0, r = 0, a = 0;
        for (int t = 0; t < x.taps && w[t]; ++t, p += bpp) {
            const H wt = H(w[t]);
            b += wt * p[0];
            g += wt * p[1];
            r += wt * p[2];
            if (bpp == 4)
                a += wt * p[3];
        }
        H* o = out + 4 * std::size_t(c);
        o[0] = b;
        o[1] = g;
        o[2] = r;
        o[3] = a;
    }
}

template <typename Acc>
u32 DivideScalar(Acc n, const Divider& dv)
{
    if (dv.unity)
        return u32(n);
    if constexpr (sizeof(Acc) == 4)
        return u32(((u64(n) + dv.half) * dv.m) >> dv.shift);
    else
        return u32((u128(n + dv.half) * dv.m) >> dv.shift);
}

template <typename Acc>
void VerticalScalar(const Job& job, const Acc* const* rows, const u32* w, u32 alphaOr, u32* out)
{
    const int n = job.y.taps;
    for (int c = 0; c < job.x.count; ++c) {
        u32 px = 0;
        for (int l = 0; l < 4; ++l) {
            Acc sum = 0;
            for (int t = 0; t < n && w[t]; ++t)
                sum += Acc(w[t]) * rows[t][4 * std::size_t(c) + std::size_t(l)];
            px |= DivideScalar(sum, job.div) << (8 * l);
        }
        out[c] = px | alphaOr;
    }
}

#if TANDREL_HALFTONE_SSE2

inline void StoreLanes(std::int16_t* o, __m128i acc)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packs_epi32(acc, acc));
}

inline void StoreLanes(std::int32_t* o, __m128i acc)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), acc);
}

inline void StoreLanes(double* o, __m128i acc)
{
    _mm_storeu_pd(o, _mm_cvtepi32_pd(acc));
    _mm_storeu_pd(o + 2, _mm_cvtepi32_pd(_mm_srli_si128(acc, 8)));
}

template <int Bpp, typename Out>
void ReduceSse2(const Job& job, const u8* px, int c0, int c1, Out* out)
{
    const Axis& x = job.x;
    const int pairs = x.taps / 2;
    const __m128i zero = _mm_setzero_si128();
    for (int c = c0; c < c1; ++c) {
        const u8* p = px + Bpp * std::size_t(x.start[std::size_t(c)] - x.srcLo);
        const WeightPair* w = &job.xw[std::size_t(c) * std::size_t(pairs)];
        __m128i acc = zero;
        for (int k = 0; k < pairs; ++k, p += 2 * Bpp) {
            // Two neighbours' channels side by side, B0 B1 G0 G1 R0 R1 A0 A1, for one madd.
            __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
            v = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 2 * Bpp));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, w[k].v));
        }
        StoreLanes(out + 4 * std::size_t(c), acc);
    }
}

inline __m128i DivideSse2(__m128i n, __m128i half, __m128i m, __m128i shift)
{
    n = _mm_add_epi32(n, half);
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(n, m), shift);
    const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), m), shift);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// Two finished columns of means, or the last odd one.
inline void StoreTwo(__m128i lo, __m128i hi, __m128i alpha, u32* out, int c, int columns)
{
    __m128i px = _mm_packs_epi32(lo, hi);
    px = _mm_or_si128(_mm_packus_epi16(px, px), alpha);
    if (c + 2 <= columns)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), px);
    else
        out[c] = u32(_mm_cvtsi128_si32(px));
}

void VerticalSse2(const Job& job, const std::int16_t* const* rows, const WeightPair* w, u32 alphaOr, u32* out)
{
    const int pairs = job.y.taps / 2;
    const std::size_t lanes = RowLanes(job);
    const __m128i half = _mm_set1_epi32(int(job.div.half));
    const __m128i m = _mm_set1_epi32(int(u32(job.div.m)));
    const __m128i shift = _mm_cvtsi32_si128(job.div.shift);
    const __m128i alpha = _mm_set1_epi32(int(alphaOr));
    const bool unity = job.div.unity;
    const int columns = job.x.count;
    for (std::size_t k = 0; k < lanes; k += 8) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        for (int p = 0; p < pairs; ++p) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + k));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w[p].v));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w[p].v));
        }
        if (!unity) {
            lo = DivideSse2(lo, half, m, shift);
            hi = DivideSse2(hi, half, m, shift);
        }
        StoreTwo(lo, hi, alpha, out, int(k / 4), columns);
    }
}

// Totals beyond 32 bits, below 2^37, summed exactly in doubles. The mean is
// floor((n + half) * (1/t) + 2^-30): the product is within 2^-43 of (n + half) / t, which is either
// an integer or at least 1/t >= 2^-28 below the next one, so the small lift never crosses it.
void VerticalWide(const Job& job, const double* const* rows, const u32* w, u32 alphaOr, u32* out)
{
    int n = 0;
    __m128d wv[kMaxRingTaps];
    for (; n < job.y.taps && w[n]; ++n)
        wv[n] = _mm_set1_pd(double(w[n]));
    const u64 total = job.x.total * job.y.total;
    const __m128d half = _mm_set1_pd(double(total / 2));
    const __m128d inv = _mm_set1_pd(1.0 / double(total));
    const __m128d lift = _mm_set1_pd(1.0 / double(1 << 30));
    const __m128i alpha = _mm_set1_epi32(int(alphaOr));
    const std::size_t lanes = RowLanes(job);
    const int columns = job.x.count;
    for (std::size_t k = 0; k < lanes; k += 8) {
        __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (int t = 0; t < n; ++t)
            for (int q = 0; q < 4; ++q)
                acc[q] = _mm_add_pd(acc[q], _mm_mul_pd(_mm_loadu_pd(rows[t] + k + 2 * q), wv[t]));
        __m128i v[4];
        for (int q = 0; q < 4; ++q)
            v[q] = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_add_pd(acc[q], half), inv), lift));
        StoreTwo(_mm_unpacklo_epi64(v[0], v[1]), _mm_unpacklo_epi64(v[2], v[3]), alpha, out, int(k / 4), columns);
    }
}

// 32-bit sums times 16-bit weights; the products and their total stay below 2^32.
__attribute__((target("sse4.1"))) void VerticalSse41(const Job& job, const std::int32_t* const* rows, const u32* w,
                                                     u32 alphaOr, u32* out)
{
    int n = 0;
    __m128i wv[kMaxRingTaps];
    for (; n < job.y.taps && w[n]; ++n)
        wv[n] = _mm_set1_epi32(int(w[n]));
    const std::size_t lanes = RowLanes(job);
    const __m128i half = _mm_set1_epi32(int(job.div.half));
    const __m128i m = _mm_set1_epi32(int(u32(job.div.m)));
    const __m128i shift = _mm_cvtsi32_si128(job.div.shift);
    const __m128i alpha = _mm_set1_epi32(int(alphaOr));
    const bool unity = job.div.unity;
    const int columns = job.x.count;
    for (std::size_t k = 0; k < lanes; k += 8) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        for (int t = 0; t < n; ++t) {
            const std::int32_t* r = rows[t] + k;
            lo = _mm_add_epi32(lo, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)), wv[t]));
            hi = _mm_add_epi32(hi, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4)), wv[t]));
        }
        if (!unity) {
            lo = DivideSse2(lo, half, m, shift);
            hi = DivideSse2(hi, half, m, shift);
        }
        StoreTwo(lo, hi, alpha, out, int(k / 4), columns);
    }
}

// One 16-byte load feeds four taps: two shuffles lay out the channels of neighbours side by
// side (B0 B1 G0 G1 R0 R1 A0 A1) for madd, and 24-bit pixels get a zero fourth lane.
template <int Bpp, int Pairs, typename Out>
__attribute__((target("ssse3"))) void ReduceSsse3Fixed(const Job& job, const u8* px, int c0, int c1, Out* out)
{
    const __m128i first = Bpp == 3
        ? _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1)
        : _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m128i second = Bpp == 3
        ? _mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1)
        : _mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const int* start = job.x.start.data();
    const int lo = job.x.srcLo;
    const WeightPair* w = job.xw.data() + std::size_t(c0) * (Pairs > 0 ? Pairs : 1);
    const int pairs = Pairs > 0 ? Pairs : job.x.taps / 2;
    for (int c = c0; c < c1; ++c, w += pairs) {
        const u8* p = px + Bpp * std::ptrdiff_t(start[c] - lo);
        __m128i acc = _mm_setzero_si128();
        int k = 0;
        for (; k + 1 < pairs; k += 2, p += 4 * Bpp) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(v, first), w[k].v),
                                                   _mm_madd_epi16(_mm_shuffle_epi8(v, second), w[k + 1].v)));
        }
        if (k < pairs) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_shuffle_epi8(v, first), w[k].v));
        }
        StoreLanes(out + 4 * std::size_t(c), acc);
    }
}

// One 16-byte load feeds four taps: two shuffles lay out the channels of neighbours side by
// side (B0 B1 G0 G1 R0 R1 A0 A1) for madd, and 24-bit pixels get a zero fourth lane. Small tap
// counts get loops the compiler can unroll completely.
template <int Bpp, typename Out>
void ReduceSsse3(const Job& job, const u8* px, int c0, int c1, Out* out)
{
    switch (job.x.taps / 2) {
    case 1: ReduceSsse3Fixed<Bpp, 1>(job, px, c0, c1, out); break;
    case 2: ReduceSsse3Fixed<Bpp, 2>(job, px, c0, c1, out); break;
    case 3: ReduceSsse3Fixed<Bpp, 3>(job, px, c0, c1, out); break;
    case 4: ReduceSsse3Fixed<Bpp, 4>(job, px, c0, c1, out); break;
    default: ReduceSsse3Fixed<Bpp, 0>(job, px, c0, c1, out); break;
    }
}

// Bytes a column's vector loads reach past its first tap.
std::int64_t ReadExtent(const Job& job, int bpp)
{
    const int pairs = job.x.taps / 2;
    if (job.ssse3)
        return std::int64_t(4 * bpp) * ((pairs - 1) / 2) + 16;
    return std::int64_t(bpp) * (job.x.taps - 2) + 8;
}

template <typename Out>
void ReduceRowSimd(const Job& job, Scratch& sc, int sy, Out* out)
{
    const u8* px = SourcePixels(job, sc, sy);
    const int bpp = job.inPlaceBpp ? job.inPlaceBpp : 4;
    if (job.ssse3)
        (bpp == 3 ? ReduceSsse3<3, Out> : ReduceSsse3<4, Out>)(job, px, 0, job.simdColumns, out);
    else
        (bpp == 3 ? ReduceSse2<3, Out> : ReduceSse2<4, Out>)(job, px, 0, job.simdColumns, out);
    // The few columns at the row's end are summed without vector loads past the row.
    ReduceScalar<u32>(job, px, bpp, job.simdColumns, job.x.count, reinterpret_cast<u32*>(sc.means.data()));
    const u32* tail = sc.means.data();
    for (int c = job.simdColumns; c < job.x.count; ++c)
        for (int l = 0; l < 4; ++l)
            out[4 * std::size_t(c) + std::size_t(l)] = Out(tail[4 * std::size_t(c) + std::size_t(l)]);
    if (job.x.count & 1)
        std::memset(out + 4 * std::size_t(job.x.count), 0, 4 * sizeof(Out));
}

#endif

template <typename H>
void ReduceRow(const Job& job, Scratch& sc, int sy, H* out)
{
    const u8* px = SourcePixels(job, sc, sy);
    ReduceScalar<H>(job, px, job.inPlaceBpp ? job.inPlaceBpp : 4, 0, job.x.count, out);
}

u8 To5(u32 v) { return u8((v * 31 + 127) / 255); }
u8 To6(u32 v) { return u8((v * 63 + 127) / 255); }

void Pack(const Job& job, Scratch& sc, int r, const u32* means)
{
    Bitmap& t = *job.target;
    u8* row = t.Row(job.targetY0 + r);
    const int n = job.x.count;
    const int x0 = job.targetX0;
    switch (job.sink) {
    case Sink::Bgr24:
        for (int c = 0; c < n; ++c) {
            u8* p = row + 3 * std::size_t(x0 + c);
            p[0] = u8(means[c]);
            p[1] = u8(means[c] >> 8);
            p[2] = u8(means[c] >> 16);
        }
        break;
    case Sink::Rgb16: {
        const bool is565 = t.Is565();
        for (int c = 0; c < n; ++c) {
            const u32 v = means[c];
            const u32 b = To5(v & 0xFF);
            const u32 g = is565 ? To6((v >> 8) & 0xFF) : To5((v >> 8) & 0xFF);
            const u32 rr = To5((v >> 16) & 0xFF);
            const std::uint16_t out = std::uint16_t(is565 ? (rr << 11) | (g << 5) | b : (rr << 10) | (g << 5) | b);
            std::memcpy(row + 2 * std::size_t(x0 + c), &out, 2);
        }
        break;
    }
    case Sink::Indexed: {
        const int bpp = t.BitsPerPixel();
        const int perByte = 8 / bpp;
        const u32 mask = (1u << bpp) - 1;
        for (int c = 0; c < n; ++c) {
            const u32 index = sc.nearest->Lookup(means[c]);
            const int x = x0 + c;
            u8& byte = row[x / perByte];
            const int shift = 8 - bpp * (x % perByte + 1);
            byte = u8((byte & ~(mask << shift)) | (index << shift));
        }
        break;
    }
    case Sink::Surface:
    case Sink::Bgra32:
        break;
    }
}

u32* OutputRow(const Job& job, Scratch& sc, int r)
{
    if (job.sink == Sink::Surface || job.sink == Sink::Bgra32)
        return reinterpret_cast<u32*>(job.dstBits + job.dstPitch * r);
    return sc.means.data();
}

// Only 32-bit sources carry a fourth byte worth averaging; every other depth reads as opaque.
u32 AlphaOr(const Job& job)
{
    return job.sink == Sink::Surface || job.src->BitsPerPixel() != 32 ? 0xFF000000u : 0;
}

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

template <typename H, typename Vertical>
void RunSeparable(const Job& job, Scratch& sc, int r0, int r1, Vertical&& vertical)
{
    const Axis& y = job.y;
    const std::size_t lanes = RowLanes(job);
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
                if constexpr (std::is_same_v<H, std::int16_t> || std::is_same_v<H, std::int32_t> ||
                              std::is_same_v<H, double>) {
#if TANDREL_HALFTONE_SSE2
                    ReduceRowSimd<H>(job, sc, j, buf);
#endif
                } else {
                    ReduceRow<H>(job, sc, j, buf);
                }
                sc.ringTag[std::size_t(slot)] = j;
            }
            rp[t] = buf;
        }
        u32* out = OutputRow(job, sc, r);
        vertical(rp, r, out);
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
                ReduceRow<u64>(job, sc, j, h);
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

bool Accumulates(const Job& job) { return job.y.taps > kMaxRingTaps; }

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
    const u32 alpha = AlphaOr(job);
    const std::size_t taps = std::size_t(job.y.taps);
    switch (job.kernel) {
#if TANDREL_HALFTONE_SSE2
    case Kernel::Simd16: {
        const std::size_t pairs = taps / 2;
        RunSeparable<std::int16_t>(job, sc, r0, r1, [&](const std::int16_t* const* rows, int r, u32* out) {
            VerticalSse2(job, rows, &job.yw[std::size_t(r) * pairs], alpha, out);
        });
        break;
    }
    case Kernel::Simd32:
        RunSeparable<std::int32_t>(job, sc, r0, r1, [&](const std::int32_t* const* rows, int r, u32* out) {
            VerticalSse41(job, rows, &job.y.weight[std::size_t(r) * taps], alpha, out);
        });
        break;
    case Kernel::SimdWide:
        RunSeparable<double>(job, sc, r0, r1, [&](const double* const* rows, int r, u32* out) {
            VerticalWide(job, rows, &job.y.weight[std::size_t(r) * taps], alpha, out);
        });
        break;
#else
    case Kernel::Simd16:
    case Kernel::Simd32:
    case Kernel::SimdWide:
#endif
    case Kernel::Scalar32:
        RunSeparable<u32>(job, sc, r0, r1, [&](const u32* const* rows, int r, u32* out) {
            VerticalScalar<u32>(job, rows, &job.y.weight[std::size_t(r) * taps], alpha, out);
        });
        break;
    case Kernel::Scalar64:
        RunSeparable<u64>(job, sc, r0, r1, [&](const u64* const* rows, int r, u32* out) {
            VerticalScalar<u64>(job, rows, &job.y.weight[std::size_t(r) * taps], alpha, out);
        });
        break;
    }
}

void PrepareScratch(const Job& job, Scratch& sc)
{
    const std::size_t lanes = RowLanes(job);
    if (Accumulates(job)) {
        sc.ring.resize(2 * lanes * sizeof(u64));
    } else {
        const std::size_t hBytes = job.kernel == Kernel::Simd16 ? 2
            : job.kernel == Kernel::Scalar64 || job.kernel == Kernel::SimdWide ? 8 : 4;
        sc.ring.resize(std::size_t(job.y.taps) * lanes * hBytes);
        sc.ringTag.resize(std::size_t(job.y.taps));
    }
    sc.converted.assign(ConvertedPixels(job), 0);
    sc.means.resize(lanes + 4);
    if (job.sink == Sink::Indexed) {
        sc.nearest = std::make_unique<NearestCache>();
        sc.nearest->Reset(job.target->ColorTable(), job.target->ColorCount());
    }
}

std::atomic<int> g_threadLimit{0};

// Bands of destination rows go to idle pool threads; the caller takes bands too and only waits
// for bands already taken, so a busy pool can delay the stretch but never deadlock it.
void RunParallel(const Job& job, std::int64_t work)
{
    const int rows = job.y.count;
    int workers = 1;
    if (work >= (std::int64_t(1) << 18))
        workers = g_threadLimit.load() > 0 ? g_threadLimit.load() : std::clamp(QThread::idealThreadCount(), 1, 8);
    workers = std::min(workers, std::max(1, rows / 8));

    std::vector<Scratch> scratch;
    try {
        scratch.resize(std::size_t(workers));
        for (Scratch& sc : scratch)
            PrepareScratch(job, sc);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (workers == 1) {
        RunBand(job, scratch[0], 0, rows);
        return;
    }

    struct Shared {
        std::atomic<int> nextBand{0};
        std::atomic<int> nextScratch{0};
        std::atomic<int> left{0};
        std::mutex mutex;
        std::condition_variable done;
    };
    const int bands = std::min(rows / 4, workers * 4);
    auto shared = std::make_shared<Shared>();
    shared->left = bands;
    const Job* jp = &job;
    Scratch* sp = scratch.data();
    auto drain = [shared, jp, sp, bands, rows]() {
        int b = shared->nextBand.fetch_add(1);
        if (b >= bands)
            return;
        Scratch& sc = sp[shared->nextScratch.fetch_add(1)];
        for (; b < bands; b = shared->nextBand.fetch_add(1)) {
            RunBand(*jp, sc, int(std::int64_t(rows) * b / bands), int(std::int64_t(rows) * (b + 1) / bands));
            if (shared->left.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->done.notify_all();
            }
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    for (int i = 1; i < workers; ++i)
        if (!pool->tryStart(drain))
            break;
    drain();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->left.load() == 0; });
}

bool SourceInside(const Bitmap& src, const Rect& r)
{
    return !r.IsEmpty() && r.left >= 0 && r.top >= 0 && r.right <= src.Width() && r.bottom <= src.Height();
}

// Lays out both axes for the visible part of dst and picks the arithmetic.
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
    const bool simd = job.kernel == Kernel::Simd16 || job.kernel == Kernel::Simd32 || job.kernel == Kernel::SimdWide;
    if (simd && !(job.x.single && job.y.single)) {
        auto spread = [](const Axis& a, std::vector<WeightPair>& out) {
            const int pairs = a.taps / 2;
            out.resize(std::size_t(a.count) * std::size_t(pairs));
            for (int i = 0; i < a.count; ++i)
                for (int p = 0; p < pairs; ++p) {
                    const u32* w = &a.weight[std::size_t(i) * std::size_t(a.taps) + 2 * std::size_t(p)];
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
        while (c > 0 && std::int64_t(pb) * (job.x.start[std::size_t(c - 1)] - job.x.srcLo) + extent > avail)
            --c;
        job.simdColumns = c;
    }
#endif
    return true;
}

} // namespace

void SetHalftoneInstructions(HalftoneInstructions allowed)
{
    chosenIsa.store(allowed, std::memory_order_relaxed);
}

void SetHalftoneThreadLimit(int threads)
{
    g_threadLimit = std::max(0, threads);
}

void HalftoneStretch(const Bitmap& src, Rect srcRect, Surface32& surface, Rect dst)
{
    if (!SourceInside(src, srcRect) || dst.IsEmpty() || !surface.bits || surface.width <= 0 || surface.height <= 0)
        return;
    Rect visible;
    visible.left = std::max(dst.left, surface.originX);
    visible.top = std::max(dst.top, surface.originY);
    visible.right = int(std::min<std::int64_t>(dst.right, std::int64_t(surface.originX) + surface.width));
    visible.bottom = int(std::min<std::int64_t>(dst.bottom, std::int64_t(surface.originY) + surface.height));
    if (visible.IsEmpty())
        return;
    try {
        Job job;
        if (!PlanJob(src, srcRect, dst, visible, job))
            return;
        job.sink = Sink::Surface;
        job.dstBits = surface.bits + surface.pitch * (visible.top - surface.originY) +
            4 * std::ptrdiff_t(visible.left - surface.originX);
        job.dstPitch = surface.pitch;
        RunParallel(job, std::int64_t(job.x.srcHi - job.x.srcLo) * (job.y.srcHi - job.y.srcLo) +
                             std::int64_t(visible.Width()) * visible.Height());
    } catch (const std::bad_alloc&) {
    }
}

void HalftoneStretch(const Bitmap& src, Rect srcRect, Bitmap& target, Rect dst)
{
    if (!SourceInside(src, srcRect) || dst.IsEmpty())
        return;
    Rect visible;
    visible.left = std::max(dst.left, 0);
    visible.top = std::max(dst.top, 0);
    visible.right = std::min(dst.right, target.Width());
    visible.bottom = std::min(dst.bottom, target.Height());
    if (visible.IsEmpty())
        return;
    try {
        Job job;
        if (!PlanJob(src, srcRect, dst, visible, job))
            return;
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
        RunParallel(job, std::int64_t(job.x.srcHi - job.x.srcLo) * (job.y.srcHi - job.y.srcLo) +
                             std::int64_t(visible.Width()) * visible.Height());
    } catch (const std::bad_alloc&) {
    }
}

} // namespace gfx

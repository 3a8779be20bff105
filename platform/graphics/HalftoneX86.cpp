#include "platform/graphics/HalftoneInternal.h"

#if TANDREL_HALFTONE_SSE2

#include <immintrin.h>
#include <smmintrin.h>
#include <tmmintrin.h>

#include <cstring>

namespace gfx::halftone {

namespace {

// The pack saturates at 32767, but Simd16 is chosen only when 255 * x.total stays within that, so
// no sum is clipped.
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
    // The conversion takes only the low two integers, so the upper pair is shifted down for the
    // second store.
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
            // Shifting by one widened pixel puts the second neighbour's channels opposite the
            // first's. With 3-byte pixels the fourth lane takes in blue bytes of later pixels, so
            // just the first three lanes hold colour sums.
            v = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 2 * Bpp));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, w[k].v));
        }
        StoreLanes(out + 4 * std::size_t(c), acc);
    }
}

inline __m128i DivideSse2(__m128i n, __m128i half, __m128i m, __m128i shift)
{
    // The 32-bit multiply reads only the even lanes, so the odd ones are moved down, divided and
    // moved back. n plus half and m must each fit in 32 unsigned bits, which PlanJob checks before
    // picking a 32-bit kernel; quotients are at most 255, so the two halves merge without overlap.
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
    // Storing two pixels would write past the row when the column count is odd, so the last column
    // then goes out alone.
    if (c + 2 <= columns)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), px);
    else
        out[c] = u32(_mm_cvtsi128_si32(px));
}

// How both 32-bit vertical kernels end each pair of columns: the divider held in registers,
// then the store.
struct Finish32 {
    Finish32(const Job& job, u32 alphaOr)
        : half(_mm_set1_epi32(int(job.div.half))), m(_mm_set1_epi32(int(u32(job.div.m)))),
          shift(_mm_cvtsi32_si128(job.div.shift)), alpha(_mm_set1_epi32(int(alphaOr))),
          unity(job.div.unity), columns(job.x.count)
    {
    }
    void operator()(__m128i lo, __m128i hi, u32* out, std::size_t k) const
    {
        // With a total of 1 the sums are already the means.
        if (!unity) {
            lo = DivideSse2(lo, half, m, shift);
            hi = DivideSse2(hi, half, m, shift);
        }
        StoreTwo(lo, hi, alpha, out, int(k / 4), columns);
    }
    const __m128i half, m, shift, alpha;
    const bool unity;
    const int columns;
};

// 32-bit sums times 16-bit weights; the products and their total stay below 2^32.
__attribute__((target("sse4.1"))) void VerticalSse41(const Job& job, const std::int32_t* const* rows, const u32* w,
                                                     u32 alphaOr, u32* out)
{
    int n = 0;
    __m128i wv[kMaxRingTaps];
    // Stopping at the first zero weight leaves out the padding taps.
    for (; n < job.y.taps && w[n]; ++n)
        wv[n] = _mm_set1_epi32(int(w[n]));
    const std::size_t lanes = RowLanes(job);
    const Finish32 finish(job, alphaOr);
    for (std::size_t k = 0; k < lanes; k += 8) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        for (int t = 0; t < n; ++t) {
            const std::int32_t* r = rows[t] + k;
            lo = _mm_add_epi32(lo, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r)), wv[t]));
            hi = _mm_add_epi32(hi, _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 4)), wv[t]));
        }
        finish(lo, hi, out, k);
    }
}

// One 16-byte load feeds four taps: two shuffles lay out the channels of neighbours side by
// side (B0 B1 G0 G1 R0 R1 A0 A1) for madd, and 24-bit pixels get a zero fourth lane.
template <int Bpp, int Pairs, typename Out>
__attribute__((target("ssse3"))) void ReduceSsse3Fixed(const Job& job, const u8* px, int c0, int c1, Out* out)
{
    // An index of -1 writes a zero byte, so the shuffle also widens each channel to 16 bits.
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
        // An odd last pair still loads 16 bytes although it uses two pixels; ReadExtent counts the
        // whole load.
        if (k < pairs) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_shuffle_epi8(v, first), w[k].v));
        }
        StoreLanes(out + 4 * std::size_t(c), acc);
    }
}

// Small tap counts get loops the compiler can unroll completely.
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
    ReduceColumns(job, px, bpp, job.simdColumns, job.x.count, sc.means.data());
    // The scalar tail sums pass through sc.means, which is free here: RunSeparable reduces the
    // rows it needs before the vertical pass writes a row of means, and packs that row before
    // reducing again. Casting to Out loses nothing, as PlanJob has bounded the sums for the lane
    // type.
    const u32* tail = sc.means.data();
    for (int c = job.simdColumns; c < job.x.count; ++c)
        for (int l = 0; l < 4; ++l)
            out[4 * std::size_t(c) + std::size_t(l)] = Out(tail[4 * std::size_t(c) + std::size_t(l)]);
    // The vertical kernels read two columns at once, so an odd count gets a zero partner column.
    if (job.x.count & 1)
        std::memset(out + 4 * std::size_t(job.x.count), 0, 4 * sizeof(Out));
}

// Rows summed down together: sixteen keep the hardware's read streams few enough to follow.
constexpr int kGroupRows = 16;

// Adds (or, for the first group, stores) the weighted sums of up to sixteen rows down each of
// `bytes` byte columns. Bytes widen to 16 bits and two rows go through each madd, so with weights
// up to 32767 each pair's sum stays below 2^31 and the caller keeps the totals below 2^31.
template <bool Add>
__attribute__((target("avx2"))) void SumGroup(const u8* const* rows, const u32* w, int pairs, std::size_t bytes,
                                              u32* sums)
{
    __m256i wp[kGroupRows / 2];
    for (int p = 0; p < pairs; ++p)
        wp[p] = _mm256_set1_epi32(int(w[2 * p] | (w[2 * p + 1] << 16)));
    std::size_t o = 0;
    for (; o + 32 <= bytes; o += 32) {
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        for (int p = 0; p < pairs; ++p) {
            const u8* ra = rows[2 * p] + o;
            const u8* rb = rows[2 * p + 1] + o;
            __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ra)));
            __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rb)));
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), wp[p]));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), wp[p]));
            x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ra + 16)));
            y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + 16)));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), wp[p]));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), wp[p]));
        }
        // The unpacks work within 128-bit halves: a0 holds bytes 0-3 and 8-11, a1 4-7 and 12-15.
        __m256i s0 = _mm256_permute2x128_si256(a0, a1, 0x20);
        __m256i s1 = _mm256_permute2x128_si256(a0, a1, 0x31);
        __m256i s2 = _mm256_permute2x128_si256(a2, a3, 0x20);
        __m256i s3 = _mm256_permute2x128_si256(a2, a3, 0x31);
        __m256i* d = reinterpret_cast<__m256i*>(sums + o);
        if constexpr (Add) {
            s0 = _mm256_add_epi32(s0, _mm256_loadu_si256(d));
            s1 = _mm256_add_epi32(s1, _mm256_loadu_si256(d + 1));
            s2 = _mm256_add_epi32(s2, _mm256_loadu_si256(d + 2));
            s3 = _mm256_add_epi32(s3, _mm256_loadu_si256(d + 3));
        }
        _mm256_storeu_si256(d, s0);
        _mm256_storeu_si256(d + 1, s1);
        _mm256_storeu_si256(d + 2, s2);
        _mm256_storeu_si256(d + 3, s3);
    }
    // The row's last bytes, where a vector load would pass its end.
    for (; o < bytes; ++o) {
        u32 sum = Add ? sums[o] : 0;
        for (int p = 0; p < pairs; ++p)
            sum += w[2 * p] * rows[2 * p][o] + w[2 * p + 1] * rows[2 * p + 1][o];
        sums[o] = sum;
    }
}

// One destination row across the column sums: each column's taps times its weights, four
// channels in doubles (exact: the sums stay below 255 * 2^32), then the rounded mean. Up to a
// total of 2^28 that is one product and a small lift; past it a division, which is exact for
// any total below 2^32: the mean is at most 255 and lies 1 / total or more from any integer
// it is not, far beyond a double's rounding. Totals that large come only with few destination
// pixels for the source read, so the division costs nothing that shows.
template <bool Divide>
__attribute__((target("avx2,fma"))) void AcrossAvx2(const Job& job, const u32* sums, const double* wx, u32 alphaOr,
                                                   u32* out)
{
    const Axis& x = job.x;
    const int bpp = job.inPlaceBpp;
    const int taps = x.taps;
    const u64 total = x.total * job.y.total;
    // As in the vertical pass over doubles: floor((n + half) / t) from one product and a small lift.
    const __m256d half = _mm256_set1_pd(double(total / 2));
    const __m256d whole = _mm256_set1_pd(double(total));
    const __m256d inv = _mm256_set1_pd(1.0 / double(total));
    const __m256d lift = _mm256_set1_pd(1.0 / double(1 << 30));
    for (int c = 0; c < x.count; ++c) {
        const u32* s = sums + std::size_t(bpp) * std::size_t(x.start[std::size_t(c)] - x.srcLo);
        const double* w = wx + std::size_t(c) * std::size_t(taps);
        // Two sums, so that each multiply-add waits for the one before it only every other tap;
        // taps come in pairs, and integers below 2^53 add exactly in any order.
        __m256d even = _mm256_setzero_pd(), odd = even;
        for (int t = 0; t < taps; t += 2, s += 2 * bpp) {
            even = _mm256_fmadd_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
                                   _mm256_broadcast_sd(w + t), even);
            odd = _mm256_fmadd_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + bpp))),
                                  _mm256_broadcast_sd(w + t + 1), odd);
        }
        const __m256d acc = _mm256_add_pd(_mm256_add_pd(even, odd), half);
        __m128i q = _mm256_cvttpd_epi32(Divide ? _mm256_div_pd(acc, whole)
                                               : _mm256_add_pd(_mm256_mul_pd(acc, inv), lift));
        q = _mm_packus_epi32(q, q);
        out[c] = u32(_mm_cvtsi128_si32(_mm_packus_epi16(q, q))) | alphaOr;
    }
}

std::size_t SumLanes(const Job& job)
{
    // A column's four-lane loads reach up to a tap and a lane past its last source pixel.
    const std::size_t lanes = std::size_t(job.x.srcHi - job.x.srcLo) * std::size_t(job.inPlaceBpp) +
        std::size_t(job.inPlaceBpp) * (std::size_t(job.x.taps) + 1) + 4;
    return (lanes + 7) & ~std::size_t(7);
}

} // namespace

bool SuitsColumnSums(const Job& job)
{
    if (!job.inPlaceBpp || job.x.single || job.y.taps < 4 || job.y.maxWeight > 32767)
        return false;
    // Column sums below 2^31 convert to doubles as signed lanes; the mean is exact for totals
    // below 2^32 (AcrossAvx2).
    if (255 * job.y.total >= (u64(1) << 31) || job.x.total * job.y.total >= (u64(1) << 32))
        return false;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

std::size_t ColumnSumBytes(const Job& job)
{
    return SumLanes(job) * sizeof(u32) + std::size_t(job.x.count) * std::size_t(job.x.taps) * sizeof(double);
}

__attribute__((target("avx2,fma"))) void RunColumnSums(const Job& job, Scratch& sc, int r0, int r1)
{
    const Axis& x = job.x;
    const Axis& y = job.y;
    const int bpp = job.inPlaceBpp;
    const std::size_t bytes = std::size_t(x.srcHi - x.srcLo) * std::size_t(bpp);
    const std::size_t lanes = SumLanes(job);
    u32* sums = reinterpret_cast<u32*>(sc.ring.data());
    double* wx = reinterpret_cast<double*>(sc.ring.data() + lanes * sizeof(u32));
    // The lanes past the row are only ever multiplied by zero weights, but are read.
    std::fill(sums + bytes, sums + lanes, 0);
    for (std::size_t i = 0; i < std::size_t(x.count) * std::size_t(x.taps); ++i)
        wx[i] = double(x.weight[i]);
    const u32 alpha = AlphaOr(job);
    const bool divide = x.total * y.total >= (u64(1) << 28);
    const std::size_t from = std::size_t(bpp) * std::size_t(x.srcLo);
    for (int r = r0; r < r1; ++r) {
        const u32* w = &y.weight[std::size_t(r) * std::size_t(y.taps)];
        int n = 0;
        while (n < y.taps && w[n])
            ++n;
        const int j0 = y.start[std::size_t(r)];
        for (int g = 0; g < n; g += kGroupRows) {
            const int m = std::min(kGroupRows, n - g);
            const u8* rows[kGroupRows];
            u32 gw[kGroupRows];
            for (int i = 0; i < m; ++i) {
                rows[i] = job.src->Row(j0 + g + i) + from;
                gw[i] = w[g + i];
            }
            if (m & 1) {
                rows[m] = rows[m - 1];
                gw[m] = 0;
            }
            if (g == 0)
                SumGroup<false>(rows, gw, (m + 1) / 2, bytes, sums);
            else
                SumGroup<true>(rows, gw, (m + 1) / 2, bytes, sums);
        }
        u32* out = OutputRow(job, sc, r);
        if (divide)
            AcrossAvx2<true>(job, sums, wx, alpha, out);
        else
            AcrossAvx2<false>(job, sums, wx, alpha, out);
        if (out == sc.means.data())
            Pack(job, sc, r, out);
    }
}

// Bytes from a column's first pixel to the end of its last load, which must match the loops above.
// Six taps of 3-byte pixels are three pairs: SSSE3 loads 16 bytes at 0 and 12 and ends at 28,
// while SSE2 loads 8 bytes at 0, 6 and 12 and ends at 20.
std::int64_t ReadExtent(const Job& job, int bpp)
{
    const int pairs = job.x.taps / 2;
    if (job.ssse3)
        return std::int64_t(4 * bpp) * ((pairs - 1) / 2) + 16;
    return std::int64_t(bpp) * (job.x.taps - 2) + 8;
}

void ReduceRow(const Job& job, Scratch& sc, int sy, std::int16_t* out) { ReduceRowSimd(job, sc, sy, out); }
void ReduceRow(const Job& job, Scratch& sc, int sy, std::int32_t* out) { ReduceRowSimd(job, sc, sy, out); }
void ReduceRow(const Job& job, Scratch& sc, int sy, double* out) { ReduceRowSimd(job, sc, sy, out); }

// 16-bit sums, two rows to a madd.
void VerticalPass(const Job& job, const std::int16_t* const* rows, int r, u32 alphaOr, u32* out)
{
    const int pairs = job.y.taps / 2;
    const WeightPair* w = &job.yw[std::size_t(r) * std::size_t(pairs)];
    const std::size_t lanes = RowLanes(job);
    const Finish32 finish(job, alphaOr);
    for (std::size_t k = 0; k < lanes; k += 8) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        // Padding taps are multiplied too, by zero; RunSeparable points such a row at the one
        // before it, so the loads stay valid.
        for (int p = 0; p < pairs; ++p) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + k));
            // Interleaving puts a lane's values from both rows next to each other, so one madd
            // yields that lane's weighted sum. Totals may pass 2^31, and the unsigned multiply in
            // DivideSse2 still reads them right.
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w[p].v));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w[p].v));
        }
        finish(lo, hi, out, k);
    }
}

void VerticalPass(const Job& job, const std::int32_t* const* rows, int r, u32 alphaOr, u32* out)
{
    VerticalSse41(job, rows, &job.y.weight[std::size_t(r) * std::size_t(job.y.taps)], alphaOr, out);
}

// Totals beyond 32 bits, below 2^37, summed exactly in doubles. The mean is
// floor((n + half) * (1/t) + 2^-30): the product is within 2^-43 of (n + half) / t, which is either
// an integer or at least 1/t >= 2^-28 below the next one, so the small lift never crosses it.
void VerticalPass(const Job& job, const double* const* rows, int r, u32 alphaOr, u32* out)
{
    const u32* w = &job.y.weight[std::size_t(r) * std::size_t(job.y.taps)];
    int n = 0;
    __m128d wv[kMaxRingTaps];
    for (; n < job.y.taps && w[n]; ++n)
        wv[n] = _mm_set1_pd(double(w[n]));
    const u64 total = job.x.total * job.y.total;
    const __m128d half = _mm_set1_pd(double(total / 2));
    const __m128d inv = _mm_set1_pd(1.0 / double(total));
    // Truncation needs this: a quotient of exactly 7 could otherwise come out a hair below it and
    // become 6.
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
        // Each conversion leaves two integers in the low half of v[q], so the halves are joined
        // into whole columns below.
        for (int q = 0; q < 4; ++q)
            v[q] = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_add_pd(acc[q], half), inv), lift));
        StoreTwo(_mm_unpacklo_epi64(v[0], v[1]), _mm_unpacklo_epi64(v[2], v[3]), alpha, out, int(k / 4), columns);
    }
}

} // namespace gfx::halftone

#endif

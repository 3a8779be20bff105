/*
 * Compares the area two bitmaps have in common byte by byte, stores the absolute differences in a
 * new 24-bit bitmap and stretches them so that the largest becomes 255. ComputeDifference makes
 * two passes through RunBands: the first converts rows where needed, takes their differences and
 * fills one Tally per band, the second scales the bytes in place. The second needs the largest
 * difference of the whole picture, so it starts only after the tallies are merged. The vector
 * paths handle whole blocks, and the portable loops finish the rest with the same arithmetic
 * results.
 */
#include "platform/graphics/Difference.h"

#include "platform/graphics/Bands.h"

#include "platform/pixels/RowReader.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#define TANDREL_DIFFERENCE_X86 1
#endif

namespace gfx {

namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// 0 means no limit is set, and DefaultThreads then goes by the processor.
std::atomic<int> g_threadLimit{0};
std::atomic<DifferenceInstructions> g_allowed{DifferenceInstructions::Best};

enum class Isa { Portable, Sse2, Avx2 };

Isa ChosenIsa()
{
#if TANDREL_DIFFERENCE_X86
    switch (g_allowed.load(std::memory_order_relaxed)) {
    case DifferenceInstructions::Portable: return Isa::Portable;
    case DifferenceInstructions::Sse2: return Isa::Sse2;
    case DifferenceInstructions::Best: break;
    }
    // Asked once and kept. The AVX2 choice also leads to functions built for popcnt and ssse3, so
    // all three must be present. SSE2 needs no test, because this branch is compiled only when the
    // whole build may use it.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("ssse3");
    return avx2 ? Isa::Avx2 : Isa::Sse2;
#else
    return Isa::Portable;
#endif
}

// What one band of rows found.
struct Tally {
    // Counts pixels, while squares adds up single bytes; the mean therefore divides by three times
    // the pixel count.
    u64 differing = 0;
    u64 squares = 0;
    int largest = 0;
};

// Pixels [first, n) of two B, G, R rows: out takes every byte's absolute difference.
void DiffPixelsPortable(const u8* a, const u8* b, u8* out, int first, int n, Tally& t)
{
    u64 squares = 0;
    u64 differing = 0;
    int largest = t.largest;
    // The index is a size_t because three bytes per pixel can exceed an int before the pixel count
    // does.
    for (std::size_t i = 3 * std::size_t(first), end = 3 * std::size_t(n); i < end; i += 3) {
        const int d0 = std::abs(int(a[i]) - int(b[i]));
        const int d1 = std::abs(int(a[i + 1]) - int(b[i + 1]));
        const int d2 = std::abs(int(a[i + 2]) - int(b[i + 2]));
        out[i] = u8(d0);
        out[i + 1] = u8(d1);
        out[i + 2] = u8(d2);
        squares += u64(d0 * d0 + d1 * d1 + d2 * d2);
        // The OR is non-zero as soon as one channel differs, so a pixel counts once however many
        // of its channels do.
        differing += (d0 | d1 | d2) != 0;
        largest = std::max({largest, d0, d1, d2});
    }
    t.squares += squares;
    t.differing += differing;
    t.largest = largest;
}

#if TANDREL_DIFFERENCE_X86
// Bit 3i of the result is set when any of bits 3i, 3i + 1, 3i + 2 of the byte mask is: one bit
// for each 3-byte pixel of 16 pixels.
inline u64 PixelBits48(u64 byteMask)
{
    // The constant keeps bits 0, 3, 6 up to 45. If only byte 4 differs, the shift by 1 brings its
    // bit to position 3, the place of pixel 1, and the other two copies are masked away.
    return (byteMask | (byteMask >> 1) | (byteMask >> 2)) & 0x249249249249ull;
}

inline int Popcount(u64 v)
{
    return __builtin_popcountll(v);
}

// Every 32-bit lane adds at most 12 squares of 255 a chunk, so 4096 chunks stay below 2^32.
constexpr int kChunksPerFlush = 4096;

// A chunk is 48 bytes, the smallest run that is both whole 16-byte registers and whole 3-byte
// pixels, so no pixel straddles two chunks. Returns the pixels done; the caller must finish the
// rest of the row.
int Sse2Chunks(const u8* a, const u8* b, u8* out, int chunks, Tally& t)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i most = zero;
    u64 squares = 0;
    u64 differing = 0;
    for (int done = 0; done < chunks;) {
        const int run = std::min(chunks - done, kChunksPerFlush);
        __m128i acc = zero;
        for (int c = 0; c < run; ++c, a += 48, b += 48, out += 48) {
            u64 mask = 0;
            for (int k = 0; k < 3; ++k) {
                const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * k));
                const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * k));
                // Saturating subtraction gives 0 in one direction and the distance in the other:
                // for 10 and 250 it is 0 and 240, and the OR yields 240.
                const __m128i d = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), d);
                most = _mm_max_epu8(most, d);
                const __m128i lo = _mm_unpacklo_epi8(d, zero);
                const __m128i hi = _mm_unpackhi_epi8(d, zero);
                // madd squares 16-bit values and adds neighbours in pairs, so lo and hi each bring
                // two squares to a 32-bit lane: four per register, twelve per chunk.
                acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
                // The comparison marks equal bytes, hence the complement. The mask drops the upper
                // bits that the complement sets in the int, which would otherwise spill into the
                // next register's place.
                mask |= u64(~_mm_movemask_epi8(_mm_cmpeq_epi8(d, zero)) & 0xFFFF) << (16 * k);
            }
            differing += u64(Popcount(PixelBits48(mask)));
        }
        alignas(16) u32 lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), acc);
        // The lanes must be read as unsigned: 4096 * 12 * 65025 = 3,196,108,800 is below 2^32 but
        // above the signed limit.
        squares += u64(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        done += run;
    }
    alignas(16) u8 bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), most);
    t.largest = std::max(t.largest, int(*std::max_element(bytes, bytes + 16)));
    t.squares += squares;
    t.differing += differing;
    return chunks * 16;
}

// The attribute lets this function use AVX2 in a build that does not require it, so it may run
// only after ChosenIsa has returned Avx2.
__attribute__((target("avx2,popcnt"))) int Avx2Chunks(const u8* a, const u8* b, u8* out, int chunks, Tally& t)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i most = zero;
    u64 squares = 0;
    u64 differing = 0;
    for (int done = 0; done < chunks;) {
        const int run = std::min(chunks - done, kChunksPerFlush);
        __m256i acc = zero;
        for (int c = 0; c < run; ++c, a += 96, b += 96, out += 96) {
            u32 mask[3];
            for (int k = 0; k < 3; ++k) {
                const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 32 * k));
                const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 32 * k));
                const __m256i d = _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), d);
                most = _mm256_max_epu8(most, d);
                const __m256i lo = _mm256_unpacklo_epi8(d, zero);
                const __m256i hi = _mm256_unpackhi_epi8(d, zero);
                // Eight lanes share 96 bytes, again twelve squares each, so the same flush limit
                // holds.
                acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi)));
                mask[k] = ~u32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(d, zero)));
            }
            // 96 mask bits, split into two runs of 16 whole pixels.
            const u64 first = mask[0] | (u64(mask[1] & 0xFFFF) << 32);
            // mask[1] covers bytes 32 to 63, and pixel 16 starts at byte 48, so its low half ends
            // the first run and its high half begins the second.
            const u64 second = (mask[1] >> 16) | (u64(mask[2]) << 16);
            differing += u64(__builtin_popcountll(PixelBits48(first)) + __builtin_popcountll(PixelBits48(second)));
        }
        alignas(32) u32 lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
        for (u32 lane : lanes)
            squares += lane;
        done += run;
    }
    alignas(32) u8 bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), most);
    t.largest = std::max(t.largest, int(*std::max_element(bytes, bytes + 32)));
    t.squares += squares;
    t.differing += differing;
    return chunks * 32;
}
#endif

// n pixels of two B, G, R rows.
void DiffRow(Isa isa, const u8* a, const u8* b, u8* out, int n, Tally& t)
{
    // Each stage goes on where the last one stopped. With AVX2 a row of 119 pixels is split into
    // 96, then 16 by SSE2, then 7 one at a time.
    int done = 0;
#if TANDREL_DIFFERENCE_X86
    if (isa == Isa::Avx2)
        done = Avx2Chunks(a, b, out, n / 32, t);
    if (isa != Isa::Portable) {
        const std::size_t at = 3 * std::size_t(done);
        done += Sse2Chunks(a + at, b + at, out + at, (n - done) / 16, t);
    }
#else
    (void)isa;
#endif
    DiffPixelsPortable(a, b, out, done, n, t);
}

#if TANDREL_DIFFERENCE_X86
// B, G, R, X pixels to B, G, R; returns how many were done. Each store writes 4 bytes past its
// 12, which the next one covers, so only the last needs room after the row.
__attribute__((target("ssse3"))) int PackBgrSsse3(const u8* src, int n, u8* out)
{
    // Takes the first three bytes of each 4-byte pixel; the -1 entries write zeros into the four
    // bytes that the next store covers.
    const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * std::size_t(i)),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * std::size_t(i))), pick));
    return i;
}
#endif

void PackBgr(Isa isa, const u8* src, int n, u8* out)
{
    int i = 0;
#if TANDREL_DIFFERENCE_X86
    // Shares the Avx2 choice because ssse3 was tested together with it; the Sse2 choice uses the
    // plain loop.
    if (isa == Isa::Avx2)
        i = PackBgrSsse3(src, n, out);
#else
    (void)isa;
#endif
    for (; i < n; ++i) {
        out[3 * std::size_t(i)] = src[4 * std::size_t(i)];
        out[3 * std::size_t(i) + 1] = src[4 * std::size_t(i) + 1];
        out[3 * std::size_t(i) + 2] = src[4 * std::size_t(i) + 2];
    }
}

// A thread's room for rows that must be converted before they are compared.
struct RowBuffers {
    std::vector<u8> bgr[2];
    // One is enough for both pictures, since a row is packed into bgr before the next is read. The
    // bgr rows are needed in pairs, as both are compared at once.
    std::vector<u32> bgra;
};

// The first n pixels of row y as B, G, R bytes: 24-bit rows as they are stored, the rest
// converted into bgr.
const u8* BgrRow(Isa isa, const Bitmap& bmp, int y, int n, std::vector<u8>& bgr, std::vector<u32>& bgra)
{
    // The pointer returned leads either into the bitmap or into bgr, where the next row converted
    // into the same buffer overwrites it.
    switch (bmp.BitsPerPixel()) {
    case 24: return bmp.Row(y);
    case 32: PackBgr(isa, bmp.Row(y), n, bgr.data()); break;
    default:
        ReadRowBgra(bmp, y, 0, n, bgra.data());
        PackBgr(isa, reinterpret_cast<const u8*>(bgra.data()), n, bgr.data());
        break;
    }
    return bgr.data();
}

// round(d * 255 / largest), halves up, for every d up to largest, which is floor(n / largest)
// of n = 255 d + largest / 2 (an odd largest never meets a half). n stays below 2^16, so the
// division is a 16-bit multiply-high and shift, the magic number being checked on every d
// that can occur rather than proved for all n.
struct Scaler {
    enum class Kind { None, Negate, Multiply, Table } kind = Kind::None;
    u16 add = 0;
    u16 magic = 0;
    int shift = 0;
    // Filled for each kind except None, since ScaleBytes finishes the leftover bytes from it even
    // when the vectors multiply.
    u8 table[256] = {};
};

Scaler MakeScaler(int largest)
{
    Scaler sc;
    // At 0 there is nothing to stretch and the division below would fail; at 255 the bytes already
    // span the full range.
    if (largest == 0 || largest == 255)
        return sc;
    for (int d = 0; d <= largest; ++d)
        sc.table[d] = u8((510 * d + largest) / (2 * largest));
    // Largest 1 leaves only 0 and 1, and 0 - 1 is 255 in a byte.
    if (largest == 1) {
        sc.kind = Scaler::Kind::Negate;
        return sc;
    }
    // Repeats the vector arithmetic on each possible difference. Both n and magic stay below 2^16,
    // so their product fits in 32 bits.
    auto fits = [&](u32 add, u32 magic, int shift) {
        for (int d = 0; d <= largest; ++d) {
            const u32 n = 255 * u32(d) + add;
            if (n > 0xFFFF || ((n * magic) >> 16 >> shift) != sc.table[d])
                return false;
        }
        return true;
    };
    // Tries multipliers near 2^(16 + shift) / largest, smallest shift first. For largest 51 the
    // base is 1285 and the first candidate, 1283 with add 25 and shift 0, already fits: difference
    // 51 gives 13030 * 1283 >> 16 = 255.
    for (int shift = 0; shift <= 16; ++shift) {
        const u32 base = u32((u64(1) << (16 + shift)) / u64(largest));
        for (u32 magic = base > 2 ? base - 2 : 1; magic <= base + 2 && magic <= 0xFFFF; ++magic)
            for (u32 bias = 0; bias <= 2; ++bias)
                if (fits(u32(largest / 2) + bias, magic, shift)) {
                    sc.kind = Scaler::Kind::Multiply;
                    sc.add = u16(largest / 2 + bias);
                    sc.magic = u16(magic);
                    sc.shift = shift;
                    return sc;
                }
    }
    sc.kind = Scaler::Kind::Table;
    return sc;
}

#if TANDREL_DIFFERENCE_X86
// Scales whole blocks of 16 bytes in place and returns how many bytes it did.
std::size_t ScaleSse2(const Scaler& sc, u8* p, std::size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i k255 = _mm_set1_epi16(255);
    const __m128i add = _mm_set1_epi16(short(sc.add));
    const __m128i magic = _mm_set1_epi16(short(sc.magic));
    const __m128i shift = _mm_cvtsi32_si128(sc.shift);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(p + i);
        const __m128i v = _mm_loadu_si128(at);
        if (sc.kind == Scaler::Kind::Negate) {
            _mm_storeu_si128(at, _mm_sub_epi8(zero, v));
            continue;
        }
        // 255 * v + add stays within 16 bits only for differences up to the largest the scaler was
        // made for, as MakeScaler checked.
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), k255), add);
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), k255), add);
        lo = _mm_srl_epi16(_mm_mulhi_epu16(lo, magic), shift);
        hi = _mm_srl_epi16(_mm_mulhi_epu16(hi, magic), shift);
        _mm_storeu_si128(at, _mm_packus_epi16(lo, hi));
    }
    return i;
}

__attribute__((target("avx2"))) std::size_t ScaleAvx2(const Scaler& sc, u8* p, std::size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i k255 = _mm256_set1_epi16(255);
    const __m256i add = _mm256_set1_epi16(short(sc.add));
    const __m256i magic = _mm256_set1_epi16(short(sc.magic));
    const __m128i shift = _mm_cvtsi32_si128(sc.shift);
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i* at = reinterpret_cast<__m256i*>(p + i);
        const __m256i v = _mm256_loadu_si256(at);
        if (sc.kind == Scaler::Kind::Negate) {
            _mm256_storeu_si256(at, _mm256_sub_epi8(zero, v));
            continue;
        }
        // Unpacking and packing both work within 128-bit halves, so the bytes come back in order.
        __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), k255), add);
        __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), k255), add);
        lo = _mm256_srl_epi16(_mm256_mulhi_epu16(lo, magic), shift);
        hi = _mm256_srl_epi16(_mm256_mulhi_epu16(hi, magic), shift);
        _mm256_storeu_si256(at, _mm256_packus_epi16(lo, hi));
    }
    return i;
}
#endif

// Scales n bytes of raw differences in place.
void ScaleBytes(Isa isa, const Scaler& sc, u8* p, std::size_t n)
{
    std::size_t i = 0;
#if TANDREL_DIFFERENCE_X86
    // A Table scaler has a magic of 0, which would turn the bytes to zero in the vector code, so
    // it goes straight to the lookup loop.
    if (sc.kind != Scaler::Kind::Table) {
        if (isa == Isa::Avx2)
            i = ScaleAvx2(sc, p, n);
        if (isa != Isa::Portable)
            i += ScaleSse2(sc, p + i, n - i);
    }
#else
    (void)isa;
#endif
    for (; i < n; ++i)
        p[i] = sc.table[p[i]];
}

int DefaultThreads()
{
    const int limit = g_threadLimit.load();
    // A limit that was set replaces the automatic count altogether, even above 8.
    return limit > 0 ? limit : std::clamp(QThread::idealThreadCount(), 1, 8);
}

// Below this many pixels waking the pool costs more than it saves.
constexpr u64 kParallelPixels = u64(1) << 18;

} // namespace

DifferenceResult ComputeDifference(const Bitmap& first, const Bitmap& second)
{
    DifferenceResult result;
    DifferenceStats& st = result.stats;
    st.firstWidth = first.Width();
    st.firstHeight = first.Height();
    st.secondWidth = second.Width();
    st.secondHeight = second.Height();
    st.width = std::min(first.Width(), second.Width());
    st.height = std::min(first.Height(), second.Height());
    st.pixels = u64(std::max(0, st.width)) * u64(std::max(0, st.height));

    BitmapHandle out = Bitmap::Create(st.width, st.height, 24, &result.refusal);
    // The result then has no bitmap but still carries the sizes and the reason for the refusal.
    if (!out)
        return result;
    const int w = st.width;
    const int h = st.height;
    const Isa isa = ChosenIsa();
    // Leaves at least eight rows to a thread: a picture of 100000 x 20 gets at most 20 / 8 = 2
    // workers.
    const int workers = st.pixels >= kParallelPixels ? std::min(DefaultThreads(), std::max(1, h / 8)) : 1;
    // Four bands per worker let a thread that finishes early take over more of the rest.
    const int bands = workers == 1 ? 1 : std::min(h, workers * 4);

    std::vector<RowBuffers> buffers;
    std::vector<Tally> tallies;
    try {
        // All memory is taken before the bands start, because work passed to RunBands must not
        // throw.
        buffers.resize(std::size_t(workers));
        // The packing stores reach 4 bytes past a row.
        for (RowBuffers& rb : buffers) {
            for (int i = 0; i < 2; ++i)
                if ((i == 0 ? first : second).BitsPerPixel() != 24)
                    rb.bgr[i].resize(3 * std::size_t(w) + 16);
            if (first.BitsPerPixel() < 24 || second.BitsPerPixel() < 24)
                rb.bgra.resize(std::size_t(w));
        }
        tallies.resize(std::size_t(bands));
    } catch (const std::bad_alloc&) {
        result.refusal = BitmapRefusal::NoMemory;
        return result;
    }

    Bitmap& target = *out;
    // Needs no lock: a slot's buffers belong to one thread, and each band has its own tally and
    // its own rows of the target.
    RunBands(bands, workers, [&](int slot, int band) {
        RowBuffers& rb = buffers[std::size_t(slot)];
        Tally& t = tallies[std::size_t(band)];
        // Neighbouring bands share an edge, so each row is done once: 20 rows in 8 bands split at
        // 0, 2, 5, 7, 10, 12, 15, 17 and 20. The product is taken in 64 bits so it cannot
        // overflow.
        const int y0 = int(std::int64_t(h) * band / bands);
        const int y1 = int(std::int64_t(h) * (band + 1) / bands);
        for (int y = y0; y < y1; ++y) {
            const u8* a = BgrRow(isa, first, y, w, rb.bgr[0], rb.bgra);
            const u8* b = BgrRow(isa, second, y, w, rb.bgr[1], rb.bgra);
            DiffRow(isa, a, b, target.Row(y), w, t);
        }
    });
    for (const Tally& t : tallies) {
        st.differing += t.differing;
        st.squaredSum += t.squares;
        st.largest = std::max(st.largest, t.largest);
    }

    // Without a difference the mean square error would be 0 and the ratio infinite, so scale and
    // psnr keep their initial values.
    if (st.largest > 0) {
        st.scale = 255.0 / st.largest;
        const double mse = double(st.squaredSum) / (3.0 * double(st.pixels));
        st.psnr = 10.0 * std::log10(255.0 * 255.0 / mse);
    }
    const Scaler sc = MakeScaler(st.largest);
    if (sc.kind != Scaler::Kind::None) {
        // The row padding is zero and scales to zero, so the whole block goes in even slices.
        u8* bytes = target.Data();
        const std::size_t total = target.ByteSize();
        const int slices = workers == 1 ? 1 : workers * 4;
        RunBands(slices, workers, [&](int, int slice) {
            auto edge = [&](int s) {
                // Inner edges are rounded down to a multiple of 64, so slices before the last are
                // whole vector blocks; the last ends exactly at total. With 1,000,000 bytes in 8
                // slices the first edge is 124992 instead of 125000.
                return s == slices ? total : (total * std::size_t(s) / std::size_t(slices)) & ~std::size_t(63);
            };
            const std::size_t lo = edge(slice);
            const std::size_t hi = edge(slice + 1);
            ScaleBytes(isa, sc, bytes + lo, hi - lo);
        });
    }
    result.bitmap = std::move(out);
    return result;
}

void SetDifferenceInstructions(DifferenceInstructions allowed)
{
    // ComputeDifference reads the choice once, before its bands start, so a change affects later
    // calls and not one already under way.
    g_allowed.store(allowed, std::memory_order_relaxed);
}

void SetDifferenceThreadLimit(int threads)
{
    // A negative number counts as 0 and lifts the limit.
    g_threadLimit = std::max(0, threads);
}

} // namespace gfx

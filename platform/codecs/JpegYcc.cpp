#include "platform/codecs/JpegYcc.h"

#include "platform/pixels/Orientation.h"

#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <new>

#include <immintrin.h>

namespace codecs {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;

// libjpeg's colour constants: 16 fraction bits, rounded as it rounds them.
constexpr int Fix(double v) { return int(v * 65536 + 0.5); }
constexpr int kCrToR = Fix(1.40200);
constexpr int kCbToB = Fix(1.77200);
constexpr int kCrToG = -Fix(0.71414);
constexpr int kCbToG = -Fix(0.34414);
constexpr int kHalf = 1 << 15;

// A band of about this many bytes of planes stays in the caches between the read and its job.
constexpr std::size_t kBandBytes = std::size_t(1) << 20;
// A band to be turned gives each target row a run of this many pixels or more, which the turn
// writes out as whole cache lines, and up to kTurnedRows while the band's pixels stay within
// kTurnedBytes.
constexpr int kMinTurnedRows = 64;
constexpr int kTurnedRows = 256;
constexpr std::size_t kTurnedBytes = std::size_t(4) << 20;

// Fuzzing builds trace every comparison; in these per-pixel loops that is all their time and
// tells the fuzzer nothing it can steer by.
#if defined(__clang__)
#define PIXEL_LOOP __attribute__((no_sanitize("coverage")))
#else
#define PIXEL_LOOP
#endif

inline u8 Clamp(int v) { return u8(v < 0 ? 0 : v > 255 ? 255 : v); }

PIXEL_LOOP void ConvertScalar(const u8* y, const u8* cb, const u8* cr, int from, int to, u8* bgr)
{
    for (int x = from; x < to; ++x) {
        const int b = cb[x] - 128, r = cr[x] - 128;
        u8* p = bgr + std::size_t(x) * 3;
        p[0] = Clamp(y[x] + ((kCbToB * b + kHalf) >> 16));
        p[1] = Clamp(y[x] + ((kCbToG * b + kHalf + kCrToG * r) >> 16));
        p[2] = Clamp(y[x] + ((kCrToR * r + kHalf) >> 16));
    }
}

// The same sums in 16-bit lanes, sixteen pixels a step. Each constant over 32767 is split into
// a multiple of 65536, taken whole, and a 16-bit rest, so the shifts floor exactly as above:
// (k x + 32768) >> 16 is ((mulhi(2x, k) + 1) >> 1) for a 16-bit k.
constexpr int kCrToRRest = kCrToR - 65536;     // R: x + rest
constexpr int kCbToBRest = kCbToB - 2 * 65536; // B: 2x + rest
constexpr int kCrToGRest = kCrToG + 65536;     // G: -xr + (cb and cr rests + half) >> 16
static_assert(kCrToRRest > -32768 && kCrToRRest < 32768 && kCbToBRest > -32768 && kCbToBRest < 32768
              && kCrToGRest > -32768 && kCrToGRest < 32768);

// Where the bytes of sixteen B, G and R samples go in 48 bytes of B, G, R triples: for the
// k'th 16 bytes out, channel c's pshufb mask.
struct Interleave {
    alignas(16) std::int8_t mask[3][3][16];
    constexpr Interleave() : mask{}
    {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                for (int p = 0; p < 16; ++p) {
                    const int at = 16 * k + p;
                    mask[k][c][p] = std::int8_t(at % 3 == c ? at / 3 : -128);
                }
    }
};
constexpr Interleave kInterleave;

__attribute__((target("avx2"))) inline __m256i Load16(const u8* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) inline __m256i Round16(__m256i x2, int k)
{
    const __m256i one = _mm256_set1_epi16(1);
    return _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(x2, _mm256_set1_epi16(short(k))), one), 1);
}

// Sixteen 16-bit values as bytes, saturated.
__attribute__((target("avx2"))) inline __m128i Bytes(__m256i v)
{
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08));
}

PIXEL_LOOP __attribute__((target("avx2"))) int ConvertAvx2(const u8* y, const u8* cb, const u8* cr, int width,
                                                          u8* bgr)
{
    const __m256i centre = _mm256_set1_epi16(128);
    // Cb's and Cr's green factors side by side, for madd over (cb, cr) pairs.
    const __m256i gPair =
        _mm256_set1_epi32(int(std::uint32_t(std::uint16_t(kCbToG)) | std::uint32_t(kCrToGRest) << 16));
    const __m256i half = _mm256_set1_epi32(kHalf);
    __m128i m[3][3];
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            m[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(kInterleave.mask[k][c]));
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i l = Load16(y + x);
        const __m256i b = _mm256_sub_epi16(Load16(cb + x), centre);
        const __m256i r = _mm256_sub_epi16(Load16(cr + x), centre);
        const __m256i b2 = _mm256_add_epi16(b, b), r2 = _mm256_add_epi16(r, r);
        const __m256i vr = _mm256_add_epi16(_mm256_add_epi16(l, r), Round16(r2, kCrToRRest));
        const __m256i vb = _mm256_add_epi16(_mm256_add_epi16(l, b2), Round16(b2, kCbToBRest));
        const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(b, r), gPair);
        const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(b, r), gPair);
        const __m256i g = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, half), 16),
                                             _mm256_srai_epi32(_mm256_add_epi32(hi, half), 16));
        const __m256i vg = _mm256_add_epi16(_mm256_sub_epi16(l, r), g);
        const __m128i ch[3] = {Bytes(vb), Bytes(vg), Bytes(vr)};
        u8* out = bgr + std::size_t(x) * 3;
        for (int k = 0; k < 3; ++k) {
            const __m128i bg = _mm_or_si128(_mm_shuffle_epi8(ch[0], m[k][0]), _mm_shuffle_epi8(ch[1], m[k][1]));
            const __m128i v = _mm_or_si128(bg, _mm_shuffle_epi8(ch[2], m[k][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), v);
        }
    }
    return x;
}

const bool kHasAvx2 = __builtin_cpu_supports("avx2");

// Doubles a chroma row's width with libjpeg's triangle filter: each output sample is 3/4 of its
// nearer input and 1/4 of the next nearer, the edge samples their own neighbours. With vertical
// halving the inputs are column sums 3 * near + far and the rounding is libjpeg's for h2v2; else
// the samples themselves with its rounding for h2v1. Each pair goes out as one 16-bit store.
template <int Shift, int EvenBias, int OddBias, typename T>
PIXEL_LOOP __attribute__((always_inline)) inline u16 Pair(const T* s, int i, int left, int right)
{
    const int t = 3 * s[i];
    return u16(((t + s[left] + EvenBias) >> Shift) | ((t + s[right] + OddBias) >> Shift) << 8);
}

template <int Shift, int EvenBias, int OddBias, typename T>
PIXEL_LOOP __attribute__((always_inline)) inline void Widen(const T* s, int n, u16* out)
{
    out[0] = Pair<Shift, EvenBias, OddBias>(s, 0, 0, 1);
    for (int i = 1; i < n - 1; ++i)
        out[i] = Pair<Shift, EvenBias, OddBias>(s, i, i - 1, i + 1);
    out[n - 1] = Pair<Shift, EvenBias, OddBias>(s, n - 1, n - 2, n - 1);
}

// Inlined into both callers below, so that each is vectorised for its own instructions.
PIXEL_LOOP __attribute__((always_inline)) inline void WidenBoth(const u8* near, const u8* far, int n, bool vertical,
                                                               u16* sums, u16* out)
{
    if (vertical) {
        for (int i = 0; i < n; ++i)
            sums[i] = u16(3 * near[i] + far[i]);
        Widen<4, 8, 7>(sums, n, out);
    } else {
        Widen<2, 1, 2>(near, n, out);
    }
}

PIXEL_LOOP void WidenRows(const u8* near, const u8* far, int n, bool vertical, u16* sums, u16* out)
{
    WidenBoth(near, far, n, vertical, sums, out);
}

PIXEL_LOOP __attribute__((target("avx2"))) void WidenRowsAvx2(const u8* near, const u8* far, int n, bool vertical,
                                                              u16* sums, u16* out)
{
    WidenBoth(near, far, n, vertical, sums, out);
}

} // namespace

void YccRowToBgr(const YccLayout& l, const u8* luma, const u8* const chroma[2][2], u8* bgr, u16* sums, u16* wide[2])
{
    const u8* planes[2];
    for (int c = 0; c < 2; ++c) {
        if (!l.hShift) {
            planes[c] = chroma[c][0];
            continue;
        }
        (kHasAvx2 ? WidenRowsAvx2 : WidenRows)(chroma[c][0], chroma[c][1], l.chromaWidth, l.vShift != 0, sums, wide[c]);
        planes[c] = reinterpret_cast<const u8*>(wide[c]);
    }
    const int done = kHasAvx2 ? ConvertAvx2(luma, planes[0], planes[1], l.width, bgr) : 0;
    ConvertScalar(luma, planes[0], planes[1], done, l.width, bgr);
}

YccBands::~YccBands()
{
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return inFlight_ == 0; });
}

bool YccBands::Start(const YccLayout& layout, gfx::Bitmap& bitmap)
{
    l_ = layout;
    bitmap_ = &bitmap;
    // libjpeg widens chroma rows of two samples or fewer by repeating them instead.
    if (l_.chromaWidth < 3 || l_.mcuRows <= 0 || l_.mcuRows > 16)
        return false;
    const bool turned = gfx::TurnsUpright(l_.orientation);
    const std::size_t rowBytes = std::size_t(l_.lumaStride) + (std::size_t(2 * l_.chromaStride) >> l_.vShift);
    const std::size_t pixelRow = std::size_t(l_.width) * 3;
    if (turned) {
        const int rows = int(std::clamp<std::size_t>(kTurnedBytes / pixelRow, kMinTurnedRows, kTurnedRows));
        bandRows_ = rows / kMinTurnedRows * kMinTurnedRows;
    } else {
        bandRows_ = int(std::clamp<std::size_t>(kBandBytes / (rowBytes * std::size_t(l_.mcuRows)), 1, 64)) * l_.mcuRows;
    }
    bandChromaRows_ = bandRows_ >> l_.vShift;
    bands_ = (l_.height + bandRows_ - 1) / bandRows_;
    limit_ = l_.height;
    done_.reset(new (std::nothrow) std::atomic<bool>[std::size_t(bands_)]);
    if (!done_)
        return false;
    for (int b = 0; b < bands_; ++b)
        done_[std::size_t(b)].store(false, std::memory_order_relaxed);
    for (Slot& s : slots_) {
        s.luma.reset(new (std::nothrow) u8[std::size_t(bandRows_) * std::size_t(l_.lumaStride)]);
        for (int c = 0; c < 2; ++c) {
            s.chroma[c].reset(new (std::nothrow) u8[std::size_t(bandChromaRows_ + 2) * std::size_t(l_.chromaStride)]);
            s.wide[c].reset(new (std::nothrow) u16[std::size_t(l_.chromaWidth)]);
            if (!s.chroma[c] || !s.wide[c])
                return false;
        }
        s.sums.reset(new (std::nothrow) u16[std::size_t(l_.chromaWidth)]);
        if (!s.luma || !s.sums)
            return false;
        if (turned) {
            s.turned.reset(new (std::nothrow) u8[std::size_t(bandRows_) * pixelRow]);
            s.turnedRows.reset(new (std::nothrow) u8*[std::size_t(bandRows_)]);
            if (!s.turned || !s.turnedRows)
                return false;
            for (int i = 0; i < bandRows_; ++i)
                s.turnedRows[std::size_t(i)] = s.turned.get() + std::size_t(i) * pixelRow;
        }
        s.planes[0] = s.lumaRows;
        s.planes[1] = s.chromaRows[0];
        s.planes[2] = s.chromaRows[1];
    }
    return true;
}

u8* YccBands::ChromaRow(Slot& s, int c, int row) const
{
    return s.chroma[c].get() + std::size_t(row + 1) * std::size_t(l_.chromaStride);
}

u8*** YccBands::NextPlanes()
{
    Slot& s = SlotOf(current_);
    if (rowsInBand_ == 0) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            freed_.wait(lock, [&] { return !s.busy; });
        }
        if (current_ > 0) {
            Slot& previous = SlotOf(current_ - 1);
            for (int c = 0; c < 2; ++c)
                std::memcpy(ChromaRow(s, c, -1), ChromaRow(previous, c, bandChromaRows_ - 1),
                            std::size_t(l_.chromaStride));
        }
    }
    const int chromaFirst = rowsInBand_ >> l_.vShift;
    for (int i = 0; i < l_.mcuRows; ++i)
        s.lumaRows[i] = s.luma.get() + std::size_t(rowsInBand_ + i) * std::size_t(l_.lumaStride);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (l_.mcuRows >> l_.vShift); ++i)
            s.chromaRows[c][i] = ChromaRow(s, c, chromaFirst + i);
    return s.planes;
}

void YccBands::PlanesRead()
{
    if (rowsInBand_ == 0 && current_ > 0) {
        Slot& s = SlotOf(current_);
        Slot& previous = SlotOf(current_ - 1);
        for (int c = 0; c < 2; ++c)
            std::memcpy(ChromaRow(previous, c, bandChromaRows_), ChromaRow(s, c, 0), std::size_t(l_.chromaStride));
        Dispatch(current_ - 1);
    }
    rowsInBand_ += l_.mcuRows;
    if (rowsInBand_ == bandRows_) {
        ++current_;
        rowsInBand_ = 0;
    }
}

int YccBands::RowsDone()
{
    while (nextUndone_ < bands_ && done_[std::size_t(nextUndone_)].load(std::memory_order_acquire))
        ++nextUndone_;
    return std::min(nextUndone_ * bandRows_, limit_);
}

void YccBands::Finish(int rows)
{
    limit_ = std::clamp(rows, 0, l_.height);
    // The band being read, or the last one filled, has no follower to send it off.
    const int last = rowsInBand_ > 0 ? current_ : current_ - 1;
    if (last >= 0)
        Dispatch(last);
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return inFlight_ == 0; });
}

void YccBands::Dispatch(int band)
{
    Slot& s = SlotOf(band);
    const int rows = std::min(bandRows_, limit_ - band * bandRows_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s.busy = true;
        ++inFlight_;
    }
    auto job = [this, &s, band, rows] {
        Convert(s, band, rows);
        done_[std::size_t(band)].store(true, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mutex_);
        s.busy = false;
        --inFlight_;
        freed_.notify_all();
    };
    try {
        if (QThreadPool::globalInstance()->tryStart(job))
            return;
    } catch (const std::bad_alloc&) {
        // No job to be had: the decoding thread converts the band itself.
    }
    job();
}

void YccBands::Convert(Slot& s, int band, int rows)
{
    const int first = band * bandRows_;
    const int firstChroma = first >> l_.vShift;
    for (int i = 0; i < rows; ++i) {
        const int y = first + i;
        const int near = y >> l_.vShift;
        // The next nearer chroma row lies above for an even row and below for an odd one; at the
        // image's edges the row is its own neighbour.
        int far = near;
        if (l_.vShift) {
            far = (y & 1) ? near + 1 : near - 1;
            if (far < 0 || far >= l_.chromaHeight)
                far = near;
        }
        const u8* chroma[2][2];
        for (int c = 0; c < 2; ++c) {
            chroma[c][0] = ChromaRow(s, c, near - firstChroma);
            chroma[c][1] = ChromaRow(s, c, far - firstChroma);
        }
        u16* wide[2] = {s.wide[0].get(), s.wide[1].get()};
        YccRowToBgr(l_, s.luma.get() + std::size_t(i) * std::size_t(l_.lumaStride), chroma,
                    s.turned ? s.turnedRows[std::size_t(i)] : bitmap_->Row(y), s.sums.get(), wide);
    }
    // Bands write apart: each source row goes to its own columns or row of the bitmap.
    if (s.turned && rows > 0)
        gfx::PlaceUpright(s.turnedRows.get(), first, rows, l_.width, l_.height, l_.orientation, *bitmap_);
}

} // namespace codecs

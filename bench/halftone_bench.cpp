// The whole-image view of very large images: how fast the halftone stretch reads its source,
// in GB/s on all its threads and on one, against plain reads of a buffer larger than the caches
// on as many threads. A strongly reducing stretch reads every source byte once, so that read is
// its bound.
#include "bench/BenchUtil.h"
#include "platform/graphics/Halftone.h"

#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bytes summed with the widest byte adds the processor has, so that the sum costs less than the read.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::uint64_t SumAvx2(const std::uint8_t* p, std::size_t n)
{
    __m256i a = _mm256_setzero_si256(), b = a;
    const __m256i zero = _mm256_setzero_si256();
    // Only whole blocks of 64 bytes are read: n = 130 would sum 128. ReadMs passes multiples of
    // 64, so nothing is dropped here.
    for (std::size_t i = 0; i + 64 <= n; i += 64) {
        // Against zero, the sum of absolute differences adds each group of 8 bytes into a 64-bit
        // lane, at most 8 * 255 = 2040 a step, so the lanes cannot overflow on a buffer of this
        // size.
        a = _mm256_add_epi64(a, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), zero));
        b = _mm256_add_epi64(b, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), zero));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(a, b));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#endif

// The processor is asked at run time: SumAvx2 is compiled for AVX2 whatever the build's target,
// and its instructions would fault on a processor without it.
std::uint64_t Sum(const std::uint8_t* p, std::size_t n)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        return SumAvx2(p, n);
#endif
    std::uint64_t s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

// Takes the sums so that the compiler cannot drop the reads as unused; atomic because the threads
// add to it at the same time.
std::atomic<std::uint64_t> g_sink{0};

// Every byte of the buffer read once, split over `threads` threads.
double ReadMs(const std::vector<std::uint8_t>& buf, int threads)
{
    return bench::MedianMs([&] {
        std::vector<std::thread> pool;
        // The division binds before the mask, which rounds each part down to 64 bytes. For 1 GiB
        // on 6 threads, 178956970 becomes 178956928 and the last 256 bytes stay unread; on 1 or 8
        // threads nothing is left over.
        const std::size_t part = buf.size() / std::size_t(threads) & ~std::size_t(63);
        // t is captured by value, as it changes while the threads start; the references stay valid
        // because the threads are joined before the lambda returns.
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] { g_sink += Sum(buf.data() + part * std::size_t(t), part); });
        for (std::thread& th : pool)
            th.join();
    }, 9, 2);
}

struct Case {
    const char* name;
    int srcW, srcH, dstW, dstH;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int threads = std::min(QThread::idealThreadCount(), 8);
    std::vector<std::uint8_t> buf(std::size_t(1) << 30);
    for (std::size_t i = 0; i < buf.size(); i += 4096)
        buf[i] = std::uint8_t(i >> 12);
    // Decimal gigabytes, 1.074 here, as in the stretch's rate below, so that the shares compare
    // like with like: a 100 ms read gives 10.7 GB/s.
    const double gb = double(buf.size()) / 1e9;
    const double readAll = gb / (ReadMs(buf, threads) / 1e3);
    const double readOne = gb / (ReadMs(buf, 1) / 1e3);
    buf = {};
    std::printf("Memory read (1 GiB, sum of bytes): %.1f GB/s on %d threads, %.1f GB/s on one\n", readAll, threads,
                readOne);
    std::printf("Whole-image halftone stretch to a 32-bit view, median of 15; GB/s of source read, and its share of the read above\n");
    std::printf("%-34s %9s %9s %7s %9s %9s %7s\n", "case", "ms", "GB/s", "share", "1T ms", "1T GB/s", "share");
    const Case cases[] = {{"100 MP fitted, 11547x8660 > 1440x1080", 11547, 8660, 1440, 1080},
                          {"192 MP fitted, 16000x12000 > 1440x1080", 16000, 12000, 1440, 1080},
                          {"100 MP at 10%, 10000x10000 > 1000x1000", 10000, 10000, 1000, 1000},
                          {"100 MP at 3%, 10000x10000 > 300x300", 10000, 10000, 300, 300}};
    bool met = true;
    for (const Case& c : cases) {
        gfx::BitmapHandle src = gfx::Bitmap::Create(c.srcW, c.srcH, 24);
        if (!src) {
            std::fprintf(stderr, "no memory for a %dx%d bitmap\n", c.srcW, c.srcH);
            return 1;
        }
        // A fixed seed gives the same noise on every run. The top byte is taken below; the low
        // bits of such a generator repeat after short periods.
        std::uint32_t seed = 12345;
        for (int y = 0; y < c.srcH; ++y) {
            std::uint8_t* row = src->Row(y);
            for (int x = 0; x < 3 * c.srcW; ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = std::uint8_t(seed >> 24);
            }
        }
        std::vector<std::uint32_t> out(std::size_t(c.dstW) * std::size_t(c.dstH));
        gfx::Surface32 surface;
        surface.bits = reinterpret_cast<std::uint8_t*>(out.data());
        surface.pitch = std::ptrdiff_t(c.dstW) * 4;
        surface.width = c.dstW;
        surface.height = c.dstH;
        bool drew = true;
        // The stretch stands before && drew, so it is carried out even after a failure, and a
        // single failure is remembered.
        auto stretch = [&] {
            drew = gfx::HalftoneStretch(*src, gfx::Rect{0, 0, c.srcW, c.srcH}, surface, gfx::Rect{0, 0, c.dstW, c.dstH}) && drew;
        };
        gfx::SetHalftoneThreadLimit(0);
        const double all = bench::MedianMs(stretch);
        gfx::SetHalftoneThreadLimit(1);
        const double one = bench::MedianMs(stretch, 9, 1);
        gfx::SetHalftoneThreadLimit(0);
        if (!drew) {
            std::fprintf(stderr, "the stretch ran out of memory\n");
            return 1;
        }
        // In GB despite the name, with any row padding counted: 12000 rows of 48000 bytes are
        // 0.576, which in 30 ms make 19.2 GB/s.
        const double bytes = double(src->Stride()) * c.srcH / 1e9;
        const double allRate = bytes / (all / 1e3), oneRate = bytes / (one / 1e3);
        std::printf("%-34s %9.2f %9.1f %6.0f%% %9.2f %9.1f %6.0f%%\n", c.name, all, allRate, 100 * allRate / readAll,
                    one, oneRate, 100 * oneRate / readOne);
        // Each case has to pass both tests. With plain reads of 40 and 12 GB/s, the stretch needs
        // 28 on all threads and 5.4 on one.
        met = met && allRate >= 0.7 * readAll && oneRate >= 0.45 * readOne;
    }
    std::printf("goal: at least 70%% of the read on all threads and 45%% on one: %s\n", met ? "met" : "NOT met");
    return 0;
}

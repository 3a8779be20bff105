#pragma once

#include <atomic>
#include <cstddef>

// Present only where a sanitizer's allocator runs the program.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc)(const volatile void*, std::size_t),
                                                         void (*free)(const volatile void*)) __attribute__((weak));

namespace test {

// The largest block handed out by malloc, calloc or new while one of these lives: a refusal
// that should come before the image's memory can show that none of it was asked for. The
// sanitizers' allocator reports every block; in a build without them Known() is false.
class LargestAllocation {
public:
    LargestAllocation()
    {
        Installed();
        largest_.store(0);
        watching_.store(true);
    }
    ~LargestAllocation() { watching_.store(false); }
    LargestAllocation(const LargestAllocation&) = delete;
    LargestAllocation& operator=(const LargestAllocation&) = delete;

    static bool Known() { return Installed(); }
    std::size_t Bytes() const { return largest_.load(); }

private:
    // The hooks cannot be taken out again, so they are put in once and told when to look.
    static bool Installed()
    {
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        return installed;
    }
    static void OnMalloc(const volatile void*, std::size_t bytes)
    {
        if (!watching_.load(std::memory_order_relaxed))
            return;
        std::size_t seen = largest_.load(std::memory_order_relaxed);
        while (bytes > seen && !largest_.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
        }
    }
    static void OnFree(const volatile void*) {}

    static inline std::atomic<std::size_t> largest_{0};
    static inline std::atomic<bool> watching_{false};
};

} // namespace test

#include "platform/pixels/Bands.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace gfx {

void RunBands(int bands, int workers, const std::function<void(int slot, int band)>& work)
{
    workers = std::max(1, std::min(workers, bands));
    if (workers == 1) {
        for (int b = 0; b < bands; ++b)
            work(0, b);
        return;
    }
    struct Shared {
        std::atomic<int> nextBand{0};
        std::atomic<int> nextSlot{0};
        std::atomic<int> left{0};
        std::mutex mutex;
        std::condition_variable done;
    };
    auto shared = std::make_shared<Shared>();
    shared->left = bands;
    // A pool thread may start after the caller has returned; it then finds no band left and
    // never reaches work.
    const auto* wp = &work;
    auto drain = [shared, wp, bands]() {
        int b = shared->nextBand.fetch_add(1);
        if (b >= bands)
            return;
        // At most `workers` threads get this far, so the slots never run out.
        const int slot = shared->nextSlot.fetch_add(1);
        for (; b < bands; b = shared->nextBand.fetch_add(1)) {
            (*wp)(slot, b);
            if (shared->left.fetch_sub(1) == 1) {
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->done.notify_all();
            }
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    try {
        for (int i = 1; i < workers; ++i)
            if (!pool->tryStart(drain))
                break;
    } catch (const std::bad_alloc&) {
        // The caller takes the bands of a helper that could not be started.
    }
    drain();
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait(lock, [&] { return shared->left.load() == 0; });
}

} // namespace gfx

/*
 * Links a running decode to whoever watches it, and limits the memory that concurrent decodes take
 * together. The monitor is a per-thread pointer that MonitorScope sets and restores, and the
 * Decode functions forward to it. The budget is shared by all threads behind one mutex:
 * MemoryReservation::Take adds to it or waits, and Release gives the bytes back and wakes the
 * waiters.
 */
#include "platform/codecs/DecodeMonitor.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace codecs {

namespace {

thread_local DecodeMonitor* t_monitor = nullptr;

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    std::uint64_t inFlight = 0;
    std::uint64_t limit = 0;  // 0: what the system says is available
};

Budget& TheBudget()
{
    static Budget budget;
    return budget;
}

// MemAvailable, which counts the memory in-flight decodes have already filled as taken.
std::uint64_t AvailableBytes()
{
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    // When the figure cannot be read, the largest value is returned, so the decode goes ahead
    // instead of being refused.
    if (!f)
        return ~std::uint64_t(0);
    unsigned long long kib = 0;
    char line[128];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(f);
    return found ? std::uint64_t(kib) * 1024 : ~std::uint64_t(0);
}

std::string Megabytes(std::uint64_t bytes)
{
    // Rounds up, so that one byte shows as 1 MB and not 0 MB.
    return std::to_string((bytes + (std::uint64_t(1) << 20) - 1) >> 20) + " MB";
}

} // namespace

MonitorScope::MonitorScope(DecodeMonitor* monitor) : previous_(t_monitor)
{
    t_monitor = monitor;
}

MonitorScope::~MonitorScope()
{
    // Restoring the earlier pointer lets scopes nest, provided they end on the same thread in
    // reverse order.
    t_monitor = previous_;
}

Status DecodeStarted(const gfx::Bitmap& bitmap, bool rowsInOrder)
{
    return t_monitor ? t_monitor->Started(bitmap, rowsInOrder) : Status::Ok();
}

bool DecodeRowsDone(int rows, int total)
{
    if (!t_monitor)
        return true;
    t_monitor->Progress(total > 0 ? double(rows) / total : 1.0, rows);
    return !t_monitor->Cancelled();
}

bool DecodeProgress(double fraction)
{
    if (!t_monitor)
        return true;
    t_monitor->Progress(fraction, 0);
    return !t_monitor->Cancelled();
}

bool DecodeCancelled()
{
    return t_monitor && t_monitor->Cancelled();
}

Status Cancelled()
{
    return Status::Fail(StatusCode::Cancelled, "the decode was stopped");
}

bool IsCancelled(const Status& status)
{
    return status.code() == StatusCode::Cancelled;
}

void SetDecodeMemoryLimit(std::uint64_t bytes)
{
    Budget& b = TheBudget();
    {
        std::lock_guard lock(b.mutex);
        b.limit = bytes;
    }
    b.freed.notify_all();
}

Status MemoryReservation::Take(std::uint64_t bytes, const std::atomic<bool>& cancelled, MemoryReservation& out)
{
    // Must come before the lock, because Release takes the same non-recursive mutex. It also keeps
    // the caller's old bytes from counting against the new request.
    out.Release();
    Budget& b = TheBudget();
    std::unique_lock lock(b.mutex);
    for (;;) {
        if (cancelled.load())
            return Cancelled();
        // The system's figure already leaves out what the decodes in flight have filled; counting
        // their whole bitmaps as well errs on the side of waiting.
        const std::uint64_t limit = b.limit ? b.limit : AvailableBytes();
        if (b.inFlight + bytes <= limit)
            break;
        // With nothing in flight, waiting cannot free any room. Under a limit of 100 MB with 60 in
        // flight, a request for 50 waits and then fits, while one for 120 waits for the 60 to go
        // and is then refused.
        if (b.inFlight == 0)
            return Status::Fail(StatusCode::NoMemory, "the image needs " + Megabytes(bytes) + " of memory, and " +
                                                          Megabytes(limit) + " is available");
        // Woken when a decode ends; the timeout looks at the system's figure and the cancel again.
        b.freed.wait_for(lock, std::chrono::milliseconds(20));
    }
    b.inFlight += bytes;
    out.bytes_ = bytes;
    return Status::Ok();
}

MemoryReservation::~MemoryReservation()
{
    Release();
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept : bytes_(other.bytes_)
{
    other.bytes_ = 0;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept
{
    // Without this test a self-move would release the reservation while its bitmap is still in
    // use.
    if (this != &other) {
        Release();
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

void MemoryReservation::Release()
{
    if (!bytes_)
        return;
    Budget& b = TheBudget();
    {
        std::lock_guard lock(b.mutex);
        b.inFlight -= bytes_;
        // Zeroing the count makes a second Release, or the destructor after one, do nothing.
        bytes_ = 0;
    }
    // Waiters ask for different amounts, so all are woken and each checks whether it fits now.
    b.freed.notify_all();
}

} // namespace codecs

#pragma once

#include "platform/codecs/Status.h"
#include "platform/pixels/Bitmap.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace codecs {

// Someone waiting for a decode on another thread: told when the bitmap exists and as rows
// are finished, and asked whether to go on. Decoders reach it through the functions below,
// which do nothing when no one watches the decode on this thread.
class DecodeMonitor {
public:
    virtual ~DecodeMonitor() = default;
    // The decoder has made the bitmap it fills, before writing any pixel. A failure (the memory
    // budget refusing it, a cancel while waiting for room) ends the decode with that status.
    // rowsInOrder: rows are finished top to bottom, so that RowsDone counts them.
    virtual Status Started(const gfx::Bitmap& bitmap, bool rowsInOrder) = 0;
    // fraction of the decode's work done, 0 to 1; rows: rows from the top that hold their
    // final pixels (0 unless rows come in order).
    virtual void Progress(double fraction, int rows) = 0;
    virtual bool Cancelled() const = 0;
};

// Sets the monitor of the decodes on this thread for its lifetime.
class MonitorScope {
public:
    explicit MonitorScope(DecodeMonitor* monitor);
    ~MonitorScope();
    MonitorScope(const MonitorScope&) = delete;
    MonitorScope& operator=(const MonitorScope&) = delete;

private:
    DecodeMonitor* previous_;
};

// For decoders. The bitmap is made; Ok, or why the decode must end.
Status DecodeStarted(const gfx::Bitmap& bitmap, bool rowsInOrder = true);
// Rows [0, rows) are final, of `total`; false when the decode is to stop (it then returns
// Cancelled()).
bool DecodeRowsDone(int rows, int total);
// Some other measure of progress (passes, scans, tiles) for decoders whose rows do not come
// in order; false when the decode is to stop.
bool DecodeProgress(double fraction);
// Whether the decode on this thread is to stop.
bool DecodeCancelled();
// The status a decoder returns when it stopped because it was told to.
Status Cancelled();
bool IsCancelled(const Status& status);

// Bitmaps being decoded at once may take at most this many bytes together; a decode whose
// bitmap would pass it waits for others to end, and one that cannot fit even alone is refused.
// 0 (the default) takes the memory the system says is available when a decode starts.
void SetDecodeMemoryLimit(std::uint64_t bytes);

// The size a file's header gives, as its decoder would make the bitmap (turned upright), read
// without decoding a pixel: for a window to take its size before the decode. Only for the
// formats whose decoders read as they go (BMP, PNG, JPEG, GIF), which make their bitmap after
// a few kilobytes; false for the others, or when the header does not tell.
bool ProbeImageSize(const std::string& path, int& width, int& height);

// Holds a decode's bitmap bytes against the limit while it lives.
class MemoryReservation {
public:
    MemoryReservation() = default;
    // Waits until the bytes fit beside the decodes in flight, or cancelled says stop.
    static Status Take(std::uint64_t bytes, const std::atomic<bool>& cancelled, MemoryReservation& out);
    ~MemoryReservation();
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;
    void Release();

private:
    std::uint64_t bytes_ = 0;
};

} // namespace codecs

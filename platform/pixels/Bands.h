#pragma once

#include <functional>

namespace gfx {

// Calls work(slot, band) for every band in [0, bands) on up to `workers` threads: idle threads
// of the global pool and the caller, which takes bands too and then waits only for bands already
// taken, so a busy pool can slow the work but never deadlock it. slot (below workers) is the
// thread's own, for its buffers. work must not throw.
void RunBands(int bands, int workers, const std::function<void(int slot, int band)>& work);

} // namespace gfx

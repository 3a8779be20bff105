#pragma once

#include "platform/pixels/Bitmap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gfx {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// A block of 32-bit B, G, R, X pixels covering device pixels
// [originX, originX + width) x [originY, originY + height).
struct Surface32 {
    std::uint8_t* bits = nullptr;
    std::ptrdiff_t pitch = 0;  // bytes from one row to the next one down
    int originX = 0;
    int originY = 0;
    int width = 0;
    int height = 0;
    // The fourth byte of 32-bit sources is averaged like the others instead of written as 0xFF:
    // with premultiplied sources that gives means weighted by opacity, ready to lay over a backdrop.
    bool keepAlpha = false;
};

// Area-averaging stretch: every destination pixel is the area-weighted mean of
// the source pixels under it, shrinking or enlarging, from any source depth.
// dst is in device coordinates; only its part inside the surface is computed,
// so a repaint costs what it shows. The fourth byte is written as 0xFF unless the surface
// keeps alpha.
// Nothing is drawn when srcRect is empty or reaches outside src, or dst is empty.
// False only when the memory the stretch needs could not be had; true when it drew, or when
// there was nothing to draw.
[[nodiscard]] bool HalftoneStretch(const Bitmap& src, Rect srcRect, Surface32& surface, Rect dst);

// The same onto a bitmap, for resampling (normally one of the source's depth);
// dst is clipped to the target. 24- and 32-bit targets get the mean of every byte
// (all four at 32 bits), 16-bit targets the means rounded to 5-5-5 or 5-6-5, and
// targets of 8 bits or fewer the nearest colour of their own colour table. Returns as above.
[[nodiscard]] bool HalftoneStretch(const Bitmap& src, Rect srcRect, Bitmap& target, Rect dst);

// The same, looking at *cancel (when given) between bands of rows: once it is set the stretch
// stops with Cancelled, the target part drawn.
enum class StretchResult { Done, NoMemory, Cancelled };
[[nodiscard]] StretchResult HalftoneStretch(const Bitmap& src, Rect srcRect, Bitmap& target, Rect dst,
                                            const std::atomic<bool>* cancel);

// Which instructions the stretch may use: the best the processor has, or only
// the simpler code other machines take (tests hold it there to check those paths).
enum class HalftoneInstructions { Best, Sse2, Portable };
void SetHalftoneInstructions(HalftoneInstructions allowed);

// Large stretches split their rows over idle threads of the global pool. This caps how many
// threads one stretch uses, the caller's included (1 keeps it on the caller's thread); 0 restores
// the default of the machine's cores, at most 8.
void SetHalftoneThreadLimit(int threads);

// Caps the bytes of row buffers one stretch may take over all its threads; past it the stretch
// fails as if memory had run out (tests use it to reach that result). 0 removes the cap.
void SetHalftoneScratchLimit(std::size_t bytes);

} // namespace gfx

#pragma once

#include <atomic>

namespace gfx {

class Image;

// Why a resample was refused; Done when the target holds the result.
enum class ResampleResult {
    Done,
    NoImage,   // the source holds no bitmap
    BadSize,   // a width or height below 1
    TooLarge,  // past the bitmap size cap
    NoMemory,  // the bitmap or the stretch's buffers could not be had
    Cancelled, // the caller's cancel was set before the stretch ended
};

// Makes out a width x height copy of src by the halftone stretch, of src's depth; indexed
// images keep their colour table and 16-bit ones their 5-5-5 or 5-6-5 layout, and the result
// carries no alpha mark. On any refusal out is left empty. src and out must be different images.
// cancel, when given, is looked at between bands of rows, from the caller's or another thread.
ResampleResult ResampleImage(const Image& src, int width, int height, Image& out,
                             const std::atomic<bool>* cancel = nullptr);

} // namespace gfx

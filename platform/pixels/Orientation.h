#pragma once

#include "platform/pixels/Bitmap.h"

#include <cstdint>

namespace gfx {

// EXIF orientations, named by where the stored first row and first column are seen:
// 1 top-left (as stored), 2 mirrored left to right, 3 turned 180 degrees, 4 mirrored top to
// bottom, 5 transposed, 6 to be turned 90 degrees clockwise, 7 transversed, 8 to be turned
// 90 degrees anticlockwise.
inline bool TurnsUpright(int orientation) { return orientation >= 2 && orientation <= 8; }
// 5 to 8 exchange width and height.
inline bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Writes rows first..first+count-1 (counted from the top) of a width x height source,
// stored at bitsPerPixel and handed over top-down, where they fall in `upright`: a bitmap
// of the same depth already made at the turned size. A decoder may pass its rows a band
// at a time; every target pixel is written once.
void PlaceUpright(const std::uint8_t* const* rows, int first, int count, int width, int height,
                  int orientation, Bitmap& upright);

// A copy of `source` shown as `orientation` says, at the same depth, with its colour table,
// palette opacity and 16-bit masks. Null when the turned bitmap cannot be had (refusal says
// why) or the orientation turns nothing (refusal None).
BitmapHandle Upright(const Bitmap& source, int orientation, BitmapRefusal* refusal = nullptr);

} // namespace gfx

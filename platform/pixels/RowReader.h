#pragma once

#include "platform/pixels/Bitmap.h"

#include <cstdint>

namespace gfx {

// Pixel x as 0xAARRGGBB (the bytes B, G, R, A in memory on little-endian).
// Indexed pixels look up the colour table (alpha 0xFF); 16-bit pixels widen
// their channels to 8 bits; 24-bit pixels get alpha 0xFF; 32-bit pass as stored.
void ReadRowBgra(const Bitmap& bmp, int y, int x0, int x1, std::uint32_t* out);

} // namespace gfx

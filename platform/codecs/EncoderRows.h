#pragma once

#include "platform/pixels/Bitmap.h"

#include <cstdint>

namespace codecs {

// True when an indexed bitmap's palette opacity makes some entry less than opaque, so that a
// format without palettes must write an alpha channel to keep it.
bool HasPaletteOpacity(const gfx::Bitmap& bmp);

// ReadRowBgra of the whole row y, with each indexed pixel's alpha from the palette opacity.
void ReadRowBgraWithOpacity(const gfx::Bitmap& bmp, int y, std::uint32_t* out);

} // namespace codecs

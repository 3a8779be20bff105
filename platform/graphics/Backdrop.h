#pragma once

#include "platform/graphics/Halftone.h"
#include "platform/pixels/Bitmap.h"

namespace gfx {

// Whether the bitmap has anything to show through: 32-bit with straight alpha (hasAlpha), or a
// colour table with an entry less than opaque.
bool HasTransparency(const Bitmap& bitmap, bool hasAlpha);

// A 32-bit copy whose B, G, R are multiplied by the opacity (A kept), so that averaging it
// weighs each colour by how much of it shows. Indexed bitmaps take their opacity from
// paletteAlpha; other depths are opaque. Null when memory runs out.
BitmapHandle PremultipliedCopy(const Bitmap& source, bool hasAlpha);

// Lays the surface's premultiplied pixels over a grey checkerboard of 8-pixel squares whose
// corner is device point `corner` (the image's own corner, so the squares move with it); the
// result is opaque.
void LayOverCheckerboard(Surface32& surface, int cornerX, int cornerY);

} // namespace gfx

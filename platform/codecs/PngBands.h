#pragma once

#include "platform/codecs/Registry.h"
#include "platform/pixels/Bitmap.h"

namespace codecs {

// A large PNG's filtered rows are split into bands that are deflated at once on the global
// pool, each a run of raw deflate blocks ending on a byte boundary, joined into one zlib
// stream. Each row's filter is the one libpng would choose at the same settings.

// How many bands a save of bmp takes; 0 leaves the image data to libpng's single stream.
int PngBandsFor(const gfx::Bitmap& bmp);

// Writes the IDAT chunks of bmp in `bands` bands and then IEND; the signature, the header
// and every chunk before the pixels are written already. rgba: 32-bit rows keep their alpha.
Status WritePngBands(const gfx::Bitmap& bmp, bool rgba, int bands, ByteSink& out);

// Tests and benchmarks: 0 chooses by the image's size (the default), a positive count
// forces the banded writer with that many bands at any size, -1 keeps libpng's stream.
void SetPngBandCount(int bands);
// Caps the threads of one save, the caller's included; 0 takes the pool's.
void SetPngThreadLimit(int threads);

} // namespace codecs

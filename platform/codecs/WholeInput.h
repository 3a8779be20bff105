#pragma once

#include "platform/codecs/ByteSource.h"
#include "platform/codecs/Status.h"
#include "platform/pixels/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codecs {

// The libraries behind the container formats (AVIF, HEIF, JPEG XL, camera RAW) read from
// memory, so these decoders take the whole source at once. Files past kMaxInputBytes are
// refused as too large rather than read.
constexpr std::uint64_t kMaxInputBytes = std::uint64_t(1) << 30;
Status ReadWholeSource(ByteSource& in, std::vector<std::uint8_t>& bytes);

// Pixels handed over top-down with the channels in R, G, B (and A) order, into a 24- or
// 32-bit bitmap row. channels is 3 or 4; a 32-bit row of a 3-channel source is made opaque.
void StoreRgbRow(const std::uint8_t* src, int width, int channels, std::uint8_t* dst, int dstBpp);

// The bitmap as a HEIF container's irot and imir properties show it: turned anticlockwise
// by quarterTurns * 90 degrees, then mirrored (mirror 0 exchanges top and bottom, 1 left and
// right, -1 none). 8, 24 and 32-bit bitmaps; the colour table goes with the pixels.
Status TurnAndMirror(gfx::BitmapHandle& bmp, int quarterTurns, int mirror);

// How many threads the library decoders may use: 0, the default, is one a core; 1 holds
// them to the calling thread (the benchmarks' one-thread figures).
void SetLibraryDecodeThreads(int threads);
int LibraryDecodeThreads(); // resolved, at least 1

// An EXIF block as the containers store it (a 4-byte offset to the TIFF header before it,
// or "Exif\0\0") cut to the TIFF structure Metadata holds; empty when none is found.
std::vector<std::uint8_t> TiffExif(const std::uint8_t* data, std::size_t size);

// Whether an ISO-BMFF file opens with an ftyp box of the major brand (four characters).
bool IsFtypBrand(const std::uint8_t* head, std::size_t n, const char* brand);

// Whether an ISO-BMFF file's top-level boxes run past its end: what tells a cut file
// from a damaged one when a library's own words do not.
bool BoxesRunPastEnd(const std::vector<std::uint8_t>& bytes);

// Grey images held as 8-bit indexed with a ramp, as the PNG decoder holds them.
void SetGreyRamp(gfx::Bitmap& bmp);

} // namespace codecs

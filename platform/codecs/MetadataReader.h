#pragma once

#include "platform/codecs/Decoders.h"
#include "platform/codecs/Metadata.h"
#include "platform/codecs/Status.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace codecs {

// Exiv2 is not safe to call from several threads at once: every use of it holds this.
std::mutex& Exiv2Lock();

// The EXIF orientation of a TIFF-structured block (no "Exif\0\0"): 2..8 when the first
// IFD says so, otherwise 1, for a block that is absent, damaged or hostile alike.
int ExifOrientation(const std::vector<std::uint8_t>& exif);

// An ICC profile split across JPEG APP2 segments, each "ICC_PROFILE\0", its sequence number
// (from 1), the count, then its share of the profile.
class IccChunks {
public:
    // payload: one APP2 segment's bytes after the marker's length.
    void Add(const std::uint8_t* payload, std::size_t size);
    // The profile in sequence order, or empty when a chunk is missing, repeated or
    // disagrees with the others on the count.
    std::vector<std::uint8_t> Assemble() const;

private:
    struct Chunk {
        int sequence;
        int count;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Chunk> chunks_;
    bool broken_ = false;
};

// One marker segment as libjpeg saved it: the marker (0xE0 + n for APPn, 0xFE for COM)
// and the bytes after its length.
struct MarkerSegment {
    int marker;
    const std::uint8_t* data;
    std::size_t size;
};

// What the APP1 (EXIF, XMP), APP2 (ICC), APP13 (IPTC) and COM segments of a JPEG carry,
// in file order, into `out`.
void ReadJpegSegments(const MarkerSegment* segments, std::size_t count, Metadata& out);

// Turns a decoded bitmap upright as its EXIF orientation says and records the orientation
// applied. Fails, leaving the image empty, only when the turned bitmap
// cannot be had.
Status TurnUpright(DecodedImage& image);
// The same for an orientation the file gives elsewhere (TIFF's own Orientation tag).
Status TurnUpright(DecodedImage& image, int orientation);

} // namespace codecs

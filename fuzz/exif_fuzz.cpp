// The marker segments a JPEG carries before its frame, read as the JPEG decoder reads
// them: APP1 EXIF and XMP, APP2 ICC chunks, APP13 IPTC and COM, then the EXIF orientation
// applied to a small bitmap. The input is a run of segments as a file stores them
// (FF, marker, two-byte length, bytes), with or without SOI, so that the seeds are the
// heads of real photos.
#include "FuzzCheck.h"
#include "platform/codecs/MetadataReader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<codecs::MarkerSegment> segments;
    std::size_t at = size >= 2 && data[0] == 0xFF && data[1] == 0xD8 ? 2 : 0;
    while (at + 4 <= size && data[at] == 0xFF) {
        const std::size_t length = std::size_t(data[at + 2]) << 8 | data[at + 3];
        if (length < 2 || at + 2 + length > size)
            break;
        segments.push_back(codecs::MarkerSegment{data[at + 1], data + at + 4, length - 2});
        at += 2 + length;
    }
    codecs::DecodedImage img;
    codecs::ReadJpegSegments(segments.data(), segments.size(), img.metadata);
    if (codecs::NewBitmap(3, 2, 24, img.bitmap)) {
        const codecs::Status status = codecs::TurnUpright(img);
        const int o = img.metadata.orientationApplied;
        if (o < 1 || o > 8 || (status && img.bitmap->Width() != (o >= 5 ? 2 : 3)))
            __builtin_trap();
        CheckDecoded(codecs::Status(status).InFormat("EXIF"), img);
    }
    return 0;
}

#include "platform/codecs/Decoders.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void Decode(const std::uint8_t* data, std::size_t size)
{
    codecs::MemorySource src(data, size);
    codecs::DecodedImage img;
    if (!codecs::DecodePng(src, img).ok())
        return;
    // The first and last byte of every row: a bitmap shorter than its rows trips the sanitizer.
    const gfx::Bitmap& bmp = *img.bitmap;
    volatile std::uint8_t sink = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.Row(y);
        sink = sink + row[0] + row[bmp.Stride() - 1];
    }
    for (int i = 0; i < bmp.ColorCount(); ++i)
        sink = sink + bmp.ColorTable()[i].red;
}

// Mutated chunks nearly always fail their checksum; with the checksums
// rewritten the mutation reaches the header checks and the pixel transforms.
bool FixChecksums(std::vector<std::uint8_t>& png)
{
    bool changed = false;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16
            | std::uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (length > png.size() - at - 12)
            break;
        const std::uint32_t crc = std::uint32_t(crc32(0, &png[at + 4], uInt(length + 4)));
        std::uint8_t* stored = &png[at + 8 + length];
        const std::uint8_t want[4] = {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8),
                                      std::uint8_t(crc)};
        for (int i = 0; i < 4; ++i) {
            changed |= stored[i] != want[i];
            stored[i] = want[i];
        }
        at += 12 + length;
    }
    return changed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::IsPngSignature(data, size);
    Decode(data, size);
    std::vector<std::uint8_t> fixed(data, data + size);
    if (FixChecksums(fixed))
        Decode(fixed.data(), fixed.size());
    return 0;
}

/*
 * Decodes fuzzer input as PNG, first as given, then again with corrected chunk checksums if any
 * were wrong.
 */
#include "FuzzCheck.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Mutated chunks nearly always fail their checksum; with the checksums
// rewritten the mutation reaches the header checks and the pixel transforms.
bool FixChecksums(std::vector<std::uint8_t>& png)
{
    bool changed = false;
    // Chunks start after the 8-byte signature; each has 12 bytes besides its data: length, type
    // and checksum.
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16
            | std::uint32_t(png[at + 2]) << 8 | png[at + 3];
        // The loop condition keeps this subtraction from wrapping; a chunk running past the end
        // stops the walk.
        if (length > png.size() - at - 12)
            break;
        // The checksum covers type and data but not the length field, hence length + 4.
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
    DecodeAndCheck(data, size, codecs::DecodePng);
    std::vector<std::uint8_t> fixed(data, data + size);
    // Unchanged bytes would only repeat the first decode.
    if (FixChecksums(fixed))
        DecodeAndCheck(fixed.data(), fixed.size(), codecs::DecodePng);
    return 0;
}

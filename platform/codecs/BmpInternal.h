#pragma once

// Shared by the BMP decoder's two halves: BmpDecoder.cpp reads the header and
// the palette, BmpRows.cpp the pixel rows and RLE streams they describe.

#include "platform/codecs/Decoders.h"

#include <array>

namespace codecs::bmp {

inline std::uint16_t Le16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

inline std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

enum class Coding { Raw, Rle8, Rle4, Rle24 };

struct Header {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    Coding coding = Coding::Raw;
    bool hasMasks = false;           // 16 and 32 bpp: masks below describe the pixels
    std::uint32_t masks[4] = {};     // red, green, blue, alpha
    std::uint64_t paletteOffset = 0;
    int paletteEntries = 0;          // already clamped to 2^bpp and to the room before the pixels
    int paletteEntrySize = 4;
    std::uint64_t pixelOffset = 0;
    std::uint64_t fileStride = 0;    // bytes per stored row for uncompressed data
};

using Palette = std::array<gfx::RGBQuad, 256>;

// How stored rows become held ones: as they are, or widened to 32 bits.
enum class RowForm { Copy, Masked, Index2, Rgba64 };

// Uncompressed rows; the palette is for 2-bit indices, which are not held as such.
Status ReadRows(ByteSource& in, const Header& h, RowForm form, const Palette& palette, gfx::Bitmap& bmp);

// RLE8, RLE4 or RLE24 into a bitmap of the stored depth.
Status DecodeRle(ByteSource& in, const Header& h, gfx::Bitmap& bmp);

} // namespace codecs::bmp

/*
 * Gives encoders rows of 32-bit pixels in which the separate opacity list of an indexed bitmap's
 * palette has been applied as alpha.
 */
#include "platform/codecs/EncoderRows.h"

#include "platform/pixels/RowReader.h"

#include <algorithm>
#include <cstddef>

namespace codecs {

bool HasPaletteOpacity(const gfx::Bitmap& bmp)
{
    if (bmp.BitsPerPixel() > 8)
        return false;
    // Opacity entries beyond the colour count are ignored.
    const std::size_t n = std::min(bmp.paletteAlpha.size(), std::size_t(bmp.ColorCount()));
    return std::any_of(bmp.paletteAlpha.begin(), bmp.paletteAlpha.begin() + std::ptrdiff_t(n),
                       [](std::uint8_t a) { return a != 0xFF; });
}

void ReadRowBgraWithOpacity(const gfx::Bitmap& bmp, int y, std::uint32_t* out)
{
    const int width = bmp.Width();
    gfx::ReadRowBgra(bmp, y, 0, width, out);
    if (!HasPaletteOpacity(bmp))
        return;
    const std::uint8_t* row = bmp.Row(y);
    const int bpp = bmp.BitsPerPixel();
    const std::size_t known = bmp.paletteAlpha.size();
    for (int x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits: at 4 bits x = 3 is the low half of byte 1,
        // and at 1 bit x = 10 is byte 1 shifted right by 5.
        const unsigned index = bpp == 8 ? row[x]
                             : bpp == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F
                                        : (row[x >> 3] >> (7 - (x & 7))) & 1;
        // The opacity list may be shorter than the palette; an index past its end counts as
        // opaque.
        const std::uint32_t alpha = index < known ? bmp.paletteAlpha[index] : 0xFF;
        out[x] = (out[x] & 0x00FFFFFFu) | alpha << 24;
    }
}

} // namespace codecs

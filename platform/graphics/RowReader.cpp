/*
 * Converts a stretch of one bitmap row to 32-bit pixels, choosing the loop by the bitmap's depth.
 * Indexed pixels go through the colour table, and 16-bit and 24-bit ones are put together from
 * their channels, all with alpha 255; 32-bit pixels are copied with the fourth byte they have. The
 * stretch runs from x0 up to but not including x1, and out needs room for x1 - x0 values.
 */
#include "platform/graphics/RowReader.h"

#include <cstring>

namespace gfx {

namespace {

std::uint32_t FromTable(const RGBQuad& c)
{
    return 0xFF000000u | (std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue;
}

// 5- and 6-bit channels widen by repeating their top bits, so 31 maps to 255.
std::uint32_t From16(std::uint16_t v, bool is565)
{
    std::uint32_t r, g, b;
    if (is565) {
        r = (v >> 11) & 0x1F;
        g = (v >> 5) & 0x3F;
        b = v & 0x1F;
        // Six-bit green: 32 gives 128 | 2 = 130, and 63 gives 255.
        g = (g << 2) | (g >> 4);
    } else {
        r = (v >> 10) & 0x1F;
        g = (v >> 5) & 0x1F;
        b = v & 0x1F;
        g = (g << 3) | (g >> 2);
    }
    r = (r << 3) | (r >> 2);
    b = (b << 3) | (b >> 2);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

} // namespace

void ReadRowBgra(const Bitmap& bmp, int y, int x0, int x1, std::uint32_t* out)
{
    const std::uint8_t* row = bmp.Row(y);
    const RGBQuad* table = bmp.ColorTable();
    switch (bmp.BitsPerPixel()) {
    // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
    case 1:
        for (int x = x0; x < x1; ++x)
            *out++ = FromTable(table[(row[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
    // Even pixels sit in the high half: x = 4 and x = 5 are the high and low halves of byte 2.
    case 4:
        for (int x = x0; x < x1; ++x)
            *out++ = FromTable(table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]);
        break;
    case 8:
        for (int x = x0; x < x1; ++x)
            *out++ = FromTable(table[row[x]]);
        break;
    case 16: {
        const bool is565 = bmp.Is565();
        for (int x = x0; x < x1; ++x) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * std::size_t(x), 2);
            *out++ = From16(v, is565);
        }
        break;
    }
    case 24:
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = row + 3 * std::size_t(x);
            *out++ = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        }
        break;
    case 32:
        std::memcpy(out, row + 4 * std::size_t(x0), 4 * std::size_t(x1 - x0));
        break;
    default:
        break;
    }
}

} // namespace gfx

/*
 * Converts a span of one bitmap row to 32-bit pixels, whatever the stored depth. ReadRowBgra
 * chooses a loop by depth and sends indexed pixels through FromTable and 16-bit ones through
 * From16; 24-bit rows start on a vector path where the processor has it, and a scalar loop
 * finishes what that leaves. The span is half-open and goes unchecked, so callers keep it inside
 * the width and give room for x1 - x0 pixels.
 */
#include "platform/pixels/RowReader.h"

#include <cstring>

#if defined(__SSE2__)
#include <tmmintrin.h>
#define TANDREL_ROWREADER_SSSE3 1
#endif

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
        // Six bits need a shift of 2 and a refill of 2: 63 gives 252 | 3 = 255, and 32 gives 128 |
        // 2 = 130.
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

#if TANDREL_ROWREADER_SSSE3
// Four pixels a shuffle; returns how many were done with loads that stay inside `avail` bytes.
__attribute__((target("ssse3"))) int Bgr24ToBgraSsse3(const std::uint8_t* src, int n, std::size_t avail, std::uint32_t* out)
{
    // A selector of -1 makes the shuffle write a zero byte, which leaves the top byte of each
    // pixel free for alpha to be ORed in.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    int i = 0;
    // Each load reads 16 bytes though only 12 are used. With 8 pixels and 24 bytes left, the
    // second load would need 12 + 16 = 28, so the loop stops and returns 4.
    for (; i + 4 <= n && 3 * std::size_t(i) + 16 <= avail; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * std::size_t(i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
    }
    return i;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

} // namespace

void ReadRowBgra(const Bitmap& bmp, int y, int x0, int x1, std::uint32_t* out)
{
    const std::uint8_t* row = bmp.Row(y);
    const RGBQuad* table = bmp.ColorTable();
    switch (bmp.BitsPerPixel()) {
    case 1:
        // The leftmost pixel is the high bit: x = 10 reads byte 1, shifted right by 5.
        for (int x = x0; x < x1; ++x)
            *out++ = FromTable(table[(row[x >> 3] >> (7 - (x & 7))) & 1]);
        break;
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
#if TANDREL_ROWREADER_SSSE3
        if (kHasSsse3) {
            // The bytes available run to the end of the stored row, padding included, so a load
            // may touch padding but not the next row.
            const int done = Bgr24ToBgraSsse3(row + 3 * std::size_t(x0), x1 - x0, bmp.Stride() - 3 * std::size_t(x0), out);
            out += done;
            x0 += done;
        }
#endif
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = row + 3 * std::size_t(x);
            *out++ = 0xFF000000u | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        }
        break;
    case 32:
        // The fourth byte is copied as it stands, so alpha is not forced to 0xFF here. x0 must not
        // exceed x1, as a negative difference would become a huge size.
        std::memcpy(out, row + 4 * std::size_t(x0), 4 * std::size_t(x1 - x0));
        break;
    default:
        break;
    }
}

} // namespace gfx

#include "platform/codecs/Decoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::MemorySource src(data, size);
    codecs::DecodedImage img;
    const codecs::Status status = codecs::DecodeBmp(src, img);
    if (!status) {
        if (img.bitmap || status.reason().empty())
            __builtin_trap();
        return 0;
    }
    const gfx::Bitmap& bmp = *img.bitmap;
    if (bmp.Stride() != gfx::Bitmap::StrideFor(bmp.Width(), bmp.BitsPerPixel()) ||
        (img.hasAlpha && bmp.BitsPerPixel() != 32))
        __builtin_trap();
    // Reading every byte of every row lets ASan catch a bitmap smaller than it claims.
    std::uint32_t sum = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.Row(y);
        for (std::size_t i = 0; i < bmp.Stride(); ++i)
            sum += row[i];
    }
    for (int i = 0; i < bmp.ColorCount(); ++i)
        sum += bmp.ColorTable()[i].red;
    volatile std::uint32_t sink = sum;
    (void)sink;
    return 0;
}

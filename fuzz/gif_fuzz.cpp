#include "platform/codecs/Decoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::MemorySource in(data, size);
    codecs::DecodedImage img;
    if (!codecs::DecodeGif(in, img).ok())
        return 0;
    // Reading every stored byte and every colour lets the sanitizers see any
    // row or table that is shorter than the bitmap claims.
    const gfx::Bitmap& bmp = *img.bitmap;
    unsigned sum = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.Row(y);
        for (std::size_t i = 0; i < bmp.Stride(); ++i)
            sum += row[i];
    }
    for (int i = 0; i < bmp.ColorCount(); ++i)
        sum += bmp.ColorTable()[i].red;
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}

#include "platform/codecs/Decoders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::IsJpegSignature(data, size);
    codecs::MemorySource src(data, size);
    codecs::DecodedImage img;
    if (!codecs::DecodeJpeg(src, img).ok())
        return 0;
    // The first and last byte of every row: a bitmap shorter than its rows trips the sanitizer.
    const gfx::Bitmap& bmp = *img.bitmap;
    volatile std::uint8_t sink = 0;
    for (int y = 0; y < bmp.Height(); ++y) {
        const std::uint8_t* row = bmp.Row(y);
        sink = sink + row[0] + row[bmp.Stride() - 1];
    }
    for (int i = 0; i < bmp.ColorCount(); ++i)
        sink = sink + bmp.ColorTable()[i].red;
    return 0;
}

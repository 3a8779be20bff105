#pragma once

#include "platform/codecs/Decoders.h"

#include <cstddef>
#include <cstdint>

// What every decoder must hand back: a failure with a code, a reason, its
// format's name and no bitmap, or a bitmap of the stated layout. Reading every
// stored byte and every colour lets the sanitizers see a row or table shorter
// than the bitmap claims.
inline void CheckDecoded(const codecs::Status& status, const codecs::DecodedImage& img)
{
    if (!status) {
        if (img.bitmap || status.code() == codecs::StatusCode::Ok || status.reason().empty()
            || status.format().empty())
            __builtin_trap();
        return;
    }
    if (!img.bitmap)
        __builtin_trap();
    const gfx::Bitmap& bmp = *img.bitmap;
    if (bmp.Stride() != gfx::Bitmap::StrideFor(bmp.Width(), bmp.BitsPerPixel())
        || (img.hasAlpha && bmp.BitsPerPixel() != 32))
        __builtin_trap();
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
}

template <class Decode>
void DecodeAndCheck(const std::uint8_t* data, std::size_t size, Decode decode)
{
    codecs::MemorySource src(data, size);
    codecs::DecodedImage img;
    const codecs::Status status = decode(src, img);
    CheckDecoded(status, img);
}

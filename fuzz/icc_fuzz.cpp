// An ICC profile as an image embeds it and as a screen announces it: the display transform
// built from it (or refused) and a few pixels converted, their alpha kept.
#include "platform/colour/DisplayTransform.h"

#include <cstddef>
#include <cstdint>

namespace {

void Convert(const colour::DisplayTransform& t)
{
    std::uint8_t bgra[8] = {0, 128, 255, 17, 255, 3, 90, 201};
    t.ConvertBgra(bgra, 2);
    if (bgra[3] != 17 || bgra[7] != 201)
        __builtin_trap();
    std::uint8_t bgr[6] = {255, 255, 255, 1, 2, 3};
    t.ConvertBgr(bgr, 2);
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(2, 1, 24);
    if (bmp && !colour::ConvertForDisplay(*bmp, t))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    codecs::Metadata tagged;
    tagged.icc.assign(data, data + size);
    if (auto t = colour::MakeDisplayTransform(tagged, colour::Target::Srgb))
        Convert(*t);
    colour::SetScreenProfile(tagged.icc);
    if (auto t = colour::MakeDisplayTransform(codecs::Metadata{}, colour::Target::Screen))
        Convert(*t);
    return 0;
}

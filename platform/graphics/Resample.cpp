#include "platform/graphics/Resample.h"

#include "platform/graphics/DC.h"
#include "platform/graphics/Image.h"

#include <vector>

namespace gfx {

namespace {

ResampleResult ResultFor(BitmapRefusal refusal)
{
    switch (refusal) {
    case BitmapRefusal::None: return ResampleResult::Done;
    case BitmapRefusal::BadSize: return ResampleResult::BadSize;
    case BitmapRefusal::TooLarge: return ResampleResult::TooLarge;
    case BitmapRefusal::BadDepth:  // not from a source's own depth
    case BitmapRefusal::NoMemory: break;
    }
    return ResampleResult::NoMemory;
}

} // namespace

ResampleResult ResampleImage(const Image& src, int width, int height, Image& out)
{
    out.Destroy();
    const Bitmap* from = src.GetBitmap();
    if (!from)
        return ResampleResult::NoImage;
    BitmapRefusal refusal = BitmapRefusal::None;
    BitmapHandle bitmap = Bitmap::Create(width, height, from->BitsPerPixel(), &refusal);
    if (!bitmap)
        return ResultFor(refusal);
    // A 5-6-5 image stays 5-6-5 rather than losing a bit of green.
    bitmap->redMask = from->redMask;
    bitmap->greenMask = from->greenMask;
    bitmap->blueMask = from->blueMask;
    out.Attach(std::move(bitmap));
    if (const int colors = src.GetMaxColorTableEntries(); colors > 0) {
        std::vector<RGBQuad> table(static_cast<std::size_t>(colors));
        src.GetColorTable(0, colors, table.data());
        out.SetColorTable(0, colors, table.data());
    }

    DC* target = out.GetDC();
    target->SetStretchBltMode(HALFTONE);
    DC* source = src.GetDC();
    const bool drawn =
        target->StretchBlt(0, 0, width, height, *source, 0, 0, src.GetWidth(), src.GetHeight(), SRCCOPY);
    out.ReleaseDC();
    src.ReleaseDC();
    if (!drawn) {
        out.Destroy();
        return ResampleResult::NoMemory;
    }
    return ResampleResult::Done;
}

} // namespace gfx

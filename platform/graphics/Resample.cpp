#include "platform/graphics/Resample.h"

#include "platform/graphics/Halftone.h"
#include "platform/graphics/Image.h"

#include <algorithm>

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

ResampleResult ResampleImage(const Image& src, int width, int height, Image& out, const std::atomic<bool>* cancel)
{
    out.Destroy();
    const Bitmap* from = src.GetBitmap();
    if (!from)
        return ResampleResult::NoImage;
    if (cancel && cancel->load())
        return ResampleResult::Cancelled;
    BitmapRefusal refusal = BitmapRefusal::None;
    BitmapHandle bitmap = Bitmap::Create(width, height, from->BitsPerPixel(), &refusal);
    if (!bitmap)
        return ResultFor(refusal);
    // A 5-6-5 image stays 5-6-5 rather than losing a bit of green.
    bitmap->redMask = from->redMask;
    bitmap->greenMask = from->greenMask;
    bitmap->blueMask = from->blueMask;
    // The table goes in first: an indexed target takes the nearest of its own colours.
    std::copy_n(from->ColorTable(), from->ColorCount(), bitmap->ColorTable());
    bitmap->paletteAlpha = from->paletteAlpha;
    switch (HalftoneStretch(*from, Rect{0, 0, from->Width(), from->Height()}, *bitmap, Rect{0, 0, width, height}, cancel)) {
    case StretchResult::Done: break;
    case StretchResult::NoMemory: return ResampleResult::NoMemory;
    case StretchResult::Cancelled: return ResampleResult::Cancelled;
    }
    out.Attach(std::move(bitmap));
    // What the file carried goes with it; a save writes the new size into the EXIF.
    out.SetMetadata(src.GetMetadata());
    return ResampleResult::Done;
}

} // namespace gfx

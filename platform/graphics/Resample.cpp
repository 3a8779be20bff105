#include "platform/graphics/Resample.h"

#include "platform/graphics/DC.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <vector>

namespace gfx {

ResampleResult ResampleImage(const Image& src, int width, int height, Image& out)
{
    out.Destroy();
    const Bitmap* from = src.GetBitmap();
    if (!from)
        return ResampleResult::NoImage;
    if (width <= 0 || height <= 0)
        return ResampleResult::BadSize;
    // Checked here so that a size past the cap is told apart from memory running out.
    const int bpp = from->BitsPerPixel();
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxBitmapPixels ||
        std::uint64_t(Bitmap::StrideFor(width, bpp)) * std::uint64_t(height) > kMaxBitmapBytes)
        return ResampleResult::TooLarge;

    BitmapHandle bitmap = Bitmap::Create(width, height, bpp);
    if (!bitmap)
        return ResampleResult::NoMemory;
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

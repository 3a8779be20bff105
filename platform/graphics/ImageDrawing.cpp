/*
 * Draws an image onto surfaces and device contexts, with its colours converted for the screen or
 * for sRGB. StretchBlt either hands the stored bitmap to the context or has it painted in blocks,
 * each going through DrawPart to the halftone stretch. DrawnBitmap supplies the pixels and keeps
 * one prepared copy in drawn_, so repeated blocks and repaints reuse it.
 */
#include "platform/graphics/Image.h"

#include "platform/graphics/Backdrop.h"
#include "platform/graphics/DC.h"

namespace gfx {

bool Image::HasTransparency() const
{
    return bitmap_ && gfx::HasTransparency(*bitmap_, hasAlpha_);
}

// The pointer belongs to the image and lasts until a call with another target, backdrop choice or
// screen profile replaces the copy.
const Bitmap* Image::DrawnBitmap(colour::Target target, bool overBackdrop) const
{
    if (!bitmap_)
        return nullptr;
    overBackdrop = overBackdrop && HasTransparency();
    // Zero for sRGB, so a changed screen profile leaves that copy valid.
    const std::uint64_t generation = target == colour::Target::Screen ? colour::ScreenProfileGeneration() : 0;
    // A made entry with a null bitmap means the stored pixels serve unchanged.
    if (drawn_.made && drawn_.target == target && drawn_.overBackdrop == overBackdrop &&
        drawn_.screenGeneration == generation)
        return drawn_.bitmap ? drawn_.bitmap.get() : bitmap_.get();

    // Wanting memory for a copy, the image is drawn as stored rather than not at all.
    DrawnCopy copy;
    copy.made = true;
    copy.target = target;
    copy.overBackdrop = overBackdrop;
    copy.screenGeneration = generation;
    if (const auto transform = colour::MakeDisplayTransform(metadata_, target))
        copy.bitmap = colour::ConvertForDisplay(*bitmap_, *transform);
    if (overBackdrop) {
        const Bitmap& base = copy.bitmap ? *copy.bitmap : *bitmap_;
        if (BitmapHandle premultiplied = PremultipliedCopy(base, hasAlpha_))
            copy.bitmap = std::move(premultiplied);
        else
            copy.overBackdrop = false;
    }
    drawn_ = std::move(copy);
    return drawn_.bitmap ? drawn_.bitmap.get() : bitmap_.get();
}

bool Image::Draw(Surface32& surface, Rect dst, colour::Target target, bool showTransparency) const
{
    return DrawPart(surface, Rect{0, 0, GetWidth(), GetHeight()}, dst, target, showTransparency);
}

bool Image::DrawPart(Surface32& surface, Rect src, Rect dst, colour::Target target, bool showTransparency) const
{
    const Bitmap* drawn = DrawnBitmap(target, showTransparency);
    if (!drawn)
        return false;
    // Asks what was really made, not showTransparency, which an opaque image or a failed copy
    // overrides.
    if (!drawn_.overBackdrop)
        return HalftoneStretch(*drawn, src, surface, dst);
    surface.keepAlpha = true;
    if (!HalftoneStretch(*drawn, src, surface, dst))
        return false;
    LayOverCheckerboard(surface, dst.left, dst.top);
    return true;
}

bool Image::StretchBlt(DC& dst, int x, int y, int w, int h) const
{
    return StretchBlt(dst, x, y, w, h, 0, 0, GetWidth(), GetHeight());
}

bool Image::StretchBlt(DC& dst, int x, int y, int w, int h, int xSrc, int ySrc, int wSrc, int hSrc) const
{
    if (!bitmap_ || wSrc <= 0 || hSrc <= 0)
        return false;
    // These contexts get the stored pixels, without colour conversion or checkerboard.
    if (dst.SelectedBitmap() || !dst.Painter())
        return dst.StretchBlt(x, y, w, h, *bitmap_, xSrc, ySrc, wSrc, hSrc);
    const colour::Target target = dst.IsPrinting() ? colour::Target::Srgb : colour::Target::Screen;
    const bool showTransparency = dst.ShowsTransparency() && !dst.IsPrinting();
    // Rect takes edges, not sizes: xSrc 10 with wSrc 5 gives right 15.
    const Rect src{xSrc, ySrc, xSrc + wSrc, ySrc + hSrc};
    return dst.PaintBlocks(x, y, w, h, [&](Surface32& surface, const Rect& device) {
        return DrawPart(surface, src, device, target, showTransparency);
    });
}

} // namespace gfx

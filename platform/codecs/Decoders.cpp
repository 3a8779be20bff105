#include "platform/codecs/Decoders.h"

namespace codecs {

Status NewBitmap(int width, int height, int bitsPerPixel, gfx::BitmapHandle& out)
{
    std::string reason;
    out = gfx::Bitmap::Create(width, height, bitsPerPixel, &reason);
    if (out)
        return Status::Ok();
    // Bitmap gives its reason as text only; with a size and depth the decoder
    // has checked, only its caps and the allocation are left to refuse.
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const std::uint64_t bytes = std::uint64_t(gfx::Bitmap::StrideFor(width, bitsPerPixel)) * std::uint64_t(height);
    const bool tooLarge = pixels > gfx::kMaxBitmapPixels || bytes > gfx::kMaxBitmapBytes;
    return Status::Fail(tooLarge ? StatusCode::TooLarge : StatusCode::NoMemory, reason);
}

} // namespace codecs

/*
 * Creates the bitmap a decoder fills and turns a refused creation into a status code with a fixed
 * message, so that decoders word the same refusal alike.
 */
#include "platform/codecs/Decoders.h"

namespace codecs {

BitmapFailure FailureFor(gfx::BitmapRefusal refusal)
{
    switch (refusal) {
    case gfx::BitmapRefusal::BadSize: return {StatusCode::BadHeader, "image has no pixels"};
    case gfx::BitmapRefusal::BadDepth: return {StatusCode::Unsupported, "unsupported bits per pixel"};
    case gfx::BitmapRefusal::TooLarge: return {StatusCode::TooLarge, "image is too large"};
    // None only shares this exit to complete the switch; NewBitmap asks for a failure just when
    // Create returned no bitmap.
    case gfx::BitmapRefusal::NoMemory:
    case gfx::BitmapRefusal::None: break;
    }
    return {StatusCode::NoMemory, "out of memory"};
}

Status NewBitmap(int width, int height, int bitsPerPixel, gfx::BitmapHandle& out)
{
    gfx::BitmapRefusal refusal = gfx::BitmapRefusal::None;
    out = gfx::Bitmap::Create(width, height, bitsPerPixel, &refusal);
    return out ? Status::Ok() : FailureFor(refusal).ToStatus();
}

} // namespace codecs

#pragma once

#include "platform/codecs/Decoders.h"

#include <cstddef>
#include <string>
#include <vector>

namespace codecs {

// Decodes the file at path: BMP, PNG, JPEG and GIF by their signatures through
// our own decoders, anything else through Qt's image plugins.
Status DecodeFile(const std::string& path, DecodedImage& out);

// Qt's image plugins (TIFF, WebP, TGA, ICO, PPM, ...): 32-bit, with the alpha
// mark when the file has alpha.
Status DecodeWithQt(const std::string& path, DecodedImage& out);

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* data, std::size_t n) = 0;
};

// hasAlpha: the image's alpha mark; when set the bitmap is 32-bit with straight alpha.
using EncodeFn = Status (*)(const gfx::Bitmap& bitmap, bool hasAlpha, ByteSink& out);

struct Encoder {
    std::string id;          // a MIME type
    std::string extensions;  // "*.ppm;*.pnm": patterns separated by semicolons
    EncodeFn encode;
};

// In the order a save searches them.
const std::vector<Encoder>& Encoders();

// Binary PPM (P6): RGB, the alpha channel is left out.
Status EncodePpm(const gfx::Bitmap& bitmap, bool hasAlpha, ByteSink& out);
// PAM (P7): RGB_ALPHA tuples when hasAlpha, else RGB.
Status EncodePam(const gfx::Bitmap& bitmap, bool hasAlpha, ByteSink& out);

} // namespace codecs

#pragma once

#include "platform/codecs/Decoders.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace codecs {

// Decodes the file at path through our own decoders, chosen by the signatures of the
// format table (Formats.h), camera raw first by its extension; anything else through Qt's
// image plugins.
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
// A function object rather than a pointer, so that one body serves every format
// Qt writes, each encoder carrying its format's name.
// metadata: what the source carried beside its pixels; each encoder writes what its
// format can hold and leaves the rest.
using EncodeFn =
    std::function<Status(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out)>;

struct Encoder {
    std::string id;          // a MIME type
    std::string extensions;  // "*.ppm;*.pnm": patterns separated by semicolons
    EncodeFn encode;
};

// In the order a save searches them.
const std::vector<Encoder>& Encoders();

// BMP: every depth as it is held (indexed with its colour table, 16-bit with its
// masks); 32-bit pixels keep their alpha when hasAlpha.
Status EncodeBmp(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);
// PNG through libpng: indexed stays a palette PNG of its depth (tRNS from the
// palette's opacity), 16-bit colour is written as 24-bit, hasAlpha gives RGBA.
// Keeps the ICC profile (iCCP), else the sRGB, gAMA and cHRM chunks; EXIF (eXIf),
// XMP and the text chunks.
Status EncodePng(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);
// JPEG through libjpeg-turbo at its default quality: indexed and 16-bit become
// colour (an all-grey palette greyscale), alpha is dropped. Keeps EXIF, XMP, the
// ICC profile, the comment and the IPTC records, each dropped alone when too large
// for the format.
Status EncodeJpeg(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);
// GIF through giflib: indexed images with their table and transparent index;
// other depths reduced to 256 colours by libimagequant, dithered as it does by default.
Status EncodeGif(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);

// TIFF through libtiff, deflate-compressed: indexed stays a palette image of its depth,
// 16- and 24-bit become 8-bit RGB, hasAlpha gives RGBA with unassociated alpha. Keeps the
// ICC profile, XMP, and of EXIF the tags libtiff knows (no maker notes, no GPS).
Status EncodeTiff(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);
// WebP through libwebp: lossless for indexed images and for alpha, lossy at quality 90
// otherwise; a palette's opacity becomes alpha. Keeps the ICC profile, EXIF and XMP.
Status EncodeWebp(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);
// AVIF through libavif: quantizer 13 (quality 80), 4:4:4, lossless alpha when hasAlpha or
// a palette's opacity asks for it. Keeps the ICC profile, EXIF and XMP. Fails as Unsupported when no AV1 encoder is built in.
Status EncodeAvif(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);
// JPEG XL through libjxl: lossless for indexed images, distance 1.0 otherwise, alpha when
// hasAlpha or a palette's opacity asks for it. Keeps the ICC profile, EXIF and XMP.
Status EncodeJxl(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);

// Binary PPM (P6): RGB, the alpha channel is left out.
Status EncodePpm(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);
// PAM (P7): RGB_ALPHA tuples when hasAlpha, else RGB.
Status EncodePam(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out);

// Through Qt's image plugins, `format` being Qt's name for it ("tiff", "webp"):
// indexed bitmaps go with their colour table, others as RGB, with alpha when hasAlpha.
Status EncodeWithQt(const std::string& format, const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata,
                    ByteSink& out);
// Appends an encoder for each format Qt can write whose extension no encoder in
// `list` declares yet.
void AppendQtEncoders(std::vector<Encoder>& list);

} // namespace codecs

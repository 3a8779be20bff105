/*
 * Encodes a bitmap as WebP and streams the result to a sink. WriteWebp repacks the rows into one
 * BGR or BGRA buffer, picks the lossless or lossy coder, imports the buffer into a WebPPicture and
 * runs the encoder. libwebp delivers its output through WriteToSink, which shares a SinkWriter
 * with WriteWebp so that a sink failure can be told from an encoder failure.
 */
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <webp/encode.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace codecs {
namespace {

// ReadRowBgra's 0xAARRGGBB words are libwebp's B, G, R, A bytes.
static_assert(std::endian::native == std::endian::little);

// The lossy quality: what cwebp uses unless told, raised from 75 since a
// save from the viewer is meant to keep the picture.
constexpr float kQuality = 90.0f;

struct SinkWriter {
    ByteSink* sink;
    bool failed;
};

// Called by libwebp for each piece of output. Returning 0 stops the encoder, and the flag stays
// set so that WriteWebp can tell why it stopped.
int WriteToSink(const std::uint8_t* data, std::size_t n, const WebPPicture* picture)
{
    auto* w = static_cast<SinkWriter*>(picture->custom_ptr);
    if (n > 0 && !w->sink->Write(data, n))
        w->failed = true;
    return w->failed ? 0 : 1;
}

Status WriteWebp(const gfx::Bitmap& bmp, bool hasAlpha, ByteSink& out)
{
    const int width = bmp.Width();
    const int height = bmp.Height();
    if (width <= 0 || height <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    if (bmp.BitsPerPixel() <= 8 && !bmp.ColorTable())
        return Status::Fail(StatusCode::NoImage, "indexed image has no colour table");
    // The format's limit is 16383 a side. It also keeps the arithmetic below small: a stride is at
    // most 65532 bytes, which fits the int libwebp takes.
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return Status::Fail(StatusCode::TooLarge, "image is too large for a WebP file");

    const bool rgba = bmp.BitsPerPixel() == 32 && hasAlpha;
    // A palette's few colours, and alpha, lose least and often cost less without the lossy coder.
    const bool lossless = rgba || bmp.BitsPerPixel() <= 8;
    const int channels = rgba ? 4 : 3;
    const std::size_t stride = std::size_t(width) * std::size_t(channels);
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[stride * std::size_t(height)]);
    std::unique_ptr<std::uint32_t[]> row(new (std::nothrow) std::uint32_t[std::size_t(width)]);
    if (!pixels || !row)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    for (int y = 0; y < height; ++y) {
        gfx::ReadRowBgra(bmp, y, 0, width, row.get());
        std::uint8_t* p = pixels.get() + stride * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            // The low byte is blue: 0xFF102030 is stored as 30 20 10, followed by FF when alpha is
            // kept.
            const std::uint32_t v = row[std::size_t(x)];
            *p++ = std::uint8_t(v);
            *p++ = std::uint8_t(v >> 8);
            *p++ = std::uint8_t(v >> 16);
            if (rgba)
                *p++ = std::uint8_t(v >> 24);
        }
    }

    WebPConfig config;
    if (!WebPConfigInit(&config))
        return Status::Fail(StatusCode::Unsupported, "the WebP library does not match its headers");
    config.lossless = lossless ? 1 : 0;
    // With the lossless coder, quality sets the effort spent on compression and not the fidelity,
    // so 75 loses nothing.
    config.quality = lossless ? 75.0f : kQuality;
    // Colours under transparent pixels stay as they were: an edit may raise their alpha again.
    config.exact = 1;

    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return Status::Fail(StatusCode::Unsupported, "the WebP library does not match its headers");
    // Frees the picture's own buffers on each return below. It holds a reference, so it must not
    // outlive picture.
    struct PictureFree {
        WebPPicture& p;
        ~PictureFree() { WebPPictureFree(&p); }
    } pictureFree{picture};
    // Must be set before the import, which fills either the ARGB or the YUV planes according to
    // this flag.
    picture.use_argb = lossless ? 1 : 0;
    picture.width = width;
    picture.height = height;
    const int s = int(stride);
    if (!(rgba ? WebPPictureImportBGRA(&picture, pixels.get(), s) : WebPPictureImportBGR(&picture, pixels.get(), s)))
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    // The import made its own copy, so this buffer is released before the encoder needs memory.
    pixels.reset();

    SinkWriter writer{&out, false};
    picture.writer = WriteToSink;
    picture.custom_ptr = &writer;
    if (!WebPEncode(&config, &picture)) {
        // The sink is asked first: libwebp would report its refusal only as a write error of the
        // encoder.
        if (writer.failed)
            return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
        return Status::Fail(picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? StatusCode::NoMemory
                                                                                : StatusCode::WriteFailed,
                            "cannot encode the image");
    }
    return Status::Ok();
}

} // namespace

Status EncodeWebp(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata&, ByteSink& out)
{
    return WriteWebp(bitmap, hasAlpha, out).InFormat("WebP");
}

} // namespace codecs

/*
 * Encodes a bitmap as WebP with libwebp and writes the file to a ByteSink. EncodeWebp hands the
 * work to WriteWebp, which checks the image, packs it into a BGR or BGRA buffer, chooses lossless
 * or lossy coding and imports the buffer into a WebPPicture. Metadata then decides the path:
 * without it, libwebp's output goes to the sink piece by piece through WriteToSink; with it, the
 * bitstream gathers in memory and Assemble writes the finished file in one call.
 */
#include "platform/codecs/EncoderRows.h"
#include "platform/codecs/MetadataWriter.h"
#include "platform/codecs/Registry.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace codecs {
namespace {

// ReadRowBgra's 0xAARRGGBB words are libwebp's B, G, R, A bytes.
static_assert(std::endian::native == std::endian::little);

// The lossy quality: what cwebp uses unless told, raised from 75 since a
// save from the viewer is meant to keep the picture.
constexpr float kQuality = 90.0f;

// Reached through the picture's custom_ptr. The failed flag outlives the callback, so WriteWebp
// can tell a sink error from an encoder error.
struct SinkWriter {
    ByteSink* sink;
    bool failed;
};

// Returning 0 makes libwebp abandon the encode; failed is never cleared, so one bad write fails
// the whole run.
int WriteToSink(const std::uint8_t* data, std::size_t n, const WebPPicture* picture)
{
    auto* w = static_cast<SinkWriter*>(picture->custom_ptr);
    if (n > 0 && !w->sink->Write(data, n))
        w->failed = true;
    return w->failed ? 0 : 1;
}

struct MemoryFree {
    WebPMemoryWriter& w;
    ~MemoryFree() { WebPMemoryWriterClear(&w); }
};
struct MuxFree {
    void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// The encoded bitstream wrapped with the ICC profile, EXIF and XMP in an extended file.
Status Assemble(const WebPMemoryWriter& encoded, const std::vector<std::uint8_t>& icc,
                const std::vector<std::uint8_t>& exif, const std::vector<std::uint8_t>& xmp, ByteSink& out)
{
    std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxNew());
    if (!mux)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    // The 0 passed to the mux calls means it does not copy, so the bitstream and metadata vectors
    // must outlive mux; here the caller owns them all.
    const WebPData image{encoded.mem, encoded.size};
    if (WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK)
        return Status::Fail(StatusCode::WriteFailed, "cannot assemble the file");
    // Chunk tags are exactly four characters, hence the space that pads XMP.
    const std::pair<const char*, const std::vector<std::uint8_t>*> chunks[] = {
        {"ICCP", &icc}, {"EXIF", &exif}, {"XMP ", &xmp}};
    for (const auto& [tag, bytes] : chunks) {
        if (bytes->empty())
            continue;
        const WebPData data{bytes->data(), bytes->size()};
        if (WebPMuxSetChunk(mux.get(), tag, &data, 0) != WEBP_MUX_OK)
            return Status::Fail(StatusCode::WriteFailed, "cannot assemble the file");
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    const WebPMuxError r = WebPMuxAssemble(mux.get(), &assembled);
    // Declared before the result is checked, so the assembled buffer is released on each return
    // below.
    struct DataFree {
        WebPData& d;
        ~DataFree() { WebPDataClear(&d); }
    } dataFree{assembled};
    if (r != WEBP_MUX_OK)
        return Status::Fail(r == WEBP_MUX_MEMORY_ERROR ? StatusCode::NoMemory : StatusCode::WriteFailed,
                            "cannot assemble the file");
    if (!out.Write(assembled.bytes, assembled.size))
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    return Status::Ok();
}

Status WriteWebp(const gfx::Bitmap& bmp, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    const int width = bmp.Width();
    const int height = bmp.Height();
    if (width <= 0 || height <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    // Checked before the palette is consulted for opacity or rows are read through it.
    if (bmp.BitsPerPixel() <= 8 && !bmp.ColorTable())
        return Status::Fail(StatusCode::NoImage, "indexed image has no colour table");
    if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return Status::Fail(StatusCode::TooLarge, "image is too large for a WebP file");

    // A palette's opacity (a transparent GIF's, a PNG's tRNS) becomes an alpha channel.
    const bool rgba = (bmp.BitsPerPixel() == 32 && hasAlpha) || HasPaletteOpacity(bmp);
    // A palette's few colours, and alpha, lose least and often cost less without the lossy coder.
    const bool lossless = rgba || bmp.BitsPerPixel() <= 8;
    // A 32-bit bitmap with hasAlpha false gets three channels: its fourth byte is dropped and it
    // is coded lossy.
    const int channels = rgba ? 4 : 3;
    // Rows are packed without padding: 5 pixels take 15 bytes as BGR, 20 as BGRA. The dimension
    // limit above keeps the stride well within the int that the import takes.
    const std::size_t stride = std::size_t(width) * std::size_t(channels);
    std::unique_ptr<std::uint8_t[]> pixels(new (std::nothrow) std::uint8_t[stride * std::size_t(height)]);
    std::unique_ptr<std::uint32_t[]> row(new (std::nothrow) std::uint32_t[std::size_t(width)]);
    if (!pixels || !row)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    for (int y = 0; y < height; ++y) {
        ReadRowBgraWithOpacity(bmp, y, row.get());
        std::uint8_t* p = pixels.get() + stride * std::size_t(y);
        for (int x = 0; x < width; ++x) {
            // For example, 0x80112233 is stored as 33 22 11, followed by 80 when alpha is kept.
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
    // In lossless mode quality sets the compression effort, not the fidelity, so 75 loses nothing.
    config.quality = lossless ? 75.0f : kQuality;
    // Colours under transparent pixels stay as they were: an edit may raise their alpha again.
    config.exact = 1;

    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return Status::Fail(StatusCode::Unsupported, "the WebP library does not match its headers");
    struct PictureFree {
        WebPPicture& p;
        ~PictureFree() { WebPPictureFree(&p); }
    } pictureFree{picture};
    // The import reads use_argb and the dimensions, so they must be set first; lossless coding
    // needs ARGB samples, while lossy takes YUV.
    picture.use_argb = lossless ? 1 : 0;
    picture.width = width;
    picture.height = height;
    const int s = int(stride);
    if (!(rgba ? WebPPictureImportBGRA(&picture, pixels.get(), s) : WebPPictureImportBGR(&picture, pixels.get(), s)))
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    // The import made its own copy, so the packed buffer can go before encoding needs memory.
    pixels.reset();

    // Metadata goes in chunks beside the bitstream, so a file that has some is encoded to
    // memory first and assembled; one without streams straight out.
    const std::vector<std::uint8_t> exif = ExifForSave(metadata.exif, width, height);
    // Tests the EXIF block as ExifForSave returned it, since that is what Assemble will store.
    const bool extended = !metadata.icc.empty() || !exif.empty() || !metadata.xmp.empty();
    SinkWriter writer{&out, false};
    WebPMemoryWriter memory;
    WebPMemoryWriterInit(&memory);
    // Lives until WriteWebp returns, so the bitstream is still valid while Assemble reads it.
    MemoryFree memoryFree{memory};
    if (extended) {
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &memory;
    } else {
        picture.writer = WriteToSink;
        picture.custom_ptr = &writer;
    }
    if (!WebPEncode(&config, &picture)) {
        // Stays false on the in-memory path, where WriteToSink is not installed; failures there
        // are sorted by error_code alone.
        if (writer.failed)
            return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
        return Status::Fail(picture.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ? StatusCode::NoMemory
                                                                                : StatusCode::WriteFailed,
                            "cannot encode the image");
    }
    if (extended)
        return Assemble(memory, metadata.icc, exif, metadata.xmp, out);
    // When streaming, the sink already holds the whole file by now; a failed encode may have left
    // part of one there.
    return Status::Ok();
}

} // namespace

Status EncodeWebp(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    return WriteWebp(bitmap, hasAlpha, metadata, out).InFormat("WebP");
}

} // namespace codecs

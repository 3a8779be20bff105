/*
 * Encodes a bitmap as AVIF through libavif and passes the finished bytes to a ByteSink. Data goes
 * from bitmap rows to one BGRA buffer, then to YUV planes in an avifImage, then to an encoded
 * block in memory, and last to the sink. Metadata has to be on the avifImage before
 * avifEncoderWrite runs, since it is written into the same output. The libavif objects are held by
 * owners that release them on every early return.
 */
#include "platform/codecs/EncoderRows.h"
#include "platform/codecs/MetadataWriter.h"
#include "platform/codecs/Registry.h"

#include <avif/avif.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace codecs {
namespace {

// ReadRowBgra's 0xAARRGGBB words are libavif's B, G, R, A bytes.
static_assert(std::endian::native == std::endian::little);

// Quality 80 as later libavif and avifenc map it onto AV1's 0-63 quantizer:
// (100 - 80) * 63 / 100, rounded, is 13. Alpha goes lossless: its edges show
// every step.
constexpr int kQuantizer = 13;
// libavif's 0 (slowest) to 10: 7 keeps a save of a large photo within seconds.
constexpr int kSpeed = 7;

struct ImageFree {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};
struct EncoderFree {
    void operator()(avifEncoder* e) const { avifEncoderDestroy(e); }
};
// Holds a reference, so it must be declared after the avifRWData it frees: locals die in reverse
// order, and the data has to outlive this guard.
struct OutputFree {
    avifRWData& data;
    ~OutputFree() { avifRWDataFree(&data); }
};

Status WriteAvif(const gfx::Bitmap& bmp, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    const int width = bmp.Width();
    const int height = bmp.Height();
    // Past this test both sizes are positive, so the unsigned casts below keep their values.
    if (width <= 0 || height <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    if (bmp.BitsPerPixel() <= 8 && !bmp.ColorTable())
        return Status::Fail(StatusCode::NoImage, "indexed image has no colour table");
    // libavif can be built with decoders alone; asking first fails before any pixel memory is
    // taken.
    if (!avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_ENCODE))
        return Status::Fail(StatusCode::Unsupported, "no AV1 encoder is installed");
    // A palette's opacity (a transparent GIF's, a PNG's tRNS) becomes an alpha channel.
    const bool rgba = (bmp.BitsPerPixel() == 32 && hasAlpha) || HasPaletteOpacity(bmp);

    // 4:4:4: a viewer's images are screenshots and drawings as often as photos, and
    // halved chroma smears their coloured edges.
    std::unique_ptr<avifImage, ImageFree> image(
        avifImageCreate(std::uint32_t(width), std::uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV444));
    if (!image)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    // Set before avifImageRGBToYUV, which reads the range from the image when it computes the
    // planes.
    image->yuvRange = AVIF_RANGE_FULL;

    // Widened before multiplying, so the product is not limited to int. The nothrow form gives
    // null on failure, which becomes a Status instead of an exception.
    std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow)
                                                std::uint32_t[std::size_t(width) * std::size_t(height)]);
    if (!pixels)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    for (int y = 0; y < height; ++y)
        ReadRowBgraWithOpacity(bmp, y, pixels.get() + std::size_t(width) * std::size_t(y));

    avifRGBImage rgb;
    // Takes width and height from the image and fills every field, so the overrides below must
    // come after it.
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.depth = 8;
    // With alpha ignored, the fourth byte of each pixel has no effect and the file gets no alpha
    // plane.
    rgb.ignoreAlpha = rgba ? AVIF_FALSE : AVIF_TRUE;
    rgb.pixels = reinterpret_cast<std::uint8_t*>(pixels.get());
    rgb.rowBytes = std::uint32_t(width) * 4;
    if (avifResult r = avifImageRGBToYUV(image.get(), &rgb); r != AVIF_RESULT_OK)
        return Status::Fail(r == AVIF_RESULT_OUT_OF_MEMORY ? StatusCode::NoMemory : StatusCode::WriteFailed,
                            avifResultToString(r));
    // The planes now hold the picture. A 4000 x 3000 image frees 48 MB here, before the encoder
    // needs its own memory.
    pixels.reset();

    if (!metadata.icc.empty())
        avifImageSetProfileICC(image.get(), metadata.icc.data(), metadata.icc.size());
    if (const std::vector<std::uint8_t> exif = ExifForSave(metadata.exif, width, height); !exif.empty())
        avifImageSetMetadataExif(image.get(), exif.data(), exif.size());
    if (!metadata.xmp.empty())
        avifImageSetMetadataXMP(image.get(), metadata.xmp.data(), metadata.xmp.size());

    std::unique_ptr<avifEncoder, EncoderFree> encoder(avifEncoderCreate());
    if (!encoder)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    encoder->speed = kSpeed;
    // Equal minimum and maximum pin the quantizer, leaving the encoder no range to vary quality
    // in.
    encoder->minQuantizer = kQuantizer;
    encoder->maxQuantizer = kQuantizer;
    encoder->minQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;

    avifRWData output = AVIF_DATA_EMPTY;
    OutputFree outputFree{output};
    if (avifResult r = avifEncoderWrite(encoder.get(), image.get(), &output); r != AVIF_RESULT_OK)
        return Status::Fail(r == AVIF_RESULT_OUT_OF_MEMORY ? StatusCode::NoMemory : StatusCode::WriteFailed,
                            avifResultToString(r));
    // The sink is first touched here, so a failed encode writes nothing to it.
    if (!out.Write(output.data, output.size))
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    return Status::Ok();
}

} // namespace

Status EncodeAvif(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    return WriteAvif(bitmap, hasAlpha, metadata, out).InFormat("AVIF");
}

} // namespace codecs

#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/UprightRows.h"
#include "platform/codecs/WholeInput.h"
#include "platform/pixels/Orientation.h"

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace codecs {
namespace {

struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// The tests run from most to least telling. A size refusal is known only by its text, so that is
// looked for first; then a file whose boxes run past its end counts as truncated whatever libavif
// called it, except when memory ran out. `otherwise` is the code for results not listed here:
// BadHeader while parsing, BadData once decoding has begun.
Status Failure(avifResult result, const avifDecoder& d, StatusCode otherwise, const std::vector<std::uint8_t>& bytes)
{
    // The diagnostic buffer can be empty, in which case the generic name of the result stands in.
    const std::string detail = d.diag.error[0] ? std::string(d.diag.error) : std::string(avifResultToString(result));
    if (detail.find("too large") != std::string::npos)
        return Status::Fail(StatusCode::TooLarge, "image is too large");
    if (result != AVIF_RESULT_OUT_OF_MEMORY && BoxesRunPastEnd(bytes))
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    switch (result) {
    case AVIF_RESULT_TRUNCATED_DATA: return Status::Fail(StatusCode::Truncated, "file is truncated");
    case AVIF_RESULT_INVALID_FTYP: return Status::Fail(StatusCode::NotRecognised, "not an AVIF file");
    case AVIF_RESULT_OUT_OF_MEMORY: return Status::Fail(StatusCode::NoMemory, "out of memory");
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
        return Status::Fail(StatusCode::Unsupported, "no AV1 decoder is available");
    case AVIF_RESULT_UNSUPPORTED_DEPTH: return Status::Fail(StatusCode::Unsupported, "unsupported bit depth");
    case AVIF_RESULT_NO_CONTENT:
    case AVIF_RESULT_NO_AV1_ITEMS_FOUND: return Status::Fail(StatusCode::NoImage, "file holds no image");
    case AVIF_RESULT_BMFF_PARSE_FAILED:
    case AVIF_RESULT_ISPE_SIZE_MISMATCH:
    case AVIF_RESULT_INVALID_IMAGE_GRID:
    case AVIF_RESULT_COLOR_ALPHA_SIZE_MISMATCH:
        return Status::Fail(StatusCode::BadHeader, "damaged header: " + detail);
    default: return Status::Fail(otherwise, "damaged image data: " + detail);
    }
}

struct ImageDeleter {
    void operator()(avifImage* i) const { avifImageDestroy(i); }
};

// Rows converted from YUV at a time, between two reports to the decode's monitor.
constexpr int kBandRows = 128;
// Each band is converted with this many rows either side of it, so that chroma upsampled
// across the band's edges comes out as it would from the whole image.
constexpr int kBandPad = 2;

// The decoded image converted a band at a time (a view of its planes) into top-down B, G, R
// (and A) rows, then stored where they show: grey as its green samples, turned through target.
Status ConvertInBands(const avifImage& image, bool alpha, bool grey, UprightRows& target)
{
    const int width = int(image.width);
    const int height = int(image.height);
    const int channels = alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
    // libavif counts a row's bytes in 32 bits; only a grid a billion pixels wide passes that.
    if (rowBytes > UINT32_MAX)
        return Status::Fail(StatusCode::TooLarge, "image is too large");
    std::vector<std::uint8_t> band;
    std::unique_ptr<avifImage, ImageDeleter> view(avifImageCreateEmpty());
    if (!view)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    for (int y0 = 0; y0 < height; y0 += kBandRows) {
        const int y1 = std::min(height, y0 + kBandRows);
        const int top = std::max(0, y0 - kBandPad);
        const int bottom = std::min(height, y1 + kBandPad);
        const avifCropRect rect{0, std::uint32_t(top), std::uint32_t(width), std::uint32_t(bottom - top)};
        if (avifImageSetViewRect(view.get(), &image, &rect) != AVIF_RESULT_OK)
            return Status::Fail(StatusCode::BadData, "unexpected decoded layout");
        band.resize(rowBytes * std::size_t(bottom - top));
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, view.get());
        rgb.depth = 8;
        rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
        rgb.alphaPremultiplied = AVIF_FALSE;
        rgb.pixels = band.data();
        rgb.rowBytes = std::uint32_t(rowBytes);
        if (avifResult r = avifImageYUVToRGB(view.get(), &rgb); r != AVIF_RESULT_OK)
            return Status::Fail(r == AVIF_RESULT_OUT_OF_MEMORY ? StatusCode::NoMemory : StatusCode::BadData,
                                std::string("damaged image data: ") + avifResultToString(r));
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = band.data() + std::size_t(y - top) * rowBytes;
            std::uint8_t* dst = target.Row(y);
            if (grey) {
                for (int x = 0; x < width; ++x)
                    dst[x] = src[3 * std::size_t(x) + 1];
            } else {
                std::memcpy(dst, src, rowBytes);
            }
        }
        if (!target.Done(y1))
            return Cancelled();
    }
    return Status::Ok();
}

Status ReadAvif(ByteSource& in, DecodedImage& out)
{
    std::vector<std::uint8_t> bytes;
    if (Status s = ReadWholeSource(in, bytes); !s)
        return s;

    // libavif calls any file without an ftyp box a damaged one.
    if (bytes.size() < 8 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0)
        return bytes.size() < 8 ? Status::Fail(StatusCode::Truncated, "file is truncated")
                                : Status::Fail(StatusCode::NotRecognised, "not an AVIF file");

    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
    if (!decoder)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    avifDecoder& d = *decoder;
    d.maxThreads = LibraryDecodeThreads();
    // A viewer opens what it can: files that bend the container's rules still decode.
    d.strictFlags = AVIF_STRICT_DISABLED;
    d.ignoreXMP = AVIF_TRUE;
    // libavif's pixel limit can only be lowered from its default, a quarter of our cap (larger
    // values fail every decode as not implemented); what it refuses is named too large.
    d.imageSizeLimit = std::uint32_t(std::min<std::uint64_t>(gfx::kMaxBitmapPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    d.imageDimensionLimit = 0;

    if (avifResult r = avifDecoderSetIOMemory(&d, bytes.data(), bytes.size()); r != AVIF_RESULT_OK)
        return Failure(r, d, StatusCode::BadHeader, bytes);
    if (avifResult r = avifDecoderParse(&d); r != AVIF_RESULT_OK)
        return Failure(r, d, StatusCode::BadHeader, bytes);

    const avifImage* header = d.image;
    if (header->width == 0 || header->height == 0 || header->width > 0x7FFFFFFF || header->height > 0x7FFFFFFF)
        return Status::Fail(StatusCode::BadHeader, "image has no pixels");
    if (const auto refusal = gfx::CheckBitmapSize(int(header->width), int(header->height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();

    if (avifResult r = avifDecoderNextImage(&d); r != AVIF_RESULT_OK)
        return Failure(r, d, StatusCode::BadData, bytes);
    const avifImage* image = d.image;
    // The coded image may disagree with the container; the check stands for what was decoded.
    if (const auto refusal = gfx::CheckBitmapSize(int(image->width), int(image->height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None || image->width > 0x7FFFFFFF || image->height > 0x7FFFFFFF)
        return refusal != gfx::BitmapRefusal::None ? FailureFor(refusal).ToStatus()
                                                   : Status::Fail(StatusCode::TooLarge, "image is too large");

    const bool alpha = image->alphaPlane != nullptr;
    // A monochrome image (4:0:0) without alpha is held as grey indices.
    const bool grey = !alpha && image->yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
    const bool turns = (image->transformFlags & AVIF_TRANSFORM_IROT) != 0;
    const bool mirrors = (image->transformFlags & AVIF_TRANSFORM_IMIR) != 0;
    const int orientation = OrientationOf(turns ? image->irot.angle & 3 : 0, mirrors ? image->imir.mode & 1 : -1);
    const bool swaps = gfx::SwapsSides(orientation);
    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(int(swaps ? image->height : image->width), int(swaps ? image->width : image->height),
                             grey ? 8 : alpha ? 32 : 24, bmp);
        !s)
        return s;
    if (grey)
        SetGreyRamp(*bmp);
    // libavif decodes the AV1 data in one call, which cannot be stopped; conversion follows in bands.
    if (DecodeCancelled())
        return Cancelled();
    UprightRows target;
    if (Status s = target.Start(*bmp, int(image->width), int(image->height), orientation, kBandRows); !s)
        return s;
    if (Status s = ConvertInBands(*image, alpha, grey, target); !s)
        return s;

    if (image->icc.size > 0)
        out.metadata.icc.assign(image->icc.data, image->icc.data + image->icc.size);
    if (image->exif.size > 0)
        out.metadata.exif = TiffExif(image->exif.data, image->exif.size);
    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return Status::Ok();
}

} // namespace

bool IsAvifSignature(const std::uint8_t* head, std::size_t n)
{
    return IsFtypBrand(head, n, "avif") || IsFtypBrand(head, n, "avis");
}

// Clearing at the start drops what an earlier decode left in `out`; clearing on failure keeps
// partial results from the caller.
Status DecodeAvif(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    Status s = ReadAvif(in, out);
    if (!s)
        out = DecodedImage();
    return std::move(s).InFormat("AVIF");
}

} // namespace codecs

/*
 * Turns an AVIF file into a bottom-up 8-bit bitmap plus its colour profile and Exif, using
 * libavif. ReadAvif loads the whole source into memory, parses the container, checks the size, and
 * only then decodes the first frame and converts it to BGR or BGRA. Its rows are then flipped,
 * narrowed to grey where possible, and turned or mirrored as the container asks. Library errors go
 * through Failure, which picks the status a caller sees. DecodeAvif wraps this so that a failed
 * decode leaves an empty result.
 */
#include "platform/codecs/Decoders.h"
#include "platform/codecs/WholeInput.h"

#include <avif/avif.h>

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

// libavif writes top-down rows; the bitmap keeps them bottom-up.
void FlipRows(gfx::Bitmap& bmp)
{
    std::vector<std::uint8_t> row(bmp.Stride());
    // Swaps from the outside in, so a middle row stays put: with 5 rows, 0 and 4 then 1 and 3
    // change places.
    for (int top = 0, bottom = bmp.Height() - 1; top < bottom; ++top, --bottom) {
        std::memcpy(row.data(), bmp.Row(top), row.size());
        std::memcpy(bmp.Row(top), bmp.Row(bottom), row.size());
        std::memcpy(bmp.Row(bottom), row.data(), row.size());
    }
}

// A monochrome image (4:0:0) without alpha, held as grey indices.
Status ToGrey(gfx::BitmapHandle& bmp)
{
    // The grey bitmap replaces the old one only once it is filled, so both are held for a while
    // and a failed allocation leaves `bmp` as it was.
    gfx::BitmapHandle grey;
    if (Status s = NewBitmap(bmp->Width(), bmp->Height(), 8, grey); !s)
        return s;
    SetGreyRamp(*grey);
    for (int y = 0; y < bmp->Height(); ++y) {
        const std::uint8_t* src = bmp->Row(y);
        std::uint8_t* dst = grey->Row(y);
        // Without chroma the three colour bytes of a pixel carry the same grey, so the middle one
        // is enough: pixel 2 is read from byte 7.
        for (int x = 0; x < bmp->Width(); ++x)
            dst[x] = src[3 * x + 1];
    }
    bmp = std::move(grey);
    return Status::Ok();
}

Status ReadAvif(ByteSource& in, DecodedImage& out)
{
    // libavif reads from this buffer without copying it, so it must outlive the decoder. Being
    // declared first, it is destroyed last.
    std::vector<std::uint8_t> bytes;
    if (Status s = ReadWholeSource(in, bytes); !s)
        return s;

    // libavif calls any file without an ftyp box a damaged one.
    if (bytes.size() < 8 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0)
        return bytes.size() < 8 ? Status::Fail(StatusCode::Truncated, "file is truncated")
                                : Status::Fail(StatusCode::NotRecognised, "not an AVIF file");

    // The deleter frees the decoder on every return below, and with it the image that `d.image`
    // points to.
    std::unique_ptr<avifDecoder, DecoderDeleter> decoder(avifDecoderCreate());
    if (!decoder)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    avifDecoder& d = *decoder;
    d.maxThreads = LibraryDecodeThreads();
    // A viewer opens what it can: files that bend the container's rules still decode.
    d.strictFlags = AVIF_STRICT_DISABLED;
    // Only the ICC profile and Exif are passed on, so XMP need not be read.
    d.ignoreXMP = AVIF_TRUE;
    // libavif's pixel limit is our cap (its default too); what it refuses is named too large.
    d.imageSizeLimit = std::uint32_t(gfx::kMaxBitmapPixels);
    // Zero turns off libavif's separate limit on a single side; the pixel count above and
    // CheckBitmapSize decide instead.
    d.imageDimensionLimit = 0;

    if (avifResult r = avifDecoderSetIOMemory(&d, bytes.data(), bytes.size()); r != AVIF_RESULT_OK)
        return Failure(r, d, StatusCode::BadHeader, bytes);
    if (avifResult r = avifDecoderParse(&d); r != AVIF_RESULT_OK)
        return Failure(r, d, StatusCode::BadHeader, bytes);

    const avifImage* header = d.image;
    // These bounds come first because the sizes are cast to int just below.
    if (header->width == 0 || header->height == 0 || header->width > 0x7FFFFFFF || header->height > 0x7FFFFFFF)
        return Status::Fail(StatusCode::BadHeader, "image has no pixels");
    // Refuses an oversized image before the costly AV1 decode. The greatest depth is assumed, so
    // the answer does not depend on whether alpha turns up later.
    if (const auto refusal = gfx::CheckBitmapSize(int(header->width), int(header->height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();

    // Called once, so an image sequence yields its first frame.
    if (avifResult r = avifDecoderNextImage(&d); r != AVIF_RESULT_OK)
        return Failure(r, d, StatusCode::BadData, bytes);
    const avifImage* image = d.image;
    // The coded image may disagree with the container; the check stands for what was decoded.
    if (const auto refusal = gfx::CheckBitmapSize(int(image->width), int(image->height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None || image->width > 0x7FFFFFFF || image->height > 0x7FFFFFFF)
        return refusal != gfx::BitmapRefusal::None ? FailureFor(refusal).ToStatus()
                                                   : Status::Fail(StatusCode::TooLarge, "image is too large");

    const bool alpha = image->alphaPlane != nullptr;
    const bool grey = !alpha && image->yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
    // Grey images also start at 24 bits, because the conversion below is asked for BGR; ToGrey
    // narrows them afterwards.
    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(int(image->width), int(image->height), alpha ? 32 : 24, bmp); !s)
        return s;

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    // Deeper images, such as 10-bit ones, are scaled down to 8 bits by the conversion.
    rgb.depth = 8;
    rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    // Asks for straight alpha, so libavif divides the colours out again if the file stores them
    // premultiplied.
    rgb.alphaPremultiplied = AVIF_FALSE;
    rgb.pixels = bmp->Data();
    // The bitmap's stride includes row padding, so libavif must step by it and not by width times
    // pixel size.
    rgb.rowBytes = std::uint32_t(bmp->Stride());
    if (avifResult r = avifImageYUVToRGB(image, &rgb); r != AVIF_RESULT_OK)
        return Failure(r, d, StatusCode::BadData, bytes);
    // Must come before TurnAndMirror, or a quarter turn would work on an upside-down picture.
    FlipRows(*bmp);
    if (grey) {
        if (Status s = ToGrey(bmp); !s)
            return s;
    }

    // libavif reports rotation and mirroring but leaves applying them to its caller.
    const bool turns = (image->transformFlags & AVIF_TRANSFORM_IROT) != 0;
    const bool mirrors = (image->transformFlags & AVIF_TRANSFORM_IMIR) != 0;
    if (turns || mirrors) {
        // The angle counts quarter turns, 0 to 3. Both 0 and 1 are real mirror modes, so -1 has to
        // mean none: a file with only a rotation of 3 passes 3 and -1.
        if (Status s = TurnAndMirror(bmp, turns ? image->irot.angle & 3 : 0, mirrors ? image->imir.mode & 1 : -1); !s)
            return s;
    }

    // Copied, since the image's own buffer goes away with the decoder.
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

/*
 * Decodes a WebP file into an upright bitmap plus its ICC, EXIF and XMP blocks. ReadWebp loads the
 * whole file into memory, checks signature, features and size, and reads the metadata before the
 * pixels, because the EXIF orientation decides the bitmap's shape. A still image then goes through
 * libwebp's incremental decoder in steps, an animation through its frame compositor for the first
 * frame alone; both write by way of UprightRows, which also reports progress. A failure leaves the
 * output empty.
 */
#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/MetadataReader.h"
#include "platform/codecs/UprightRows.h"
#include "platform/pixels/Orientation.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace codecs {
namespace {

// A RIFF chunk's size is 32 bits wide, so no WebP is larger.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(0xFFFFFFFFu) + 8;
// The incremental decoder is handed this much more of the file at a time: rows are reported,
// and a cancel heard, after each step, some 15 ms of decoding apart. A lossless step is larger:
// each step costs it up to 16 rows decoded again, where lossy loses a macroblock.
constexpr std::size_t kLossyStepBytes = std::size_t(256) << 10;
constexpr std::size_t kLosslessStepBytes = std::size_t(1) << 20;

// damaged is the text for whatever is neither truncation, lack of memory nor an unsupported
// feature. SUSPENDED would land there too, so DecodeStill deals with it before calling.
Status FromVp8(VP8StatusCode code, const char* damaged)
{
    switch (code) {
    case VP8_STATUS_OK: return Status::Ok();
    case VP8_STATUS_NOT_ENOUGH_DATA: return Status::Fail(StatusCode::Truncated, "file is truncated");
    case VP8_STATUS_OUT_OF_MEMORY: return Status::Fail(StatusCode::NoMemory, "out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return Status::Fail(StatusCode::Unsupported, "unsupported WebP feature");
    case VP8_STATUS_INVALID_PARAM:
    case VP8_STATUS_BITSTREAM_ERROR:
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_USER_ABORT: break;
    }
    return Status::Fail(StatusCode::BadData, damaged);
}

struct DemuxDelete {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDelete {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
struct IncrementalDelete {
    void operator()(WebPIDecoder* d) const { WebPIDelete(d); }
};

// Takes the first chunk of that name; a missing one leaves the vector as it was. The bytes are
// copied, as the iterator points into the file's buffer.
void CopyChunk(WebPDemuxer* demux, const char* fourcc, std::vector<std::uint8_t>& to)
{
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
        to.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
}

void ReadMetadata(const WebPData& data, Metadata& m)
{
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
    // The flags say whether one of the three blocks is announced, which spares the chunk searches
    // when none is. A file the demuxer cannot parse simply has no metadata here; the pixel
    // decoders report the damage.
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & (ICCP_FLAG | EXIF_FLAG | XMP_FLAG)))
        return;
    CopyChunk(demux.get(), "ICCP", m.icc);
    CopyChunk(demux.get(), "EXIF", m.exif);
    CopyChunk(demux.get(), "XMP ", m.xmp);
    // Some writers keep JPEG's APP1 prefix in the chunk.
    static const std::uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
    // Dropped so that the block starts at its TIFF header, as it does in files without the prefix.
    if (m.exif.size() >= 6 && std::memcmp(m.exif.data(), kExifPrefix, 6) == 0)
        m.exif.erase(m.exif.begin(), m.exif.begin() + 6);
}

// The bitmap at the size the image shows, as its orientation turns it.
Status UprightBitmap(const WebPBitstreamFeatures& f, int orientation, gfx::BitmapHandle& bmp)
{
    const bool swaps = gfx::SwapsSides(orientation);
    return NewBitmap(swaps ? f.height : f.width, swaps ? f.width : f.height, f.has_alpha ? 32 : 24, bmp);
}

// libwebp's incremental decoder fed the file a step at a time, its rows written straight into
// the bitmap (bottom-up by flip) or, for a turned image, into a stored copy placed as rows finish.
Status DecodeStill(const std::uint8_t* data, std::size_t size, const WebPBitstreamFeatures& f, int orientation,
                   DecodedImage& out)
{
    gfx::BitmapHandle bmp;
    if (Status s = UprightBitmap(f, orientation, bmp); !s)
        return s;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return Status::Fail(StatusCode::Unsupported, "libwebp version mismatch");
    UprightRows target;
    // The band is the whole height because libwebp puts each row at its own fixed place in the
    // buffer it is given; for a turned image the scratch copy is therefore full-size.
    if (Status s = target.Start(*bmp, f.width, f.height, orientation, f.height); !s)
        return s;
    config.output.colorspace = f.has_alpha ? MODE_BGRA : MODE_BGR;
    // libwebp writes into the memory given here and does not free it.
    config.output.is_external_memory = 1;
    if (target.Turns()) {
        config.output.u.RGBA.rgba = target.Buffer();
        config.output.u.RGBA.stride = int(target.Stride());
        config.output.u.RGBA.size = target.Stride() * std::size_t(f.height);
    } else {
        config.options.flip = 1;
        config.output.u.RGBA.rgba = bmp->Data();
        config.output.u.RGBA.stride = int(bmp->Stride());
        config.output.u.RGBA.size = bmp->ByteSize();
    }
    // Declared after the bitmap, config and target it writes into or refers to, so an early return
    // deletes it first.
    std::unique_ptr<WebPIDecoder, IncrementalDelete> dec(WebPIDecode(nullptr, 0, &config));
    if (!dec)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    const std::size_t step = f.format == 2 ? kLosslessStepBytes : kLossyStepBytes;
    for (std::size_t given = 0;;) {
        // A lossy file of 600 KiB is given up to 256, then 512, then 600 KiB, counted from its
        // start each time. Comparing what remains, rather than given + step, cannot overflow.
        given = size - given > step ? given + step : size;
        const VP8StatusCode code = WebPIUpdate(dec.get(), data, given);
        if (code == VP8_STATUS_OK)
            break;
        if (code != VP8_STATUS_SUSPENDED)
            return FromVp8(code, "image data is damaged");
        // Still waiting with the whole file given: the file ends too early.
        if (given == size)
            return FromVp8(VP8_STATUS_NOT_ENOUGH_DATA, "image data is damaged");
        int rows = 0;
        WebPIDecGetRGB(dec.get(), &rows, nullptr, nullptr, nullptr);
        if (!target.Done(rows))
            return Cancelled();
    }
    // The decoder goes first, as it refers to config.output; the pixels are external memory, so
    // freeing the buffer leaves them alone.
    dec.reset();
    WebPFreeDecBuffer(&config.output);
    // The loop ends without reporting its last step, so the remaining rows of a turned image are
    // placed here, and the bitmap is complete only after this.
    if (!target.Done(f.height))
        return Cancelled();
    out.bitmap = std::move(bmp);
    out.hasAlpha = f.has_alpha != 0;
    return Status::Ok();
}

// The first frame as it shows: composited onto the canvas, which starts transparent.
Status DecodeFirstFrame(const WebPData& data, const WebPBitstreamFeatures& f, int orientation, DecodedImage& out)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return Status::Fail(StatusCode::Unsupported, "libwebp version mismatch");
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDelete> dec(WebPAnimDecoderNew(&data, &options));
    if (!dec)
        return Status::Fail(StatusCode::BadData, "animation is damaged or truncated");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info))
        return Status::Fail(StatusCode::BadHeader, "animation header is damaged");
    // The row length and count below come from f, so a canvas of another size would be read at
    // wrong offsets or past its end.
    if (info.canvas_width != std::uint32_t(f.width) || info.canvas_height != std::uint32_t(f.height))
        return Status::Fail(StatusCode::BadHeader, "animation canvas size is inconsistent");
    const bool alpha = f.has_alpha != 0;
    gfx::BitmapHandle bmp;
    if (Status s = UprightBitmap(f, orientation, bmp); !s)
        return s;
    UprightRows target;
    // The band is the whole height, since all rows are written before the single Done.
    if (Status s = target.Start(*bmp, f.width, f.height, orientation, f.height); !s)
        return s;
    // libwebp composites the frame in one call: a cancel is heard after it.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    // canvas belongs to the decoder, so its rows are copied out while dec is alive.
    if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp) || !canvas)
        return Status::Fail(StatusCode::BadData, "first frame is damaged or truncated");
    if (DecodeCancelled())
        return Cancelled();
    const std::size_t rowBytes = std::size_t(f.width) * 4;
    for (int y = 0; y < f.height; ++y) {
        const std::uint8_t* src = canvas + std::size_t(y) * rowBytes;
        std::uint8_t* dst = target.Row(y);
        if (alpha) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        // The canvas has 4 bytes a pixel even without alpha; the fourth is dropped for a 24-bit
        // bitmap.
        for (int x = 0; x < f.width; ++x, src += 4, dst += 3)
            std::memcpy(dst, src, 3);
    }
    if (!target.Done(f.height))
        return Cancelled();
    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return Status::Ok();
}

Status ReadWebp(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    const std::uint64_t size = in.Size();
    if (size > kMaxFileBytes)
        return Status::Fail(StatusCode::TooLarge, "file is too large");
    if (size < 12)
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[std::size_t(size)]);
    if (!bytes)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    if (!in.Seek(0) || !in.ReadExact(bytes.get(), std::size_t(size)))
        return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    if (!IsWebpSignature(bytes.get(), std::size_t(size)))
        return Status::Fail(StatusCode::NotRecognised, "not a WebP file");

    WebPBitstreamFeatures f;
    if (Status s = FromVp8(WebPGetFeatures(bytes.get(), std::size_t(size), &f), "header is damaged"); !s)
        return s;
    // Checked at the largest depth, and before anything is allocated for pixels.
    if (const auto refusal = gfx::CheckBitmapSize(f.width, f.height, gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();

    const WebPData data{bytes.get(), std::size_t(size)};
    // The orientation is known before the pixels, so rows are placed upright as they come.
    ReadMetadata(data, out.metadata);
    const int exif = ExifOrientation(out.metadata.exif);
    const int orientation = gfx::TurnsUpright(exif) ? exif : 1;
    Status s = f.has_animation ? DecodeFirstFrame(data, f, orientation, out)
                               : DecodeStill(bytes.get(), std::size_t(size), f, orientation, out);
    if (!s) {
        // Metadata is already in out by now; clearing it keeps a failed decode from handing over
        // part of a result.
        out = DecodedImage();
        return s;
    }
    // The EXIF block still carries its own orientation value; this says which turn the pixels have
    // already had, 1 for none.
    out.metadata.orientationApplied = orientation;
    return s;
}

} // namespace

// The length is tested first so that the compare at offset 8 stays inside head. Bytes 4 to 7, the
// RIFF size, are not looked at.
bool IsWebpSignature(const std::uint8_t* head, std::size_t n)
{
    return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

Status DecodeWebp(ByteSource& in, DecodedImage& out)
{
    return ReadWebp(in, out).InFormat("WebP");
}

} // namespace codecs

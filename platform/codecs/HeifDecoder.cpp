/*
 * Decodes the primary image of a HEIF file, through libheif, into a 24-bit bitmap, or a 32-bit one
 * when the image has alpha. DecodeHeif clears the output, runs ReadHeif and clears it again on
 * failure, so a caller gets a finished image or an empty one. ReadHeif loads the input into
 * memory, opens the container, checks the header's size, has libheif decode to interleaved RGB,
 * then copies the rows out in blue, green, red order and reads the metadata last. The loaded bytes
 * must outlive the libheif context, which reads them in place.
 */
#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/WholeInput.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace codecs {
namespace {

// The deleters tie each libheif object to its own release function, so every early return in
// ReadHeif frees what was made so far.
struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The longest side libheif accepts, its own check before ours. libheif allocates a grid's or an
// overlay's canvas, and the planes it converts through, before any data proves them, so a
// 663-byte file claiming 32768 x 32768 costs it over 10 GB; its square stays a quarter of our
// pixel cap, as libheif's own default has it.
constexpr int kMaxSide = 1 << 14;
// 16384 x 16384 is 268,435,456 pixels; raising kMaxSide past what the bitmap cap allows stops the
// build here.
static_assert(std::uint64_t(kMaxSide) * kMaxSide <= gfx::kMaxBitmapPixels);

// stage: what an unexplained failure means at this point, damage to the header or to the pixels.
Status Failure(const heif_error& e, StatusCode stage)
{
    const std::string detail = e.message && e.message[0] ? e.message : "damaged HEIF data";
    // Subcodes come before the code, so a truncated or oversized image is named as such whatever
    // broader error it arrives under.
    if (e.subcode == heif_suberror_End_of_data)
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    if (e.subcode == heif_suberror_Security_limit_exceeded || e.subcode == heif_suberror_Invalid_image_size)
        return Status::Fail(StatusCode::TooLarge, "image is too large");
    switch (e.code) {
    case heif_error_Unsupported_filetype: return Status::Fail(StatusCode::NotRecognised, "not a HEIF file");
    case heif_error_Unsupported_feature: return Status::Fail(StatusCode::Unsupported, "unsupported: " + detail);
    case heif_error_Memory_allocation_error: return Status::Fail(StatusCode::NoMemory, "out of memory");
    case heif_error_Decoder_plugin_error: return Status::Fail(StatusCode::BadData, "damaged image data: " + detail);
    default:
        // Tested before the stage fallback, so input without an ftyp box counts as another format,
        // not as a damaged header.
        if (e.subcode == heif_suberror_No_ftyp_box)
            return Status::Fail(StatusCode::NotRecognised, "not a HEIF file");
        return Status::Fail(stage, (stage == StatusCode::BadHeader ? "damaged header: " : "damaged image data: ")
                                       + detail);
    }
}

// 10 to 16-bit little-endian samples, rounded to 8 bits.
void StoreDeepRow(const std::uint8_t* src, int width, int channels, int bits, std::uint8_t* dst, int dstBpp)
{
    // For 10 bits max is 1023, and a sample of 512 gives (512 * 255 + 511) / 1023 = 128. At 16
    // bits the product still fits in 32 bits.
    const std::uint32_t max = (1u << bits) - 1;
    const int out = dstBpp / 8;
    auto eight = [&](int i) {
        std::uint32_t v = std::uint32_t(src[2 * i]) | std::uint32_t(src[2 * i + 1]) << 8;
        // A sample above max would scale past 255 and wrap in the cast: at 10 bits, 1100 would
        // become 274 and be stored as 18.
        if (v > max)
            v = max;
        return std::uint8_t((v * 255 + max / 2) / max);
    };
    for (int x = 0; x < width; ++x, dst += out) {
        // Indexes here count samples, not bytes; eight() doubles them. The source runs red, green,
        // blue and the bitmap blue, green, red, hence the reversed offsets.
        const int at = x * channels;
        dst[0] = eight(at + 2);
        dst[1] = eight(at + 1);
        dst[2] = eight(at);
        if (out == 4)
            dst[3] = channels == 4 ? eight(at + 3) : 0xFF;
    }
}

// Metadata is optional: a profile or Exif block that cannot be read is left out and the decode
// still succeeds.
void ReadMetadata(const heif_image_handle* handle, Metadata& meta)
{
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    // Only these two types carry ICC bytes; an nclx profile holds coded values instead and is
    // passed over.
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        std::vector<std::uint8_t> icc(size);
        if (size > 0 && heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            meta.icc = std::move(icc);
    }
    heif_item_id id = 0;
    // Room for one ID is offered, so only the first Exif block is used.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
        const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
        std::vector<std::uint8_t> exif(size);
        if (size > 0 && heif_image_handle_get_metadata(handle, id, exif.data()).code == heif_error_Ok)
            meta.exif = TiffExif(exif.data(), exif.size());
    }
}

Status ReadHeif(ByteSource& in, DecodedImage& out)
{
    // Declared before the context so that it is destroyed after it; the context is given no copy
    // of these bytes.
    std::vector<std::uint8_t> bytes;
    if (Status s = ReadWholeSource(in, bytes); !s)
        return s;

    std::unique_ptr<heif_context, ContextDeleter> ctx(heif_context_alloc());
    if (!ctx)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    // Must precede the read below, which already checks sizes against the limit.
    heif_context_set_maximum_image_size_limit(ctx.get(), kMaxSide);
    const int threads = LibraryDecodeThreads();
    // 0 keeps a grid's tiles on the calling thread.
    heif_context_set_max_decoding_threads(ctx.get(), threads > 1 ? threads : 0);
    // When the boxes reach past the end of the input, that explains the failure better than
    // libheif's own error, so it is asked first, here and after decoding.
    if (heif_error e = heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr);
        e.code != heif_error_Ok)
        return BoxesRunPastEnd(bytes) ? Status::Fail(StatusCode::Truncated, "file is truncated")
                                      : Failure(e, StatusCode::BadHeader);

    heif_image_handle* rawHandle = nullptr;
    if (heif_error e = heif_context_get_primary_image_handle(ctx.get(), &rawHandle); e.code != heif_error_Ok)
        return Failure(e, StatusCode::BadHeader);
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);

    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    // Refuses an oversized image from its header, before memory is spent on decoding, and at the
    // largest pixel depth.
    if (const auto refusal = gfx::CheckBitmapSize(width, height, gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // An unknown depth is reported as -1 and so takes the 8-bit path.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    // libheif turns and mirrors the image as irot and imir say, and crops it to clap.
    options->ignore_transformations = 0;
    // Deep samples keep their depth, matching the two-byte layout chosen above; StoreDeepRow does
    // the rounding.
    options->convert_hdr_to_8bit = 0;

    // libheif 1.15 neither reports progress nor stops: a cancel is heard once it returns. The
    // bitmap is made after it, at the size it gives (a clean aperture may crop past the header's).
    heif_image* rawImage = nullptr;
    if (heif_error e = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
        e.code != heif_error_Ok)
        return BoxesRunPastEnd(bytes) ? Status::Fail(StatusCode::Truncated, "file is truncated")
                                      : Failure(e, StatusCode::BadData);
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    if (DecodeCancelled())
        return Cancelled();

    // After the transformations: a turned image has its sides exchanged, a cropped one is smaller.
    const int outW = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int outH = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The range is the sample's real precision, not its storage size. With 16 in place of 10, a
    // white of 1023 would come out as 4.
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    const int channels = alpha ? 4 : 3;
    const int sampleBytes = deep ? 2 : 1;
    // The copy loops rely on these checks: a deep row with alpha, 1000 pixels wide, needs 1000 * 4
    // * 2 = 8000 bytes of stride, and StoreDeepRow reads two bytes per sample.
    if (!plane || outW <= 0 || outH <= 0 || stride <= 0
        || std::size_t(stride) < std::size_t(outW) * channels * sampleBytes || (deep && (bits <= 8 || bits > 16)))
        return Status::Fail(StatusCode::BadData, "unexpected decoded layout");

    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(outW, outH, alpha ? 32 : 24, bmp); !s)
        return s;
    if (Status s = DecodeStarted(*bmp); !s)
        return s;
    // Progress and cancelling are handled once per band: 150 rows report at 64, 128 and 150.
    constexpr int kReportRows = 64;
    for (int y0 = 0; y0 < outH; y0 += kReportRows) {
        const int y1 = std::min(outH, y0 + kReportRows);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src = plane + std::size_t(y) * std::size_t(stride);
            if (deep)
                StoreDeepRow(src, outW, channels, bits, bmp->Row(y), bmp->BitsPerPixel());
            else
                StoreRgbRow(src, outW, channels, bmp->Row(y), bmp->BitsPerPixel());
        }
        if (!DecodeRowsDone(y1, outH))
            return Cancelled();
    }

    ReadMetadata(handle.get(), out.metadata);
    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return Status::Ok();
}

} // namespace

// A match is only a first guess: mif1 and msf1 name no codec, so ReadHeif may still find the
// content unsupported.
bool IsHeifSignature(const std::uint8_t* head, std::size_t n)
{
    for (const char* brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"})
        if (IsFtypBrand(head, n, brand))
            return true;
    return false;
}

Status DecodeHeif(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    Status s = ReadHeif(in, out);
    if (!s)
        out = DecodedImage();
    return std::move(s).InFormat("HEIF");
}

} // namespace codecs

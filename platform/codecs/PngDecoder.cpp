#include "platform/codecs/Decoders.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace codecs {
namespace {

// Everything that the libpng callbacks and the setjmp frames touch. It holds
// plain data only: a longjmp out of libpng runs no destructors.
struct PngContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteSource* source = nullptr;
    // What a libpng error means at this point: a damaged header, or damaged pixels.
    StatusCode stage = StatusCode::BadHeader;
    StatusCode code = StatusCode::Ok;
    char error[160] = {};
};

// The image as libpng will hand it over once the transforms are set.
struct PngLayout {
    int width = 0;
    int height = 0;
    int heldBpp = 0;
    bool hasAlpha = false;
    bool widen2To4 = false; // 2-bit rows arrive packed and are spread to 4 bits
    bool interlaced = false;
    int passes = 1;
    std::size_t rowBytes = 0;
    int tableSize = 0;
    gfx::RGBQuad table[256];
};

void SetError(PngContext& c, StatusCode code, const char* why)
{
    c.code = code;
    std::snprintf(c.error, sizeof c.error, "%s", why);
}

void OnPngError(png_structp png, png_const_charp message)
{
    auto* c = static_cast<PngContext*>(png_get_error_ptr(png));
    // A read failure has already left its own, clearer reason.
    if (c && c->code == StatusCode::Ok)
        SetError(*c, c->stage, message && message[0] ? message : "damaged PNG data");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromSource(png_structp png, png_bytep data, std::size_t n)
{
    auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
    if (c->source->Read(data, n) != n) {
        SetError(*c, StatusCode::Truncated, "file is truncated");
        png_error(png, "truncated");
    }
}

void GreyRamp(PngLayout& l, int depth)
{
    const int levels = 1 << depth;
    for (int i = 0; i < levels; ++i) {
        const auto v = std::uint8_t(i * 255 / (levels - 1));
        l.table[i] = gfx::RGBQuad{v, v, v, 0};
    }
    l.tableSize = levels;
}

// Chooses the held format and the libpng transforms that produce it directly.
void SetTransforms(PngContext& c, PngLayout& l, int colorType, int depth)
{
    png_structp png = c.png;
    const bool trns = png_get_valid(png, c.info, PNG_INFO_tRNS) != 0;
    const bool indexed = colorType == PNG_COLOR_TYPE_PALETTE
        || (colorType == PNG_COLOR_TYPE_GRAY && !trns && depth <= 8);
    if (indexed) {
        l.heldBpp = depth == 2 ? 4 : depth;
        l.widen2To4 = depth == 2;
        if (colorType == PNG_COLOR_TYPE_GRAY) {
            GreyRamp(l, depth);
        } else {
            png_colorp palette = nullptr;
            int count = 0;
            if (png_get_PLTE(png, c.info, &palette, &count) == 0 || !palette)
                count = 0;
            const int room = 1 << depth;
            l.tableSize = count < room ? count : room;
            for (int i = 0; i < l.tableSize; ++i)
                l.table[i] = gfx::RGBQuad{palette[i].blue, palette[i].green, palette[i].red, 0};
        }
        return;
    }
    if (colorType == PNG_COLOR_TYPE_RGB && depth == 8 && !trns) {
        l.heldBpp = 24;
        png_set_bgr(png);
        return;
    }
    l.heldBpp = 32;
    l.hasAlpha = trns || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    if (trns)
        png_set_tRNS_to_alpha(png);
    if (depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_scale_16(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!l.hasAlpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
}

bool ReadHeader(PngContext& c, PngLayout& l)
{
    if (setjmp(png_jmpbuf(c.png)))
        return false;

    // libpng's own size limit is lifted: the check below refuses an oversized
    // image and says that it is too large.
    png_set_user_limits(c.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(c.png, 8u << 20);
    png_set_chunk_cache_max(c.png, 1000);
    // Nothing beyond these chunks changes the held pixels, so the rest is
    // skipped (still CRC-checked) instead of parsed.
    png_set_keep_unknown_chunks(c.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_crc_action(c.png, PNG_CRC_ERROR_QUIT, PNG_CRC_DEFAULT);

    png_read_info(c.png, c.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(c.png, c.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (width == 0 || height == 0) {
        SetError(c, StatusCode::BadHeader, "image has no pixels");
        return false;
    }
    // libpng holds both below 2^31, so they fit an int.
    if (const auto refusal = gfx::CheckBitmapSize(int(width), int(height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None) {
        const BitmapFailure failure = FailureFor(refusal);
        SetError(c, failure.code, failure.reason);
        return false;
    }
    l.width = int(width);
    l.height = int(height);
    l.interlaced = interlace != PNG_INTERLACE_NONE;

    SetTransforms(c, l, colorType, depth);
    l.passes = png_set_interlace_handling(c.png);
    png_read_update_info(c.png, c.info);
    l.rowBytes = png_get_rowbytes(c.png, c.info);
    return true;
}

// Pixels stay MSB-first; every 2-bit index becomes a 4-bit one.
void Widen2To4(const std::uint8_t* src, std::uint8_t* dst, int width)
{
    for (int x = 0; x < width; x += 2) {
        const int hi = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
        const int lo = x + 1 < width ? (src[(x + 1) >> 2] >> (6 - 2 * ((x + 1) & 3))) & 3 : 0;
        dst[x >> 1] = std::uint8_t(hi << 4 | lo);
    }
}

bool ReadPixels(PngContext& c, const PngLayout& l, gfx::Bitmap& bmp, std::uint8_t* scratch)
{
    if (setjmp(png_jmpbuf(c.png)))
        return false;
    c.stage = StatusCode::BadData;

    // Row by row, pass by pass, as png_read_image does, but without an array
    // of row pointers that would outweigh a tall, narrow bitmap.
    for (int pass = 0; pass < l.passes; ++pass) {
        for (int y = 0; y < l.height; ++y) {
            if (!l.widen2To4) {
                png_read_row(c.png, bmp.Row(y), nullptr);
            } else if (l.interlaced) {
                png_read_row(c.png, scratch + std::size_t(y) * l.rowBytes, nullptr);
            } else {
                png_read_row(c.png, scratch, nullptr);
                Widen2To4(scratch, bmp.Row(y), l.width);
            }
        }
    }
    if (l.widen2To4 && l.interlaced) {
        for (int y = 0; y < l.height; ++y)
            Widen2To4(scratch + std::size_t(y) * l.rowBytes, bmp.Row(y), l.width);
    }
    // On to IEND: damage after the last row (a bad checksum, a missing end) fails the file too.
    png_read_end(c.png, nullptr);
    return true;
}

// Read here rather than by libpng, whose refusal of another format's file
// could not be told apart from damage.
Status ReadSignature(ByteSource& in)
{
    std::uint8_t sig[8] = {};
    const std::size_t got = in.Read(sig, sizeof sig);
    if (got == sizeof sig && png_sig_cmp(sig, 0, sizeof sig) == 0)
        return Status::Ok();
    if (got < sizeof sig && (got == 0 || png_sig_cmp(sig, 0, got) == 0))
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    // The binary first bytes survived, the line endings after them did not.
    if (png_sig_cmp(sig, 0, 4) == 0)
        return Status::Fail(StatusCode::BadHeader, "file was corrupted by ASCII conversion");
    return Status::Fail(StatusCode::NotRecognised, "not a PNG file");
}

struct PngReadGuard {
    PngContext& c;
    ~PngReadGuard() { png_destroy_read_struct(&c.png, &c.info, nullptr); }
};

Status ReadPng(ByteSource& in, DecodedImage& out)
{
    out.bitmap.reset();
    out.hasAlpha = false;
    if (Status s = ReadSignature(in); !s)
        return s;

    PngContext c;
    c.source = &in;
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, OnPngError, OnPngWarning);
    if (!c.png)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    PngReadGuard guard{c};
    c.info = png_create_info_struct(c.png);
    if (!c.info)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    png_set_read_fn(c.png, &c, ReadFromSource);
    png_set_sig_bytes(c.png, 8);

    auto layout = std::make_unique<PngLayout>();
    if (!ReadHeader(c, *layout))
        return Status::Fail(c.code, c.error);
    const PngLayout& l = *layout;

    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(l.width, l.height, l.heldBpp, bmp); !s)
        return s;
    const std::size_t needed = l.widen2To4 ? std::size_t(l.width + 1) / 2 : l.rowBytes;
    if (l.rowBytes == 0 || (!l.widen2To4 && needed > bmp->Stride()))
        return Status::Fail(StatusCode::Unsupported, "unexpected row layout");
    for (int i = 0; i < l.tableSize; ++i)
        bmp->ColorTable()[i] = l.table[i];

    std::unique_ptr<std::uint8_t[]> scratch;
    if (l.widen2To4) {
        const std::size_t scratchRows = l.interlaced ? std::size_t(l.height) : 1;
        scratch.reset(new (std::nothrow) std::uint8_t[scratchRows * l.rowBytes]());
    }
    if (l.widen2To4 && !scratch)
        return Status::Fail(StatusCode::NoMemory, "out of memory");

    if (!ReadPixels(c, l, *bmp, scratch.get()))
        return Status::Fail(c.code, c.error);

    out.bitmap = std::move(bmp);
    out.hasAlpha = l.hasAlpha;
    return Status::Ok();
}

} // namespace

bool IsPngSignature(const std::uint8_t* head, std::size_t n)
{
    return n >= 8 && png_sig_cmp(head, 0, 8) == 0;
}

Status DecodePng(ByteSource& in, DecodedImage& out)
{
    return ReadPng(in, out).InFormat("PNG");
}

} // namespace codecs

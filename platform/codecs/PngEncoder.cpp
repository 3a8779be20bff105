#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>

namespace codecs {
namespace {

// ReadRowBgra's 0xAARRGGBB words are fed to libpng as B, G, R, X bytes.
static_assert(std::endian::native == std::endian::little);

// Everything that the libpng callbacks and the setjmp frame touch. It holds
// plain data only: a longjmp out of libpng runs no destructors.
struct PngWriteContext {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteSink* sink = nullptr;
    StatusCode code = StatusCode::Ok;
    char error[160] = {};
};

void SetError(PngWriteContext& c, StatusCode code, const char* why)
{
    c.code = code;
    std::snprintf(c.error, sizeof c.error, "%s", why);
}

void OnPngError(png_structp png, png_const_charp message)
{
    auto* c = static_cast<PngWriteContext*>(png_get_error_ptr(png));
    // A refused write has already left its own, clearer reason.
    if (c && c->code == StatusCode::Ok)
        SetError(*c, StatusCode::WriteFailed, message && message[0] ? message : "cannot encode the image");
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void WriteToSink(png_structp png, png_bytep data, std::size_t n)
{
    auto* c = static_cast<PngWriteContext*>(png_get_io_ptr(png));
    if (!c->sink->Write(data, n)) {
        SetError(*c, StatusCode::WriteFailed, "cannot write the file");
        png_error(png, "write failed");
    }
}

// The sink has no buffer of its own to push out.
void FlushSink(png_structp) {}

// Only trivially destructible locals here, since libpng's errors longjmp back
// into this frame. `scratch` holds one 16-bit row widened to 32 bits.
bool WriteImage(PngWriteContext& c, const gfx::Bitmap& bmp, bool hasAlpha, std::uint32_t* scratch)
{
    if (setjmp(png_jmpbuf(c.png)))
        return false;

    const int width = bmp.Width();
    const int height = bmp.Height();
    const int bpp = bmp.BitsPerPixel();
    const bool indexed = bpp <= 8;
    const bool rgba = bpp == 32 && hasAlpha;
    const int colorType = indexed ? PNG_COLOR_TYPE_PALETTE : rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    png_set_IHDR(c.png, c.info, png_uint_32(width), png_uint_32(height), indexed ? bpp : 8, colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);

    // The whole table, used or not, so the file keeps the depth's table as held.
    png_color palette[256];
    if (indexed) {
        const gfx::RGBQuad* table = bmp.ColorTable();
        const int count = bmp.ColorCount();
        for (int i = 0; i < count; ++i)
            palette[i] = png_color{table[i].red, table[i].green, table[i].blue};
        png_set_PLTE(c.png, c.info, palette, count);
    }

    // zlib level and filters stay libpng's: Z_DEFAULT_COMPRESSION (level 6)
    // with the Z_FILTERED strategy, and each row's filter chosen adaptively
    // among all five, except palette images, which go unfiltered. That is what
    // ImageMagick's -quality 65 (level 6, filter choice 5) asks for.
    png_write_info(c.png, c.info);

    // Held 24- and 32-bit rows go in as they are: libpng swaps B and R and
    // drops the unused fourth byte itself, as it does for widened 16-bit rows.
    if (!indexed) {
        png_set_bgr(c.png);
        if (bpp != 24 && !rgba)
            png_set_filler(c.png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < height; ++y) {
        if (bpp == 16) {
            gfx::ReadRowBgra(bmp, y, 0, width, scratch);
            png_write_row(c.png, reinterpret_cast<png_const_bytep>(scratch));
        } else {
            png_write_row(c.png, bmp.Row(y));
        }
    }
    png_write_end(c.png, nullptr);
    return true;
}

struct PngWriteGuard {
    PngWriteContext& c;
    ~PngWriteGuard() { png_destroy_write_struct(&c.png, &c.info); }
};

Status WritePng(const gfx::Bitmap& bmp, bool hasAlpha, ByteSink& out)
{
    const int width = bmp.Width();
    if (width <= 0 || bmp.Height() <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    if (bmp.BitsPerPixel() <= 8 && !bmp.ColorTable())
        return Status::Fail(StatusCode::NoImage, "indexed image has no colour table");

    // 5-6-5 and 5-5-5 have no PNG form; one row at a time becomes 8 bits a channel.
    std::unique_ptr<std::uint32_t[]> scratch;
    if (bmp.BitsPerPixel() == 16) {
        scratch.reset(new (std::nothrow) std::uint32_t[std::size_t(width)]);
        if (!scratch)
            return Status::Fail(StatusCode::NoMemory, "out of memory");
    }

    PngWriteContext c;
    c.sink = &out;
    c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, OnPngError, OnPngWarning);
    if (!c.png)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    PngWriteGuard guard{c};
    // libpng refuses to write a side longer than it would read back.
    if (png_uint_32(width) > png_get_user_width_max(c.png) || png_uint_32(bmp.Height()) > png_get_user_height_max(c.png))
        return Status::Fail(StatusCode::TooLarge, "image is too large for a PNG file");
    c.info = png_create_info_struct(c.png);
    if (!c.info)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    png_set_write_fn(c.png, &c, WriteToSink, FlushSink);

    if (!WriteImage(c, bmp, hasAlpha, scratch.get()))
        return Status::Fail(c.code, c.error);
    return Status::Ok();
}

} // namespace

Status EncodePng(const gfx::Bitmap& bitmap, bool hasAlpha, ByteSink& out)
{
    return WritePng(bitmap, hasAlpha, out).InFormat("PNG");
}

} // namespace codecs

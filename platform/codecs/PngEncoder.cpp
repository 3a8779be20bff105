#include "platform/codecs/MetadataWriter.h"
#include "platform/codecs/PngBands.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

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

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

// What the file carries beside its pixels, in libpng's own terms, prepared before
// the setjmp frame: the png_text entries point into the strings held here.
struct PngExtras {
    std::vector<std::uint8_t> exif;
    std::vector<std::string> keys;
    std::vector<std::string> texts;
    std::vector<bool> latin1;
    std::vector<png_text> chunks;
};

// A keyword is 1 to 79 Latin-1 characters, printable, with no leading, trailing or
// doubled space; libpng fails the whole file on any other.
bool ValidKeyword(const std::string& key)
{
    if (key.empty() || key.size() > 79 || key.front() == ' ' || key.back() == ' ' ||
        key.find("  ") != std::string::npos)
        return false;
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || (c > 126 && c < 161))
            return false;
    }
    return true;
}

void AddText(PngExtras& e, const std::string& keyword, const std::string& text)
{
    std::string key;
    if (!Utf8ToLatin1(keyword, key) || !ValidKeyword(key))
        return;
    std::string latin1;
    const bool inLatin1 = Utf8ToLatin1(text, latin1);
    e.keys.push_back(key);
    e.texts.push_back(inLatin1 ? latin1 : text);
    e.latin1.push_back(inLatin1);
}

void PrepareExtras(PngExtras& e, const gfx::Bitmap& bmp, const Metadata& metadata)
{
    e.exif = ExifForSave(metadata.exif, bmp.Width(), bmp.Height());
    bool hasComment = false;
    for (const TextEntry& entry : metadata.text) {
        // The packet in metadata.xmp wins over a copy among the text chunks.
        if (entry.keyword == kXmpKeyword && !metadata.xmp.empty())
            continue;
        hasComment = hasComment || entry.keyword == "Comment";
        AddText(e, entry.keyword, entry.text);
    }
    if (!metadata.comment.empty() && !hasComment)
        AddText(e, "Comment", metadata.comment);
    if (!metadata.xmp.empty()) {
        e.keys.emplace_back(kXmpKeyword);
        e.texts.emplace_back(metadata.xmp.begin(), metadata.xmp.end());
        e.latin1.push_back(false);
    }
    // Only now that the strings stay where they are.
    for (std::size_t i = 0; i < e.keys.size(); ++i) {
        png_text t{};
        t.compression = e.latin1[i] ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
        t.key = e.keys[i].data();
        t.text = e.texts[i].data();
        t.text_length = e.texts[i].size();
        e.chunks.push_back(t);
    }
}

// The palette's opacity as tRNS holds it: the entries after the last translucent one
// are opaque by default and left out.
int TransparencyCount(const gfx::Bitmap& bmp)
{
    int n = std::min(int(bmp.paletteAlpha.size()), bmp.ColorCount());
    while (n > 0 && bmp.paletteAlpha[std::size_t(n - 1)] == 255)
        --n;
    return n;
}

// Set before png_write_info, which puts them before PLTE or IDAT as each must be.
void SetMetadataChunks(PngWriteContext& c, const Metadata& metadata, const PngExtras& extras)
{
    if (!metadata.icc.empty()) {
        png_set_iCCP(c.png, c.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE, metadata.icc.data(),
                     png_uint_32(metadata.icc.size()));
    } else {
        const PngColour& colour = metadata.pngColour;
        if (colour.chromaticities && colour.chromaticities->size() == 8) {
            const std::vector<double>& v = *colour.chromaticities;
            png_set_cHRM(c.png, c.info, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        }
        if (colour.gamma > 0)
            png_set_gAMA(c.png, c.info, colour.gamma);
        if (colour.srgbIntent && *colour.srgbIntent >= 0 && *colour.srgbIntent <= 3)
            png_set_sRGB(c.png, c.info, *colour.srgbIntent);
    }
    if (!extras.exif.empty())
        png_set_eXIf_1(c.png, c.info, png_uint_32(extras.exif.size()), const_cast<png_bytep>(extras.exif.data()));
    if (!extras.chunks.empty())
        png_set_text(c.png, c.info, extras.chunks.data(), int(extras.chunks.size()));
}

// Only trivially destructible locals here, since libpng's errors longjmp back
// into this frame. `scratch` holds one 16-bit row widened to 32 bits. With
// `headOnly` it stops before the pixels, which the banded writer then writes.
bool WriteImage(PngWriteContext& c, const gfx::Bitmap& bmp, bool hasAlpha, std::uint32_t* scratch,
                const Metadata& metadata, const PngExtras& extras, bool headOnly)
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
        if (const int n = TransparencyCount(bmp); n > 0)
            png_set_tRNS(c.png, c.info, bmp.paletteAlpha.data(), n, nullptr);
    }
    SetMetadataChunks(c, metadata, extras);

    // zlib level and filters stay libpng's: Z_DEFAULT_COMPRESSION (level 6)
    // with the Z_FILTERED strategy, and each row's filter chosen adaptively
    // among all five, except palette images, which go unfiltered. That is what
    // ImageMagick's -quality 65 (level 6, filter choice 5) asks for.
    png_write_info(c.png, c.info);
    if (headOnly)
        return true;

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

Status WritePng(const gfx::Bitmap& bmp, bool hasAlpha, const Metadata& metadata, ByteSink& out)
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

    PngExtras extras;
    try {
        PrepareExtras(extras, bmp, metadata);
    } catch (const std::bad_alloc&) {
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    }

    PngWriteContext c;
    c.sink = &out;
    c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, OnPngError, OnPngWarning);
    if (!c.png)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    PngWriteGuard guard{c};
    // Any side that fits a bitmap fits a PNG: libpng's default cap of a million
    // pixels is its readers' guard, and our decoder lifts it too.
    png_set_user_limits(c.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    c.info = png_create_info_struct(c.png);
    if (!c.info)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    png_set_write_fn(c.png, &c, WriteToSink, FlushSink);
    // A profile or chunk that libpng finds wrong is left out with a warning, not
    // made a failure of the whole save.
    png_set_benign_errors(c.png, 1);

    const int bands = PngBandsFor(bmp);
    if (!WriteImage(c, bmp, hasAlpha, scratch.get(), metadata, extras, bands > 0))
        return Status::Fail(c.code, c.error);
    if (bands > 0)
        return WritePngBands(bmp, bmp.BitsPerPixel() == 32 && hasAlpha, bands, out);
    return Status::Ok();
}

} // namespace

Status EncodePng(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    return WritePng(bitmap, hasAlpha, metadata, out).InFormat("PNG");
}

} // namespace codecs

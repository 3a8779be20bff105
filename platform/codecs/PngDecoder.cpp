#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/MetadataReader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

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

const png_byte kColourChunks[] = "sRGB\0gAMA\0cHRM";

bool ReadHeader(PngContext& c, PngLayout& l)
{
    if (setjmp(png_jmpbuf(c.png)))
        return false;

    // libpng's own size limit is lifted: the check below refuses an oversized
    // image and says that it is too large.
    png_set_user_limits(c.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(c.png, 8u << 20);
    png_set_chunk_cache_max(c.png, 1000);
    // Beside the pixels only the metadata an image carries through a save is parsed; the
    // rest is skipped (still CRC-checked).
    png_set_keep_unknown_chunks(c.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kParsed[] = "iCCP\0eXIf\0tEXt\0zTXt\0iTXt\0tRNS";
    png_set_keep_unknown_chunks(c.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kParsed, int(sizeof kParsed / 5));
    // Kept raw: libpng would fill in a gamma and white point for an sRGB chunk alone, and
    // what is saved again must be what the file said.
    png_set_keep_unknown_chunks(c.png, PNG_HANDLE_CHUNK_ALWAYS, kColourChunks, int(sizeof kColourChunks / 5));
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
            // Interlaced rows are whole only in the last pass.
            const bool going = l.interlaced ? DecodeProgress((pass + double(y + 1) / l.height) / l.passes)
                                            : DecodeRowsDone(y + 1, l.height);
            if (!going) {
                SetError(c, StatusCode::Cancelled, "the decode was stopped");
                return false;
            }
        }
    }
    if (l.widen2To4 && l.interlaced) {
        for (int y = 0; y < l.height; ++y)
            Widen2To4(scratch + std::size_t(y) * l.rowBytes, bmp.Row(y), l.width);
    }
    // On to IEND: damage after the last row (a bad checksum, a missing end) fails the file too.
    // Text and EXIF written after the pixels join what came before them.
    png_read_end(c.png, c.info);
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

std::string Latin1ToUtf8(const char* text, std::size_t n)
{
    std::string utf8;
    utf8.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto ch = static_cast<unsigned char>(text[i]);
        if (ch < 0x80) {
            utf8 += char(ch);
        } else {
            utf8 += char(0xC0 | ch >> 6);
            utf8 += char(0x80 | (ch & 0x3F));
        }
    }
    return utf8;
}

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// ImageMagick's and exiftool's older home for EXIF in a PNG: a text chunk holding a line
// with the kind, a line with the byte count, then the bytes in hex. Empty when damaged.
std::vector<std::uint8_t> RawProfileBytes(const std::string& text)
{
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t'))
            ++at;
    };
    skipSpace();
    while (at < text.size() && text[at] != '\n')
        ++at;
    skipSpace();
    std::size_t count = 0;
    bool digits = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && count < (std::size_t(1) << 24)) {
        count = count * 10 + std::size_t(text[at++] - '0');
        digits = true;
    }
    if (!digits || count > text.size() / 2)
        return {};
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count);
    int high = -1;
    for (; at < text.size() && bytes.size() < count; ++at) {
        const int v = HexDigit(text[at]);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(std::uint8_t(high << 4 | v));
            high = -1;
        }
    }
    if (bytes.size() != count)
        return {};
    static const std::uint8_t kPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    if (bytes.size() >= sizeof kPrefix && std::memcmp(bytes.data(), kPrefix, sizeof kPrefix) == 0)
        bytes.erase(bytes.begin(), bytes.begin() + sizeof kPrefix);
    return bytes;
}

// What libpng read of the ancillary chunks, before the pixels and after them.
void ReadMetadata(const PngContext& c, Metadata& m)
{
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(c.png, c.info, &name, &compression, &profile, &profileSize) && profile)
        m.icc.assign(profile, profile + profileSize);

    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(c.png, c.info, &exifSize, &exif) && exif)
        m.exif.assign(exif, exif + exifSize);

    png_textp texts = nullptr;
    int count = 0;
    png_get_text(c.png, c.info, &texts, &count);
    for (int i = 0; i < count && texts; ++i) {
        const png_text& t = texts[i];
        if (!t.key)
            continue;
        const bool international = t.compression == PNG_ITXT_COMPRESSION_NONE
            || t.compression == PNG_ITXT_COMPRESSION_zTXt;
        const std::size_t length = !t.text ? 0 : international ? t.itxt_length : t.text_length;
        TextEntry entry{Latin1ToUtf8(t.key, std::strlen(t.key)),
                        !t.text ? std::string() : international ? std::string(t.text, length)
                                                                 : Latin1ToUtf8(t.text, length)};
        if (entry.keyword == "XML:com.adobe.xmp") {
            if (m.xmp.empty())
                m.xmp.assign(entry.text.begin(), entry.text.end());
            continue;
        }
        if (entry.keyword == "Raw profile type exif" || entry.keyword == "Raw profile type APP1") {
            // An eXIf chunk, where there is one, is the newer and wins.
            if (m.exif.empty())
                m.exif = RawProfileBytes(entry.text);
            if (!m.exif.empty())
                continue;
        }
        m.text.push_back(std::move(entry));
    }

    // The first of each colour chunk, with the length and range PNG gives it; others are ignored.
    png_unknown_chunkp chunks = nullptr;
    const int chunkCount = png_get_unknown_chunks(c.png, c.info, &chunks);
    bool srgb = false, gama = false, chrm = false;
    for (int i = 0; i < chunkCount && chunks; ++i) {
        const png_unknown_chunk& u = chunks[i];
        auto is = [&](const char* name) { return std::memcmp(u.name, name, 4) == 0; };
        if (is("sRGB") && !srgb && u.size == 1 && u.data[0] <= 3) {
            m.pngColour.srgbIntent = u.data[0];
            srgb = true;
        } else if (is("gAMA") && !gama && u.size == 4 && png_get_uint_32(u.data) != 0) {
            m.pngColour.gamma = png_get_uint_32(u.data) / 100000.0;
            gama = true;
        } else if (is("cHRM") && !chrm && u.size == 32) {
            std::vector<double> xy(8);
            for (std::size_t k = 0; k < 8; ++k)
                xy[k] = png_get_uint_32(u.data + 4 * k) / 100000.0;
            m.pngColour.chromaticities = std::move(xy);
            chrm = true;
        }
    }
}

// A palette's tRNS: one opacity per table entry, entries past the chunk opaque.
void ReadPaletteAlpha(const PngContext& c, gfx::Bitmap& bmp)
{
    if (png_get_color_type(c.png, c.info) != PNG_COLOR_TYPE_PALETTE)
        return;
    png_bytep alpha = nullptr;
    int count = 0;
    if (!png_get_tRNS(c.png, c.info, &alpha, &count, nullptr) || !alpha || count <= 0)
        return;
    bmp.paletteAlpha.assign(std::size_t(bmp.ColorCount()), 0xFF);
    for (int i = 0; i < count && i < bmp.ColorCount(); ++i)
        bmp.paletteAlpha[std::size_t(i)] = alpha[i];
}

struct PngReadGuard {
    PngContext& c;
    ~PngReadGuard() { png_destroy_read_struct(&c.png, &c.info, nullptr); }
};

Status ReadPng(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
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

    if (Status s = DecodeStarted(*bmp, !l.interlaced); !s)
        return s;

    std::unique_ptr<std::uint8_t[]> scratch;
    if (l.widen2To4) {
        const std::size_t scratchRows = l.interlaced ? std::size_t(l.height) : 1;
        scratch.reset(new (std::nothrow) std::uint8_t[scratchRows * l.rowBytes]());
    }
    if (l.widen2To4 && !scratch)
        return Status::Fail(StatusCode::NoMemory, "out of memory");

    if (!ReadPixels(c, l, *bmp, scratch.get()))
        return Status::Fail(c.code, c.error);
    ReadPaletteAlpha(c, *bmp);

    out.bitmap = std::move(bmp);
    out.hasAlpha = l.hasAlpha;
    ReadMetadata(c, out.metadata);
    return TurnUpright(out);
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

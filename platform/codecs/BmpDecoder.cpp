#include "platform/codecs/Decoders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <memory>
#include <new>

namespace codecs {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiJpeg = 4;
constexpr std::uint32_t kBiPng = 5;
constexpr std::uint32_t kBiAlphaBitfields = 6;
// OS/2 2.x reuses two compression numbers.
constexpr std::uint32_t kOs2Huffman = 3;
constexpr std::uint32_t kOs2Rle24 = 4;

constexpr std::uint64_t kFileHeaderSize = 14;

std::uint16_t Le16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

enum class Coding { Raw, Rle8, Rle4, Rle24 };

struct Header {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitCount = 0;
    Coding coding = Coding::Raw;
    bool hasMasks = false;           // 16 and 32 bpp: masks below describe the pixels
    std::uint32_t masks[4] = {};     // red, green, blue, alpha
    std::uint64_t paletteOffset = 0;
    int paletteEntries = 0;          // already clamped to 2^bpp and to the room before the pixels
    int paletteEntrySize = 4;
    std::uint64_t pixelOffset = 0;
    std::uint64_t fileStride = 0;    // bytes per stored row for uncompressed data
};

Status Fail(const std::string& why)
{
    return Status::Fail("BMP " + why);
}

bool IsKnownHeaderSize(std::uint32_t size)
{
    switch (size) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
    }
}

bool IsKnownBitCount(int bits)
{
    switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 64: return true;
    default: return false;
    }
}

Status CheckMasks(const std::uint32_t (&m)[4], int bitCount)
{
    const std::uint32_t limit = bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    std::uint32_t seen = 0;
    for (std::uint32_t mask : m) {
        if (mask & ~limit)
            return Fail("bit field mask lies outside the pixel");
        if (mask & seen)
            return Fail("bit field masks overlap");
        seen |= mask;
    }
    if ((m[0] | m[1] | m[2]) == 0)
        return Fail("bit field masks are all zero");
    return Status::Ok();
}

Status ReadHeader(ByteSource& in, Header& h)
{
    const std::uint64_t fileSize = in.Size();
    std::uint8_t fh[kFileHeaderSize];
    if (!in.Seek(0) || !in.ReadExact(fh, sizeof fh))
        return Fail("file is too short for its header");
    if (fh[0] == 'B' && fh[1] == 'A')
        return Fail("bitmap arrays are not supported");
    if (fh[0] != 'B' || fh[1] != 'M')
        return Status::Fail("not a BMP file");
    h.pixelOffset = Le32(fh + 10);

    std::uint8_t ih[124] = {};
    if (!in.ReadExact(ih, 4))
        return Fail("header is truncated");
    const std::uint32_t headerSize = Le32(ih);
    if (!IsKnownHeaderSize(headerSize))
        return Fail("header size " + std::to_string(headerSize) + " is not a known kind");
    if (!in.ReadExact(ih + 4, headerSize - 4))
        return Fail("header is truncated");

    const bool core = headerSize == 12;
    const bool os2v2 = headerSize == 16 || headerSize == 64;
    std::int64_t width, height;
    unsigned planes;
    std::uint32_t compression = kBiRgb, colorsUsed = 0;
    if (core) {
        width = Le16(ih + 4);
        height = Le16(ih + 6);
        planes = Le16(ih + 8);
        h.bitCount = Le16(ih + 10);
        h.paletteEntrySize = 3;
    } else {
        width = std::int32_t(Le32(ih + 4));
        height = std::int32_t(Le32(ih + 8));
        planes = Le16(ih + 12);
        h.bitCount = Le16(ih + 14);
        compression = Le32(ih + 16);
        colorsUsed = Le32(ih + 32);
    }

    if (width <= 0)
        return Fail("width must be positive");
    if (height == 0)
        return Fail("height is zero");
    h.topDown = height < 0;
    height = height < 0 ? -height : height;
    if (height > INT32_MAX)
        return Fail("height is out of range");
    if (std::uint64_t(width) * std::uint64_t(height) > gfx::kMaxBitmapPixels)
        return Fail("image is too large");
    h.width = int(width);
    h.height = int(height);
    if (planes != 1)
        return Fail("planes must be 1");
    if (!os2v2 && (compression == kBiJpeg || compression == kBiPng))
        return Fail("with embedded JPEG or PNG data is not supported");
    if (!IsKnownBitCount(h.bitCount))
        return Fail("bit count " + std::to_string(h.bitCount) + " is not supported");

    int masksWanted = 0;
    switch (compression) {
    case kBiRgb:
        break;
    case kBiRle8:
        if (h.bitCount != 8)
            return Fail("RLE8 compression needs 8 bits per pixel");
        h.coding = Coding::Rle8;
        break;
    case kBiRle4:
        if (h.bitCount != 4)
            return Fail("RLE4 compression needs 4 bits per pixel");
        h.coding = Coding::Rle4;
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (os2v2 && compression == kOs2Huffman)
            return Fail("Huffman compression is not supported");
        if (h.bitCount != 16 && h.bitCount != 32)
            return Fail("bit fields need 16 or 32 bits per pixel");
        masksWanted = compression == kBiAlphaBitfields ? 4 : 3;
        break;
    case kOs2Rle24: // only OS/2 headers get here
        if (h.bitCount != 24)
            return Fail("RLE24 compression needs 24 bits per pixel");
        h.coding = Coding::Rle24;
        break;
    default:
        return Fail("compression " + std::to_string(compression) + " is not supported");
    }
    if (h.coding != Coding::Raw && h.topDown)
        return Fail("with RLE compression cannot be top-down");

    // V2 and later headers hold the masks themselves; a plain info header is
    // followed by them.
    const int masksInHeader = os2v2 ? 0 : headerSize >= 56 ? 4 : headerSize >= 52 ? 3 : 0;
    const int masksAfter = std::max(0, masksWanted - masksInHeader);
    for (int i = 0; i < masksInHeader; ++i)
        h.masks[i] = Le32(ih + 40 + 4 * i);
    if (masksAfter > 0) {
        std::uint8_t extra[16];
        if (!in.ReadExact(extra, 4 * std::size_t(masksAfter)))
            return Fail("bit field masks are truncated");
        for (int i = 0; i < masksAfter; ++i)
            h.masks[masksInHeader + i] = Le32(extra + 4 * i);
    }
    if (masksWanted > 0) {
        h.hasMasks = true;
        if (Status s = CheckMasks(h.masks, h.bitCount); !s)
            return s;
    } else if (h.bitCount == 16 || h.bitCount == 32) {
        const std::uint32_t alpha = masksInHeader == 4 ? h.masks[3] : 0;
        if (h.bitCount == 16) {
            h.masks[0] = 0x7C00; h.masks[1] = 0x03E0; h.masks[2] = 0x001F;
        } else {
            h.masks[0] = 0x00FF0000; h.masks[1] = 0x0000FF00; h.masks[2] = 0x000000FF;
        }
        // An alpha mask in a later header is honoured where it fits beside the colours.
        h.masks[3] = alpha;
        if (alpha && !CheckMasks(h.masks, h.bitCount))
            h.masks[3] = 0;
        h.hasMasks = true;
    }

    h.paletteOffset = kFileHeaderSize + headerSize + 4 * std::uint64_t(masksAfter);
    if (h.pixelOffset < h.paletteOffset)
        return Fail("pixel data offset points into the header");
    if (h.pixelOffset > fileSize)
        return Fail("pixel data offset lies beyond the end of the file");
    if (h.bitCount <= 8) {
        const std::uint64_t full = std::uint64_t(1) << h.bitCount;
        std::uint64_t entries = colorsUsed == 0 ? full : std::min<std::uint64_t>(colorsUsed, full);
        entries = std::min(entries, (h.pixelOffset - h.paletteOffset) / unsigned(h.paletteEntrySize));
        h.paletteEntries = int(entries);
    }

    if (h.coding == Coding::Raw) {
        h.fileStride = (std::uint64_t(h.width) * unsigned(h.bitCount) + 31) / 32 * 4;
        // The last row may go without its padding.
        const std::uint64_t lastRow = (std::uint64_t(h.width) * unsigned(h.bitCount) + 7) / 8;
        const std::uint64_t needed = h.fileStride * std::uint64_t(h.height - 1) + lastRow;
        if (needed > fileSize - h.pixelOffset)
            return Fail("pixel data is truncated");
    }
    return Status::Ok();
}

using Palette = std::array<gfx::RGBQuad, 256>;

Status ReadPalette(ByteSource& in, const Header& h, Palette& table)
{
    if (h.paletteEntries == 0)
        return Status::Ok();
    std::uint8_t raw[256 * 4];
    const std::size_t bytes = std::size_t(h.paletteEntries) * unsigned(h.paletteEntrySize);
    if (!in.Seek(h.paletteOffset) || !in.ReadExact(raw, bytes))
        return Fail("palette is truncated");
    for (int i = 0; i < h.paletteEntries; ++i) {
        const std::uint8_t* p = raw + std::size_t(i) * unsigned(h.paletteEntrySize);
        table[i] = gfx::RGBQuad{p[0], p[1], p[2], 0};
    }
    return Status::Ok();
}

// Widens one masked channel to 8 bits with rounding, whatever its width.
class Channel {
public:
    explicit Channel(std::uint32_t mask)
        : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask ? mask >> shift_ : 0) {}
    bool present() const { return mask_ != 0; }
    std::uint8_t operator()(std::uint32_t px) const
    {
        if (!max_)
            return 0;
        const std::uint64_t v = (px & mask_) >> shift_;
        return std::uint8_t((v * 255 + max_ / 2) / max_);
    }

private:
    std::uint32_t mask_;
    int shift_;
    std::uint64_t max_;
};

struct Channels {
    explicit Channels(const std::uint32_t (&m)[4]) : r(m[0]), g(m[1]), b(m[2]), a(m[3]) {}
    Channel r, g, b, a;
};

void ConvertMasked(const std::uint8_t* src, std::uint8_t* dst, int width, int bitCount,
                   const Channels& ch)
{
    for (int x = 0; x < width; ++x, dst += 4) {
        const std::uint32_t px = bitCount == 16 ? Le16(src + 2 * std::size_t(x))
                                                : Le32(src + 4 * std::size_t(x));
        dst[0] = ch.b(px);
        dst[1] = ch.g(px);
        dst[2] = ch.r(px);
        dst[3] = ch.a(px);
    }
}

void ConvertIndex2(const std::uint8_t* src, std::uint8_t* dst, int width, const gfx::RGBQuad* table)
{
    for (int x = 0; x < width; ++x, dst += 4) {
        const gfx::RGBQuad& c = table[(src[x >> 2] >> (6 - 2 * (x & 3))) & 3];
        dst[0] = c.blue;
        dst[1] = c.green;
        dst[2] = c.red;
        dst[3] = 0;
    }
}

// 64-bit pixels are linear fixed point with 1.0 at 8192; colours get the sRGB curve.
const std::array<std::uint8_t, 8193>& LinearToSrgb()
{
    static const std::array<std::uint8_t, 8193> table = [] {
        std::array<std::uint8_t, 8193> t{};
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double c = double(i) / 8192.0;
            const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
            t[i] = std::uint8_t(std::clamp(s * 255.0 + 0.5, 0.0, 255.0));
        }
        return t;
    }();
    return table;
}

void ConvertRgba64(const std::uint8_t* src, std::uint8_t* dst, int width)
{
    const auto& curve = LinearToSrgb();
    auto fixed = [](const std::uint8_t* p) {
        const std::int16_t v = std::int16_t(Le16(p));
        return std::size_t(std::clamp<int>(v, 0, 8192));
    };
    for (int x = 0; x < width; ++x, src += 8, dst += 4) {
        dst[0] = curve[fixed(src)];
        dst[1] = curve[fixed(src + 2)];
        dst[2] = curve[fixed(src + 4)];
        dst[3] = std::uint8_t((fixed(src + 6) * 255 + 4096) / 8192);
    }
}

enum class RowForm { Copy, Masked, Index2, Rgba64 };

Status ReadRows(ByteSource& in, const Header& h, RowForm form, const Palette& palette,
                gfx::Bitmap& bmp)
{
    const std::size_t rowBytes = std::size_t((std::uint64_t(h.width) * unsigned(h.bitCount) + 7) / 8);
    const std::size_t padding = std::size_t(h.fileStride) - rowBytes;
    std::unique_ptr<std::uint8_t[]> scratch;
    if (form != RowForm::Copy) {
        scratch.reset(new (std::nothrow) std::uint8_t[rowBytes]);
        if (!scratch)
            return Fail("row buffer cannot be allocated");
    }
    const Channels channels(h.masks);
    if (!in.Seek(h.pixelOffset))
        return Fail("pixel data is truncated");
    for (int i = 0; i < h.height; ++i) {
        std::uint8_t* dst = bmp.Row(h.topDown ? i : h.height - 1 - i);
        std::uint8_t* src = scratch ? scratch.get() : dst;
        if (!in.ReadExact(src, rowBytes))
            return Fail("pixel data is truncated");
        std::uint8_t pad[4];
        if (i + 1 < h.height && padding && !in.ReadExact(pad, padding))
            return Fail("pixel data is truncated");
        switch (form) {
        case RowForm::Copy: break;
        case RowForm::Masked: ConvertMasked(src, dst, h.width, h.bitCount, channels); break;
        case RowForm::Index2: ConvertIndex2(src, dst, h.width, palette.data()); break;
        case RowForm::Rgba64: ConvertRgba64(src, dst, h.width); break;
        }
    }
    return Status::Ok();
}

// RLE streams are read through a small buffer, bounded by the end of the file.
class ByteStream {
public:
    explicit ByteStream(ByteSource& in) : in_(in) {}
    bool Next(std::uint8_t& b)
    {
        if (pos_ == len_) {
            len_ = in_.Read(buf_, sizeof buf_);
            pos_ = 0;
            if (len_ == 0)
                return false;
        }
        b = buf_[pos_++];
        return true;
    }

private:
    ByteSource& in_;
    std::uint8_t buf_[4096];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// Decodes RLE8, RLE4 or RLE24. Runs and deltas are clipped to the bitmap;
// pixels the stream never reaches keep index 0 (or black).
Status DecodeRle(ByteSource& in, const Header& h, gfx::Bitmap& bmp)
{
    if (!in.Seek(h.pixelOffset))
        return Fail("pixel data is truncated");
    ByteStream s(in);
    const int width = h.width, height = h.height;
    int x = 0, y = 0; // y counts stored rows from the bottom
    std::uint8_t* row = bmp.Row(height - 1);

    auto put = [&](std::uint32_t v) {
        if (x >= width)
            return;
        switch (h.coding) {
        case Coding::Rle8: row[x] = std::uint8_t(v); break;
        case Coding::Rle4: {
            std::uint8_t& b = row[x >> 1];
            b = (x & 1) ? std::uint8_t((b & 0xF0) | v) : std::uint8_t((b & 0x0F) | (v << 4));
            break;
        }
        case Coding::Rle24: {
            std::uint8_t* p = row + 3 * std::size_t(x);
            p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v >> 16);
            break;
        }
        case Coding::Raw: break;
        }
        ++x;
    };
    auto readPixel = [&](std::uint32_t& v) {
        std::uint8_t b0, b1, b2;
        if (h.coding != Coding::Rle24) {
            if (!s.Next(b0))
                return false;
            v = b0;
            return true;
        }
        if (!s.Next(b0) || !s.Next(b1) || !s.Next(b2))
            return false;
        v = b0 | (std::uint32_t(b1) << 8) | (std::uint32_t(b2) << 16);
        return true;
    };
    const Status truncated = Fail("pixel data is truncated");

    for (;;) {
        std::uint8_t count, code;
        if (!s.Next(count) || !s.Next(code))
            return truncated;
        if (count > 0) {
            std::uint32_t v = code;
            if (h.coding == Coding::Rle24) {
                std::uint8_t g, r;
                if (!s.Next(g) || !s.Next(r))
                    return truncated;
                v = code | (std::uint32_t(g) << 8) | (std::uint32_t(r) << 16);
            }
            for (int i = 0; i < count && x < width; ++i)
                put(h.coding == Coding::Rle4 ? ((i & 1) ? v & 0x0F : v >> 4) : v);
            continue;
        }
        if (code == 0 || code == 2) {
            int dx = 0, dy = 1;
            if (code == 2) {
                std::uint8_t a, b;
                if (!s.Next(a) || !s.Next(b))
                    return truncated;
                dx = a;
                dy = b;
            } else {
                x = 0;
            }
            x = std::min(width, x + dx);
            y += dy;
            if (y >= height)
                return Status::Ok();
            row = bmp.Row(height - 1 - y);
            continue;
        }
        if (code == 1)
            return Status::Ok();
        // Absolute run of `code` pixels, padded to an even byte count.
        std::size_t bytes = 0;
        for (int i = 0; i < code; ++i) {
            std::uint32_t v;
            if (h.coding == Coding::Rle4) {
                if (!(i & 1)) {
                    if (!readPixel(v))
                        return truncated;
                    ++bytes;
                    put(v >> 4);
                    if (i + 1 < code)
                        put(v & 0x0F);
                }
                continue;
            }
            if (!readPixel(v))
                return truncated;
            bytes += h.coding == Coding::Rle24 ? 3 : 1;
            put(v);
        }
        std::uint8_t pad;
        if ((bytes & 1) && !s.Next(pad))
            return truncated;
    }
}

} // namespace

bool IsBmpSignature(const std::uint8_t* head, std::size_t n)
{
    return n >= 2 && head[0] == 'B' && head[1] == 'M';
}

Status DecodeBmp(ByteSource& in, DecodedImage& out)
{
    out.bitmap.reset();
    out.hasAlpha = false;

    Header h;
    if (Status s = ReadHeader(in, h); !s)
        return s;

    int outBits = h.bitCount;
    bool hasAlpha = false;
    RowForm form = RowForm::Copy;
    bool is565 = false;
    if (h.bitCount == 2) {
        outBits = 32;
        form = RowForm::Index2;
    } else if (h.bitCount == 64) {
        outBits = 32;
        form = RowForm::Rgba64;
        hasAlpha = true;
    } else if (h.hasMasks) {
        const std::uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2], a = h.masks[3];
        hasAlpha = a != 0;
        if (h.bitCount == 16 && !hasAlpha && r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
            form = RowForm::Copy;
        } else if (h.bitCount == 16 && !hasAlpha && r == 0xF800 && g == 0x07E0 && b == 0x001F) {
            form = RowForm::Copy;
            is565 = true;
        } else if (h.bitCount == 32 && r == 0x00FF0000 && g == 0x0000FF00 && b == 0x000000FF &&
                   (a == 0 || a == 0xFF000000)) {
            form = RowForm::Copy;
        } else {
            outBits = 32;
            form = RowForm::Masked;
        }
    }

    std::string reason;
    gfx::BitmapHandle bmp = gfx::Bitmap::Create(h.width, h.height, outBits, &reason);
    if (!bmp)
        return Fail("bitmap cannot be created: " + reason);
    if (is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
        bmp->blueMask = 0x001F;
    }

    Palette palette{};
    if (h.bitCount <= 8) {
        if (Status s = ReadPalette(in, h, palette); !s)
            return s;
        if (bmp->ColorTable())
            std::copy_n(palette.begin(), bmp->ColorCount(), bmp->ColorTable());
    }

    const Status s = h.coding == Coding::Raw ? ReadRows(in, h, form, palette, *bmp)
                                             : DecodeRle(in, h, *bmp);
    if (!s)
        return s;
    out.bitmap = std::move(bmp);
    out.hasAlpha = hasAlpha;
    return Status::Ok();
}

} // namespace codecs

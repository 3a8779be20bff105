/*
 * Reads a BMP file's headers and palette, checks them against the file's size, and produces a
 * bitmap with a flag for alpha. ReadHeader turns the Windows and OS/2 header kinds into one
 * Header; ReadBmp uses it to choose the held depth and row form, allocates the bitmap, fills its
 * colour table and passes the pixels to ReadRows or DecodeRle. Header is checked before anything
 * is allocated, and the later steps rely on its clamped counts and offsets.
 */
#include "platform/codecs/BmpInternal.h"
#include "platform/codecs/DecodeMonitor.h"

#include <algorithm>

namespace codecs {

namespace bmp {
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

// Guards the buffer in ReadHeader: the largest size here, 124, is exactly that buffer's length,
// and the smallest, 12, keeps headerSize - 4 from wrapping. A larger kind needs a larger buffer.
bool IsKnownHeaderSize(std::uint32_t size)
{
    switch (size) {
    case 12: case 16: case 40: case 52: case 56: case 64: case 108: case 124: return true;
    default: return false;
    }
}

// Depths 2 and 64 are accepted although no bitmap is held that way; ReadBmp widens both to 32.
bool IsKnownBitCount(int bits)
{
    switch (bits) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: case 64: return true;
    default: return false;
    }
}

// Each mask must fit the pixel and share no bit with an earlier one. A zero mask passes, which is
// how absent alpha is given, but at least one colour mask must be set.
Status CheckMasks(const std::uint32_t (&m)[4], int bitCount)
{
    const std::uint32_t limit = bitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    std::uint32_t seen = 0;
    for (std::uint32_t mask : m) {
        if (mask & ~limit)
            return Status::Fail(StatusCode::BadHeader, "bit field mask lies outside the pixel");
        if (mask & seen)
            return Status::Fail(StatusCode::BadHeader, "bit field masks overlap");
        seen |= mask;
    }
    if ((m[0] | m[1] | m[2]) == 0)
        return Status::Fail(StatusCode::BadHeader, "bit field masks are all zero");
    return Status::Ok();
}

// Expects a freshly constructed Header, as coding, masks and entry size keep their defaults unless
// set here. After the first seek, reads are sequential: file header, info header, then any masks
// behind it.
Status ReadHeader(ByteSource& in, Header& h)
{
    const std::uint64_t fileSize = in.Size();
    std::uint8_t fh[kFileHeaderSize];
    if (!in.Seek(0) || !in.ReadExact(fh, sizeof fh))
        return Status::Fail(StatusCode::Truncated, "file is too short for its header");
    // Tested before the general signature check, so this kind is reported as unsupported and not
    // as unrecognised.
    if (fh[0] == 'B' && fh[1] == 'A')
        return Status::Fail(StatusCode::Unsupported, "bitmap arrays are not supported");
    if (fh[0] != 'B' || fh[1] != 'M')
        return Status::Fail(StatusCode::NotRecognised, "not a BMP file");
    h.pixelOffset = Le32(fh + 10);

    // Zero-filled so that fields a short header lacks read as 0. A 16-byte header ends before
    // compression and colour count, and so means uncompressed with a full palette.
    std::uint8_t ih[124] = {};
    if (!in.ReadExact(ih, 4))
        return Status::Fail(StatusCode::Truncated, "header is truncated");
    const std::uint32_t headerSize = Le32(ih);
    if (!IsKnownHeaderSize(headerSize))
        return Status::Fail(StatusCode::BadHeader,
                            "header size " + std::to_string(headerSize) + " is not a known kind");
    if (!in.ReadExact(ih + 4, headerSize - 4))
        return Status::Fail(StatusCode::Truncated, "header is truncated");

    const bool core = headerSize == 12;
    const bool os2v2 = headerSize == 16 || headerSize == 64;
    std::int64_t width, height;
    unsigned planes;
    std::uint32_t compression = kBiRgb, colorsUsed = 0;
    // The 12-byte header has unsigned 16-bit sizes, so its height is never negative, and its
    // palette entries take three bytes.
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
        return Status::Fail(StatusCode::BadHeader, "width must be positive");
    if (height == 0)
        return Status::Fail(StatusCode::BadHeader, "height is zero");
    h.topDown = height < 0;
    // Done in 64 bits: negating -2147483648 gives 2147483648, which the next test refuses before
    // the cast to int.
    height = height < 0 ? -height : height;
    if (height > INT32_MAX)
        return Status::Fail(StatusCode::BadHeader, "height is out of range");
    // Checked at the greatest depth because the held depth is chosen later, in ReadBmp, and can be
    // wider than the stored one.
    if (const auto refusal = gfx::CheckBitmapSize(int(width), int(height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();
    h.width = int(width);
    h.height = int(height);
    if (planes != 1)
        return Status::Fail(StatusCode::BadHeader, "planes must be 1");
    // In the OS/2 headers 4 means RLE24, so they skip this test; a 5 from them falls to the
    // default case below.
    if (!os2v2 && (compression == kBiJpeg || compression == kBiPng))
        return Status::Fail(StatusCode::Unsupported, "embedded JPEG or PNG data is not supported");
    if (!IsKnownBitCount(h.bitCount))
        return Status::Fail(StatusCode::BadHeader,
                            "bit count " + std::to_string(h.bitCount) + " is not supported");

    int masksWanted = 0;
    switch (compression) {
    case kBiRgb:
        break;
    case kBiRle8:
        if (h.bitCount != 8)
            return Status::Fail(StatusCode::BadHeader, "RLE8 compression needs 8 bits per pixel");
        h.coding = Coding::Rle8;
        break;
    case kBiRle4:
        if (h.bitCount != 4)
            return Status::Fail(StatusCode::BadHeader, "RLE4 compression needs 4 bits per pixel");
        h.coding = Coding::Rle4;
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (os2v2 && compression == kOs2Huffman)
            return Status::Fail(StatusCode::Unsupported, "Huffman compression is not supported");
        if (h.bitCount != 16 && h.bitCount != 32)
            return Status::Fail(StatusCode::BadHeader, "bit fields need 16 or 32 bits per pixel");
        masksWanted = compression == kBiAlphaBitfields ? 4 : 3;
        break;
    case kOs2Rle24: // only OS/2 headers get here
        if (h.bitCount != 24)
            return Status::Fail(StatusCode::BadHeader, "RLE24 compression needs 24 bits per pixel");
        h.coding = Coding::Rle24;
        break;
    default:
        return Status::Fail(StatusCode::Unsupported,
                            "compression " + std::to_string(compression) + " is not supported");
    }
    if (h.coding != Coding::Raw && h.topDown)
        return Status::Fail(StatusCode::BadHeader, "RLE compression cannot be top-down");

    // V2 and later headers hold the masks themselves; a plain info header is
    // followed by them.
    const int masksInHeader = os2v2 ? 0 : headerSize >= 56 ? 4 : headerSize >= 52 ? 3 : 0;
    // Counts the masks still to be read behind the header. Compression 6 with a 40-byte header
    // needs 4 - 0 = 4, with a 52-byte header 4 - 3 = 1, the alpha mask alone. Three wanted with
    // four in the header gives -1, hence the clamp to 0.
    const int masksAfter = std::max(0, masksWanted - masksInHeader);
    for (int i = 0; i < masksInHeader; ++i)
        h.masks[i] = Le32(ih + 40 + 4 * i);
    if (masksAfter > 0) {
        std::uint8_t extra[16];
        if (!in.ReadExact(extra, 4 * std::size_t(masksAfter)))
            return Status::Fail(StatusCode::Truncated, "bit field masks are truncated");
        for (int i = 0; i < masksAfter; ++i)
            h.masks[masksInHeader + i] = Le32(extra + 4 * i);
    }
    if (masksWanted > 0) {
        h.hasMasks = true;
        if (Status s = CheckMasks(h.masks, h.bitCount); !s)
            return s;
    } else if (h.bitCount == 16 || h.bitCount == 32) {
        // Without a bit field compression the colour masks are the standard ones, 5-5-5 or 8-8-8,
        // whatever the header holds; its alpha mask alone is considered.
        const std::uint32_t alpha = masksInHeader == 4 ? h.masks[3] : 0;
        if (h.bitCount == 16) {
            h.masks[0] = 0x7C00; h.masks[1] = 0x03E0; h.masks[2] = 0x001F;
        } else {
            h.masks[0] = 0x00FF0000; h.masks[1] = 0x0000FF00; h.masks[2] = 0x000000FF;
        }
        // An alpha mask in a later header is honoured where it fits beside the colours.
        h.masks[3] = alpha;
        // A failed check is no error here and just drops alpha. At 16 bits, 0x8000 fits beside
        // 5-5-5 and stays, while 0xFF000000 lies outside the pixel and is cleared.
        if (alpha && !CheckMasks(h.masks, h.bitCount))
            h.masks[3] = 0;
        h.hasMasks = true;
    }

    // With a 40-byte header and three masks behind it: 14 + 40 + 12 = 66.
    h.paletteOffset = kFileHeaderSize + headerSize + 4 * std::uint64_t(masksAfter);
    // This and the next test keep the unsigned subtractions below from wrapping.
    if (h.pixelOffset < h.paletteOffset)
        return Status::Fail(StatusCode::BadHeader, "pixel data offset points into the header");
    if (h.pixelOffset > fileSize)
        return Status::Fail(StatusCode::Truncated, "pixel data offset lies beyond the end of the file");
    if (h.bitCount <= 8) {
        const std::uint64_t full = std::uint64_t(1) << h.bitCount;
        std::uint64_t entries = colorsUsed == 0 ? full : std::min<std::uint64_t>(colorsUsed, full);
        // The palette cannot run into the pixels. With the palette at 54 and pixels at 118,
        // four-byte entries leave room for 64 / 4 = 16, even if 256 are declared.
        entries = std::min(entries, (h.pixelOffset - h.paletteOffset) / unsigned(h.paletteEntrySize));
        h.paletteEntries = int(entries);
    }

    if (h.coding == Coding::Raw) {
        // Rows are padded to four bytes. Three pixels at 24 bits are 72 bits: (72 + 31) / 32 * 4 =
        // 12 bytes stored, 9 of them used, so two rows need at least 12 + 9 = 21. RLE data has no
        // fixed row length and leaves this 0.
        h.fileStride = (std::uint64_t(h.width) * unsigned(h.bitCount) + 31) / 32 * 4;
        // The last row may go without its padding.
        const std::uint64_t lastRow = (std::uint64_t(h.width) * unsigned(h.bitCount) + 7) / 8;
        const std::uint64_t needed = h.fileStride * std::uint64_t(h.height - 1) + lastRow;
        if (needed > fileSize - h.pixelOffset)
            return Status::Fail(StatusCode::Truncated, "pixel data is truncated");
    }
    return Status::Ok();
}

// Entries beyond those stored are left as the caller set them. The count is at most 256, so raw
// always has room.
Status ReadPalette(ByteSource& in, const Header& h, Palette& table)
{
    if (h.paletteEntries == 0)
        return Status::Ok();
    std::uint8_t raw[256 * 4];
    const std::size_t bytes = std::size_t(h.paletteEntries) * unsigned(h.paletteEntrySize);
    if (!in.Seek(h.paletteOffset) || !in.ReadExact(raw, bytes))
        return Status::Fail(StatusCode::Truncated, "palette is truncated");
    for (int i = 0; i < h.paletteEntries; ++i) {
        const std::uint8_t* p = raw + std::size_t(i) * unsigned(h.paletteEntrySize);
        // Stored blue first. The fourth byte is set to 0 whatever the file has there; three-byte
        // entries have none.
        table[i] = gfx::RGBQuad{p[0], p[1], p[2], 0};
    }
    return Status::Ok();
}

Status ReadBmp(ByteSource& in, DecodedImage& out)
{
    // Cleared first and filled only at the end, so a failed decode leaves no bitmap in out.
    out.bitmap.reset();
    out.hasAlpha = false;

    Header h;
    if (Status s = ReadHeader(in, h); !s)
        return s;

    // Chooses the held depth and how rows get there. Layouts a bitmap can hold directly are
    // copied; the rest widen to 32 bits.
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
        // A 16-bit pixel with alpha fails both 16-bit tests, as the held forms have no alpha bit,
        // and goes through Masked to 32 bits.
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

    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(h.width, h.height, outBits, bmp); !s)
        return s;
    // Copied 5-6-5 pixels keep their bits, so the bitmap must carry the matching masks.
    if (is565) {
        bmp->redMask = 0xF800;
        bmp->greenMask = 0x07E0;
        bmp->blueMask = 0x001F;
    }

    // Zeroed, so indices past a short palette come out black.
    Palette palette{};
    if (h.bitCount <= 8) {
        if (Status s = ReadPalette(in, h, palette); !s)
            return s;
        // A 2-bit image is held at 32 bits; its colours reach ReadRows through the palette
        // argument instead.
        if (bmp->ColorTable())
            std::copy_n(palette.begin(), bmp->ColorCount(), bmp->ColorTable());
    }

    // Stored bottom-up, rows are whole top down only in a top-down file.
    if (Status s = DecodeStarted(*bmp, h.topDown && h.coding == Coding::Raw); !s)
        return s;
    const Status s = h.coding == Coding::Raw ? ReadRows(in, h, form, palette, *bmp)
                                             : DecodeRle(in, h, *bmp);
    if (!s)
        return s;
    out.bitmap = std::move(bmp);
    out.hasAlpha = hasAlpha;
    return Status::Ok();
}

} // namespace
} // namespace bmp

bool IsBmpSignature(const std::uint8_t* head, std::size_t n)
{
    // The length is tested first, so head is not read when fewer than two bytes are given.
    return n >= 2 && head[0] == 'B' && head[1] == 'M';
}

Status DecodeBmp(ByteSource& in, DecodedImage& out)
{
    return bmp::ReadBmp(in, out).InFormat("BMP");
}

} // namespace codecs

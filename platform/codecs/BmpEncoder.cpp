#include "platform/codecs/Registry.h"

#include <cstdint>

namespace codecs {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
// The V4 header is the oldest widely read one with an alpha mask; V5 adds
// only a rendering intent and an embedded profile, which we have none of.
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kLcsSrgb = 0x73524742; // 'sRGB'

// The largest header: file header, V4 header, and a full 256-entry table.
constexpr std::size_t kMaxHeaderBytes = kFileHeaderSize + kV4HeaderSize + 256 * 4;

void PutLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

struct Layout {
    std::uint32_t headerSize = kInfoHeaderSize;
    std::uint32_t compression = kBiRgb;
    int masks = 0;           // how many of red, green, blue, alpha are written
    bool masksAfter = false; // a 40-byte header is followed by its masks
    std::uint32_t mask[4] = {};
    int colors = 0;
};

Layout LayoutFor(const gfx::Bitmap& bmp, bool hasAlpha)
{
    Layout l;
    switch (bmp.BitsPerPixel()) {
    case 1: case 4: case 8:
        l.colors = bmp.ColorCount();
        break;
    case 16:
        // The held masks are one of two pairs, told apart by green; write the
        // pair the rest of the program reads the pixels as.
        l.compression = kBiBitfields;
        l.masks = 3;
        l.masksAfter = true;
        if (bmp.Is565()) {
            l.mask[0] = 0xF800; l.mask[1] = 0x07E0; l.mask[2] = 0x001F;
        } else {
            l.mask[0] = 0x7C00; l.mask[1] = 0x03E0; l.mask[2] = 0x001F;
        }
        break;
    case 32:
        if (hasAlpha) {
            l.headerSize = kV4HeaderSize;
            l.compression = kBiBitfields;
            l.masks = 4;
            l.mask[0] = 0x00FF0000; l.mask[1] = 0x0000FF00; l.mask[2] = 0x000000FF; l.mask[3] = 0xFF000000;
        }
        break;
    default:
        break;
    }
    return l;
}

Status WriteBmp(const gfx::Bitmap& bmp, bool hasAlpha, ByteSink& out)
{
    const int width = bmp.Width();
    const int height = bmp.Height();
    const int bpp = bmp.BitsPerPixel();
    if (width <= 0 || height <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    if (bpp <= 8 && !bmp.ColorTable())
        return Status::Fail(StatusCode::NoImage, "indexed image has no colour table");

    const Layout l = LayoutFor(bmp, hasAlpha);
    const std::uint64_t stride = bmp.Stride();
    const std::uint64_t pixelOffset = std::uint64_t(kFileHeaderSize) + l.headerSize +
                                      (l.masksAfter ? 4u * unsigned(l.masks) : 0u) +
                                      4u * unsigned(l.colors);
    const std::uint64_t imageBytes = stride * std::uint64_t(height);
    const std::uint64_t fileSize = pixelOffset + imageBytes;
    // Both the file size and the image size have 32-bit fields.
    if (fileSize > UINT32_MAX)
        return Status::Fail(StatusCode::TooLarge, "image is too large for a BMP file");

    std::uint8_t head[kMaxHeaderBytes] = {};
    std::uint8_t* p = head;
    p[0] = 'B';
    p[1] = 'M';
    PutLe32(p + 2, std::uint32_t(fileSize));
    PutLe32(p + 10, std::uint32_t(pixelOffset));
    p += kFileHeaderSize;

    PutLe32(p, l.headerSize);
    PutLe32(p + 4, std::uint32_t(width));
    // Positive height: bottom-up rows, which is how the bitmap holds them.
    PutLe32(p + 8, std::uint32_t(height));
    PutLe16(p + 12, 1);
    PutLe16(p + 14, std::uint32_t(bpp));
    PutLe32(p + 16, l.compression);
    PutLe32(p + 20, std::uint32_t(imageBytes));
    // Resolution fields stay 0: the bitmap carries no resolution.
    PutLe32(p + 32, std::uint32_t(l.colors));
    if (l.headerSize == kV4HeaderSize) {
        for (int i = 0; i < 4; ++i)
            PutLe32(p + 40 + 4 * i, l.mask[i]);
        PutLe32(p + 56, kLcsSrgb);
    }
    p += l.headerSize;
    if (l.masksAfter) {
        for (int i = 0; i < l.masks; ++i, p += 4)
            PutLe32(p, l.mask[i]);
    }
    const gfx::RGBQuad* table = bmp.ColorTable();
    for (int i = 0; i < l.colors; ++i, p += 4) {
        p[0] = table[i].blue;
        p[1] = table[i].green;
        p[2] = table[i].red;
        p[3] = 0;
    }
    if (!out.Write(head, std::size_t(p - head)))
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");

    // The bitmap's rows are already bottom-up and padded as a BMP stores them.
    for (int y = height - 1; y >= 0; --y) {
        if (!out.Write(bmp.Row(y), std::size_t(stride)))
            return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    }
    return Status::Ok();
}

} // namespace

Status EncodeBmp(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata&, ByteSink& out)
{
    return WriteBmp(bitmap, hasAlpha, out).InFormat("BMP");
}

} // namespace codecs

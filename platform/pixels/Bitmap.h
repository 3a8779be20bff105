#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gfx {

struct RGBQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
};

inline bool operator==(const RGBQuad& a, const RGBQuad& b)
{
    return a.blue == b.blue && a.green == b.green && a.red == b.red && a.reserved == b.reserved;
}

// Bitmaps larger than this are refused before anything is allocated. A 40000 x 25000 panorama
// fits, and pixel data passes 2^31 and 2^32 bytes: sizes, pitches and offsets take 64 bits.
constexpr std::uint64_t kMaxBitmapPixels = std::uint64_t(1) << 30;
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t(1) << 33;
// The deepest bitmap there is; a size within the cap at this depth is within it at any.
constexpr int kMaxBitsPerPixel = 32;

// Why a bitmap cannot be had; None when it can.
enum class BitmapRefusal {
    None,
    BadSize,   // a width or height below 1
    BadDepth,  // not 1, 4, 8, 16, 24 or 32 bits per pixel
    TooLarge,  // past the cap
    NoMemory,
};

// What Bitmap::Create would say of this size and depth short of allocating, so that a
// decoder can refuse from the header alone: None, BadDepth, BadSize or TooLarge.
BitmapRefusal CheckBitmapSize(int width, int height, int bitsPerPixel);

// The cap as a person reads it: "An image can have at most 1,073,741,824 pixels and
// 8,192 MB of pixel data."
std::string BitmapCapText();

// A device-independent bitmap: rows stored bottom-up, each padded to a multiple
// of 32 bits. Indexed bitmaps (1, 4, 8 bpp) carry a colour table of 2^bpp
// entries, so the table travels with the pixels through Detach and Attach.
// 16-bit bitmaps are 5-5-5 or 5-6-5, told apart by their green mask;
// 24-bit pixels are B, G, R and 32-bit pixels B, G, R, X (or A).
class Bitmap {
public:
    // Null when CheckBitmapSize refuses or memory runs out, which refusal then
    // says. Pixels and table start zero.
    static std::unique_ptr<Bitmap> Create(int width, int height, int bitsPerPixel,
                                          BitmapRefusal* refusal = nullptr);

    // Bytes of one stored row, or 0 when the arguments are unusable.
    static std::size_t StrideFor(int width, int bitsPerPixel);

    // A second bitmap over the same pixels, which stay while either lives: for reading the rows
    // one thread has finished while another writes the rest, or frees its own. The colour
    // table, masks and palette opacity are copied as they are now. Null when memory runs out.
    std::unique_ptr<Bitmap> Alias() const;

    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    int BitsPerPixel() const { return bpp_; }
    std::size_t Stride() const { return stride_; }
    std::size_t ByteSize() const { return stride_ * std::size_t(height_); }

    // y counts from the top row.
    std::uint8_t* Row(int y) { return data_ + std::size_t(height_ - 1 - y) * stride_; }
    const std::uint8_t* Row(int y) const { return data_ + std::size_t(height_ - 1 - y) * stride_; }
    std::uint8_t* Data() { return data_; }
    const std::uint8_t* Data() const { return data_; }

    // Faults in the pages of rows [y0, y1) on a thread of their own, leaving the pixels as they
    // are: a writer that asks for the rows a little ahead of it finds them ready instead of
    // stopping at every page. The pixels stay alive until that is done.
    void PrepareRows(int y0, int y1) const;

    int ColorCount() const { return bpp_ <= 8 ? 1 << bpp_ : 0; }
    RGBQuad* ColorTable() { return colors_.get(); }
    const RGBQuad* ColorTable() const { return colors_.get(); }

    // Only meaningful at 16 bpp.
    std::uint32_t redMask = 0x7C00;
    std::uint32_t greenMask = 0x03E0;
    std::uint32_t blueMask = 0x001F;
    bool Is565() const { return bpp_ == 16 && greenMask == 0x07E0; }

    // The opacity of each colour-table entry (a palette PNG's tRNS, a GIF's transparent
    // index), kept with the table so that a save writes it again; drawing shows the colour
    // values. Empty when every entry is opaque.
    std::vector<std::uint8_t> paletteAlpha;

private:
    Bitmap() = default;

    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    std::size_t stride_ = 0;
    std::uint8_t* data_ = nullptr;
    std::shared_ptr<std::uint8_t> storage_;  // owns data_, shared with aliases
    std::unique_ptr<RGBQuad[]> colors_;
};

using BitmapHandle = std::unique_ptr<Bitmap>;

// What fresh bitmaps ask of the kernel about huge pages: nothing (it decides), huge pages, or
// none. Benchmarks switch it to compare; the program keeps the default.
enum class HugePages { KernelDecides, Ask, Refuse };
void SetHugePages(HugePages mode);
HugePages DefaultHugePages();

} // namespace gfx

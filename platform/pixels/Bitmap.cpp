#include "platform/pixels/Bitmap.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace gfx {

namespace {

// Writing a fresh bitmap of tens of megabytes costs a page fault per 4 KiB,
// as much as decoding it; huge pages take that down to a few dozen.
void adviseHugePages(std::uint8_t* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace

std::size_t Bitmap::StrideFor(int width, int bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 32)
        return 0;
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(bitsPerPixel);
    return std::size_t((bits + 31) / 32 * 4);
}

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, int bitsPerPixel, std::string* reason)
{
    auto fail = [&](const char* why) {
        if (reason)
            *reason = why;
        return std::unique_ptr<Bitmap>();
    };
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return fail("unsupported bits per pixel");
    }
    if (width <= 0 || height <= 0)
        return fail("image has no pixels");
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxBitmapPixels)
        return fail("image is too large");
    const std::size_t stride = StrideFor(width, bitsPerPixel);
    const std::uint64_t bytes = std::uint64_t(stride) * std::uint64_t(height);
    if (bytes > kMaxBitmapBytes)
        return fail("image is too large");

    std::unique_ptr<Bitmap> bmp(new (std::nothrow) Bitmap);
    if (!bmp)
        return fail("out of memory");
    // calloc hands out fresh zeroed pages for large blocks without touching them.
    bmp->data_ = static_cast<std::uint8_t*>(std::calloc(std::size_t(bytes), 1));
    if (!bmp->data_)
        return fail("out of memory");
    adviseHugePages(bmp->data_, std::size_t(bytes));
    if (bitsPerPixel <= 8) {
        bmp->colors_.reset(new (std::nothrow) RGBQuad[std::size_t(1) << bitsPerPixel]());
        if (!bmp->colors_)
            return fail("out of memory");
    }
    bmp->width_ = width;
    bmp->height_ = height;
    bmp->bpp_ = bitsPerPixel;
    bmp->stride_ = stride;
    return bmp;
}

Bitmap::~Bitmap()
{
    std::free(data_);
}

} // namespace gfx

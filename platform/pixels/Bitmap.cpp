#include "platform/pixels/Bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace gfx {

namespace {

constexpr HugePages kDefaultHugePages = HugePages::KernelDecides;
std::atomic<HugePages> g_hugePages{kDefaultHugePages};

// Huge pages make writing a fresh bitmap ten times cheaper while the kernel has free 2 MiB
// blocks at hand, but a virtual machine hands those back to its host seconds after they are
// freed, and getting them again made a 192 MP JPEG decode 3.4 times djpeg's time against 1.4
// with small pages (pages_bench). So by default nothing is asked and the system's setting holds.
void AdviseHugePages(std::uint8_t* data, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    const HugePages mode = g_hugePages.load(std::memory_order_relaxed);
    if (mode == HugePages::KernelDecides)
        return;
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (start + bytes) & ~(kHuge - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, mode == HugePages::Ask ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// "1,073,741,824", as English writes it.
std::string Grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    // Works from the right, so earlier insertions do not shift later ones: "1234567" gets a comma
    // at 4, then at 1.
    for (std::size_t end = digits.size(); end > 3; end -= 3)
        digits.insert(end - 3, 1, ',');
    return digits;
}

} // namespace

HugePages DefaultHugePages() { return kDefaultHugePages; }

void SetHugePages(HugePages mode) { g_hugePages.store(mode, std::memory_order_relaxed); }

void Bitmap::PrepareRows(int y0, int y1) const
{
#ifdef MADV_POPULATE_WRITE
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height_);
    if (y1 <= y0)
        return;
    // Rows run bottom-up, so the last row asked for lies lowest. Whole pages: what else the end
    // pages hold is left as it is, since populating writes nothing.
    const long page = sysconf(_SC_PAGESIZE);
    const auto mask = ~std::uintptr_t(page > 0 ? page - 1 : 4095);
    const auto lo = reinterpret_cast<std::uintptr_t>(Row(y1 - 1)) & mask;
    const auto hi = (reinterpret_cast<std::uintptr_t>(Row(y0)) + stride_ + ~mask) & mask;
    try {
        std::thread([keep = storage_, lo, hi] {
            (void)keep;
            // A kernel without it says EINVAL, and the writer takes the faults itself.
            madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the writer takes the faults itself.
    }
#else
    (void)y0;
    (void)y1;
#endif
}

BitmapRefusal CheckBitmapSize(int width, int height, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return BitmapRefusal::BadDepth;
    }
    if (width <= 0 || height <= 0)
        return BitmapRefusal::BadSize;
    // Both sides are above 0 here, so the casts keep their values, and 64 bits hold the product of
    // any two ints.
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxBitmapPixels)
        return BitmapRefusal::TooLarge;
    // A separate test, since bytes also depend on depth and row padding.
    if (std::uint64_t(Bitmap::StrideFor(width, bitsPerPixel)) * std::uint64_t(height) > kMaxBitmapBytes)
        return BitmapRefusal::TooLarge;
    return BitmapRefusal::None;
}

std::string BitmapCapText()
{
    return "An image can have at most " + Grouped(kMaxBitmapPixels) + " pixels and " +
           Grouped(kMaxBitmapBytes >> 20) + " MB of pixel data.";
}

std::size_t Bitmap::StrideFor(int width, int bitsPerPixel)
{
    if (width <= 0 || bitsPerPixel <= 0 || bitsPerPixel > kMaxBitsPerPixel)
        return 0;
    const std::uint64_t bits = std::uint64_t(width) * std::uint64_t(bitsPerPixel);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which round up to 4
    // words, or 16 bytes.
    return std::size_t((bits + 31) / 32 * 4);
}

std::unique_ptr<Bitmap> Bitmap::Create(int width, int height, int bitsPerPixel, BitmapRefusal* refusal)
{
    auto fail = [&](BitmapRefusal why) {
        if (refusal)
            *refusal = why;
        return std::unique_ptr<Bitmap>();
    };
    if (const BitmapRefusal why = CheckBitmapSize(width, height, bitsPerPixel); why != BitmapRefusal::None)
        return fail(why);
    const std::size_t stride = StrideFor(width, bitsPerPixel);
    const std::size_t bytes = stride * std::size_t(height);

    std::unique_ptr<Bitmap> bmp(new (std::nothrow) Bitmap);
    if (!bmp)
        return fail(BitmapRefusal::NoMemory);
    // calloc hands out fresh zeroed pages for large blocks without touching them.
    bmp->data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (!bmp->data_)
        return fail(BitmapRefusal::NoMemory);
    try {
        bmp->storage_.reset(bmp->data_, std::free);
    } catch (const std::bad_alloc&) {
        // shared_ptr frees what it was handed when it cannot take it.
        bmp->data_ = nullptr;
        return fail(BitmapRefusal::NoMemory);
    }
    AdviseHugePages(bmp->data_, bytes);
    if (bitsPerPixel <= 8) {
        bmp->colors_.reset(new (std::nothrow) RGBQuad[std::size_t(1) << bitsPerPixel]());
        if (!bmp->colors_)
            return fail(BitmapRefusal::NoMemory);
    }
    bmp->width_ = width;
    bmp->height_ = height;
    bmp->bpp_ = bitsPerPixel;
    bmp->stride_ = stride;
    if (refusal)
        *refusal = BitmapRefusal::None;
    return bmp;
}

Bitmap::~Bitmap() = default;

std::unique_ptr<Bitmap> Bitmap::Alias() const
{
    std::unique_ptr<Bitmap> alias(new (std::nothrow) Bitmap);
    if (!alias)
        return nullptr;
    if (colors_) {
        alias->colors_.reset(new (std::nothrow) RGBQuad[std::size_t(ColorCount())]);
        if (!alias->colors_)
            return nullptr;
        std::copy_n(colors_.get(), ColorCount(), alias->colors_.get());
    }
    try {
        alias->paletteAlpha = paletteAlpha;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    alias->storage_ = storage_;
    alias->data_ = data_;
    alias->width_ = width_;
    alias->height_ = height_;
    alias->bpp_ = bpp_;
    alias->stride_ = stride_;
    alias->redMask = redMask;
    alias->greenMask = greenMask;
    alias->blueMask = blueMask;
    return alias;
}

} // namespace gfx

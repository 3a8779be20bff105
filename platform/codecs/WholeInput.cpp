/*
 * Helpers for decoders that need the whole file in memory: reading the source, placing and turning
 * pixels, choosing a thread count, and looking into EXIF blocks and ISO-BMFF boxes. They can be
 * called in any order and keep no state between calls, except for the thread setting, which
 * SetLibraryDecodeThreads stores and LibraryDecodeThreads resolves.
 */
#include "platform/codecs/WholeInput.h"

#include "platform/codecs/Decoders.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

namespace codecs {

Status ReadWholeSource(ByteSource& in, std::vector<std::uint8_t>& bytes)
{
    const std::uint64_t size = in.Size();
    if (size == 0)
        return Status::Fail(StatusCode::Truncated, "file is empty");
    // Checked before the resize, so a huge reported size costs no memory and the cast below cannot
    // lose bits.
    if (size > kMaxInputBytes)
        return Status::Fail(StatusCode::TooLarge, "file is too large");
    if (!in.Seek(0))
        return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    try {
        bytes.resize(std::size_t(size));
    } catch (const std::bad_alloc&) {
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    }
    if (!in.ReadExact(bytes.data(), bytes.size()))
        return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    return Status::Ok();
}

// Swaps red and blue for the bitmap's B, G, R order, so src and dst must be separate buffers. A
// 4-channel source loses its alpha in a 24-bit row.
void StoreRgbRow(const std::uint8_t* src, int width, int channels, std::uint8_t* dst, int dstBpp)
{
    const int out = dstBpp / 8;
    for (int x = 0; x < width; ++x, src += channels, dst += out) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        if (out == 4)
            dst[3] = channels == 4 ? src[3] : 0xFF;
    }
}

Status TurnAndMirror(gfx::BitmapHandle& bmp, int quarterTurns, int mirror)
{
    // Reduces any count to 0 to 3, negative ones included: 5 becomes 1 and -1 becomes 3.
    quarterTurns &= 3;
    if (quarterTurns == 0 && mirror < 0)
        return Status::Ok();
    const gfx::Bitmap& src = *bmp;
    const int w = src.Width();
    const int h = src.Height();
    const bool swap = quarterTurns % 2 == 1;
    const int ow = swap ? h : w;
    const int oh = swap ? w : h;
    gfx::BitmapHandle turned;
    if (Status s = NewBitmap(ow, oh, src.BitsPerPixel(), turned); !s)
        return s;
    if (src.ColorCount() > 0)
        std::memcpy(turned->ColorTable(), src.ColorTable(), sizeof(gfx::RGBQuad) * std::size_t(src.ColorCount()));
    const int bytes = src.BitsPerPixel() / 8;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = src.Row(y);
        for (int x = 0; x < w; ++x) {
            int tx = x, ty = y;
            // Each source pixel is sent to its place in the turned bitmap. With w = 4, h = 3 and
            // one turn, the top right pixel (3, 0) goes to tx = 0, ty = 4 - 1 - 3 = 0, the top
            // left. Mirror 1 then moves it to tx = 3 - 1 - 0 = 2.
            switch (quarterTurns) {
            case 1: tx = y; ty = w - 1 - x; break;
            case 2: tx = w - 1 - x; ty = h - 1 - y; break;
            case 3: tx = h - 1 - y; ty = x; break;
            default: break;
            }
            if (mirror == 0)
                ty = oh - 1 - ty;
            else if (mirror == 1)
                tx = ow - 1 - tx;
            std::memcpy(turned->Row(ty) + std::size_t(tx) * bytes, row + std::size_t(x) * bytes, bytes);
        }
    }
    // Replaced only when complete, so a failed allocation leaves the caller's bitmap as it was.
    // The src reference is not to be used after this.
    bmp = std::move(turned);
    return Status::Ok();
}

namespace {
std::atomic<int> decodeThreads{0};

bool IsTiffHeader(const std::uint8_t* p, std::size_t n)
{
    return n >= 8 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0)
                      || (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}
} // namespace

void SetLibraryDecodeThreads(int threads)
{
    decodeThreads = threads < 0 ? 0 : threads;
}

int LibraryDecodeThreads()
{
    // Read once, so the value tested is the value returned even if another thread changes the
    // setting meanwhile.
    const int chosen = decodeThreads;
    if (chosen > 0)
        return chosen;
    // The standard lets this be 0 when the count is unknown, which becomes 1. The cap of 64
    // applies to the detected count, not to a chosen one.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores > 64 ? 64 : int(cores);
}

std::vector<std::uint8_t> TiffExif(const std::uint8_t* data, std::size_t size)
{
    if (!data)
        return {};
    std::size_t at = 0;
    if (IsTiffHeader(data, size)) {
        at = 0;
    } else if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0 && IsTiffHeader(data + 6, size - 6)) {
        at = 6;
    } else if (size >= 4) {
        // The offset is big-endian and counts from the byte after itself: 00 00 00 06, "Exif\0\0"
        // and then the header give at = 4 + 6 = 10. An offset of 0 over the same bytes stops at
        // the prefix, and the step below also reaches 10.
        const std::uint64_t offset = std::uint64_t(data[0]) << 24 | std::uint64_t(data[1]) << 16
            | std::uint64_t(data[2]) << 8 | data[3];
        if (offset > size - 4)
            return {};
        at = 4 + std::size_t(offset);
        if (size - at >= 6 && std::memcmp(data + at, "Exif\0\0", 6) == 0)
            at += 6;
        if (!IsTiffHeader(data + at, size - at))
            return {};
    } else {
        return {};
    }
    return std::vector<std::uint8_t>(data + at, data + size);
}

bool IsFtypBrand(const std::uint8_t* head, std::size_t n, const char* brand)
{
    return n >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0 && std::memcmp(head + 8, brand, 4) == 0;
}

// Walks from box to box by their sizes. In a file of 100 bytes, an ftyp box of 24 leads to offset
// 24; a box there claiming 200 exceeds the 76 left, so the file is cut.
bool BoxesRunPastEnd(const std::vector<std::uint8_t>& bytes)
{
    const std::size_t n = bytes.size();
    if (n < 8 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0)
        return false;
    std::size_t at = 0;
    auto be32 = [&](std::size_t i) {
        return std::uint64_t(bytes[i]) << 24 | std::uint64_t(bytes[i + 1]) << 16 | std::uint64_t(bytes[i + 2]) << 8
            | bytes[i + 3];
    };
    while (at < n) {
        if (n - at < 8)
            return true;
        std::uint64_t size = be32(at);
        // A size of 1 means the real one follows the type as 64 bits, so the header takes 16
        // bytes.
        if (size == 1) {
            if (n - at < 16)
                return true;
            size = be32(at + 8) << 32 | be32(at + 12);
        } else if (size == 0) {
            return false; // to the end of the file
        }
        if (size < 8)
            return false; // damaged, not cut
        // Compared with what is left instead of adding to at, since a 64-bit size could overflow
        // the sum.
        if (size > n - at)
            return true;
        at += std::size_t(size);
    }
    return false;
}

// Writes 256 entries, so the bitmap must have a colour table of that length.
void SetGreyRamp(gfx::Bitmap& bmp)
{
    for (int i = 0; i < 256; ++i) {
        const auto v = std::uint8_t(i);
        bmp.ColorTable()[i] = gfx::RGBQuad{v, v, v, 0};
    }
}

} // namespace codecs

/*
 * Turns the stored pixel data of a BMP into bitmap rows, once the header, masks and palette are
 * known. ReadRows takes uncompressed data one stored row at a time, either straight into the
 * bitmap or through a scratch row and one of the Convert functions. DecodeRle instead follows a
 * run-length stream, fed by ByteStream, that moves a write position across the bitmap. Both seek
 * to the header's pixel offset first, so the source may stand anywhere when they are called.
 */
#include "platform/codecs/BmpInternal.h"
#include "platform/codecs/DecodeMonitor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <new>

namespace codecs::bmp {

namespace {

Status Truncated()
{
    return Status::Fail(StatusCode::Truncated, "pixel data is truncated");
}

// Widens one masked channel to 8 bits with rounding, whatever its width.
class Channel {
public:
    // A zero mask is handled apart because countr_zero gives 32 for it, and shifting a 32-bit
    // value by 32 is undefined. For the mask 0x7C00, shift_ is 10 and max_ is 31.
    explicit Channel(std::uint32_t mask)
        : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask ? mask >> shift_ : 0) {}
    bool present() const { return mask_ != 0; }
    std::uint8_t operator()(std::uint32_t px) const
    {
        if (!max_)
            return 0;
        // The product needs 64 bits, since a full 32-bit channel times 255 overflows 32. Adding
        // half of max_ rounds to nearest: with max_ 31, a value of 16 gives (4080 + 15) / 31 =
        // 132, and 31 gives 255.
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
        // Four pixels share a byte, the leftmost in the top two bits: x = 5 reads byte 1 shifted
        // right by 4. The index can reach 3, so the table must hold at least four entries.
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
    // Built once, on first use. Both 0 and 8192 are valid indexes, hence 8193 entries; the last
    // one computes 255.5, which the clamp brings back to 255 before the cast.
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
        // The stored value is signed and can lie below 0 or above 1.0, so it is clamped to stay
        // inside the curve table.
        const std::int16_t v = std::int16_t(Le16(p));
        return std::size_t(std::clamp<int>(v, 0, 8192));
    };
    for (int x = 0; x < width; ++x, src += 8, dst += 4) {
        dst[0] = curve[fixed(src)];
        dst[1] = curve[fixed(src + 2)];
        dst[2] = curve[fixed(src + 4)];
        // Alpha is scaled linearly, without the curve: 4096, or one half, gives (1044480 + 4096) /
        // 8192 = 128.
        dst[3] = std::uint8_t((fixed(src + 6) * 255 + 4096) / 8192);
    }
}

// RLE streams are read through a small buffer, bounded by the end of the file.
class ByteStream {
public:
    explicit ByteStream(ByteSource& in) : in_(in) {}
    bool Next(std::uint8_t& b)
    {
        if (pos_ == len_) {
            // Refilling takes up to 4096 bytes at once, so the source's own position runs ahead of
            // the bytes handed out.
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

} // namespace

Status ReadRows(ByteSource& in, const Header& h, RowForm form, const Palette& palette,
                gfx::Bitmap& bmp)
{
    // Rounds up to whole bytes: 5 pixels of 2 bits give (10 + 7) / 8 = 2. The product is taken in
    // 64 bits so that a large width cannot overflow it.
    const std::size_t rowBytes = std::size_t((std::uint64_t(h.width) * unsigned(h.bitCount) + 7) / 8);
    const std::size_t padding = std::size_t(h.fileStride) - rowBytes;
    std::unique_ptr<std::uint8_t[]> scratch;
    // In the Copy form the stored row already has the bitmap's layout and is read in place; the
    // other forms need the source bytes kept apart from the pixels they produce.
    if (form != RowForm::Copy) {
        scratch.reset(new (std::nothrow) std::uint8_t[rowBytes]);
        if (!scratch)
            return Status::Fail(StatusCode::NoMemory, "row buffer cannot be allocated");
    }
    const Channels channels(h.masks);
    if (!in.Seek(h.pixelOffset))
        return Truncated();
    for (int i = 0; i < h.height; ++i) {
        // Unless the header says top-down, the first stored row is the bottom one: with a height
        // of 10, i = 0 fills row 9.
        std::uint8_t* dst = bmp.Row(h.topDown ? i : h.height - 1 - i);
        std::uint8_t* src = scratch ? scratch.get() : dst;
        if (!in.ReadExact(src, rowBytes))
            return Truncated();
        std::uint8_t pad[4];
        // Padding after the last row is not asked for, so a file that ends right after its last
        // pixel still decodes.
        if (i + 1 < h.height && padding && !in.ReadExact(pad, padding))
            return Truncated();
        switch (form) {
        case RowForm::Copy: break;
        case RowForm::Masked: ConvertMasked(src, dst, h.width, h.bitCount, channels); break;
        case RowForm::Index2: ConvertIndex2(src, dst, h.width, palette.data()); break;
        case RowForm::Rgba64: ConvertRgba64(src, dst, h.width); break;
        }
        // DecodeRowsDone reports a count of finished rows from the top, which holds only for
        // top-down data. Bottom-up data can report just a fraction.
        if (!(h.topDown ? DecodeRowsDone(i + 1, h.height) : DecodeProgress(double(i + 1) / h.height)))
            return Cancelled();
    }
    return Status::Ok();
}

// Runs and deltas are clipped to the bitmap; pixels the stream never reaches
// keep index 0 (or black).
Status DecodeRle(ByteSource& in, const Header& h, gfx::Bitmap& bmp)
{
    if (!in.Seek(h.pixelOffset))
        return Truncated();
    ByteStream s(in);
    const int width = h.width, height = h.height;
    int x = 0, y = 0; // y counts stored rows from the bottom
    std::uint8_t* row = bmp.Row(height - 1);

    auto put = [&](std::uint32_t v) {
        // Pixels past the right edge are dropped and x stays at width, which keeps every write
        // inside the row.
        if (x >= width)
            return;
        switch (h.coding) {
        case Coding::Rle8: row[x] = std::uint8_t(v); break;
        case Coding::Rle4: {
            std::uint8_t& b = row[x >> 1];
            // Even x is the high half of the byte and odd x the low half; the other half is
            // preserved. v must be 0 to 15 here, so callers split the byte first.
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
    for (;;) {
        std::uint8_t count, code;
        if (!s.Next(count) || !s.Next(code))
            return Truncated();
        if (count > 0) {
            std::uint32_t v = code;
            if (h.coding == Coding::Rle24) {
                std::uint8_t g, r;
                if (!s.Next(g) || !s.Next(r))
                    return Truncated();
                v = code | (std::uint32_t(g) << 8) | (std::uint32_t(r) << 16);
            }
            // A 4-bit run alternates the two halves of its byte: count 5 with code 0x12 writes 1,
            // 2, 1, 2, 1. Stopping at the edge loses nothing, because the run's bytes have already
            // been read.
            for (int i = 0; i < count && x < width; ++i)
                put(h.coding == Coding::Rle4 ? ((i & 1) ? v & 0x0F : v >> 4) : v);
            continue;
        }
        if (code == 0 || code == 2) {
            int dx = 0, dy = 1;
            if (code == 2) {
                std::uint8_t a, b;
                if (!s.Next(a) || !s.Next(b))
                    return Truncated();
                dx = a;
                dy = b;
            } else {
                x = 0;
            }
            x = std::min(width, x + dx);
            y += dy;
            // Moving past the top row ends the image successfully, and must be tested before Row
            // is given a negative index. A stream that closes its last row with an end of line and
            // has no end marker is therefore accepted.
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
                // One byte serves two pixels, so it is read on even i only. A run of 5 reads three
                // bytes, and the low half of the third is left unused.
                if (!(i & 1)) {
                    if (!readPixel(v))
                        return Truncated();
                    ++bytes;
                    put(v >> 4);
                    if (i + 1 < code)
                        put(v & 0x0F);
                }
                continue;
            }
            // The bytes are read even when put drops the pixel, since the next code can be found
            // only after the whole run has been consumed.
            if (!readPixel(v))
                return Truncated();
            bytes += h.coding == Coding::Rle24 ? 3 : 1;
            put(v);
        }
        std::uint8_t pad;
        if ((bytes & 1) && !s.Next(pad))
            return Truncated();
    }
}

} // namespace codecs::bmp

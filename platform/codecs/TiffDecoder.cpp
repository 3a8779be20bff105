/*
 * Decodes the first image of a TIFF, read through libtiff from a ByteSource, into an upright
 * bitmap with its metadata. The signature and size are checked first, then the tags are boiled
 * down to a TiffLayout, which also decides the route. Layouts handled here are read in bands of
 * strips, tiles or single rows and converted by RowConverter; the others go through libtiff's RGBA
 * reader. Both routes place rows through UprightRows, in stored order, and listen for a cancel
 * between bands. The TiffInput behind the callbacks gathers short reads and the first error, from
 * which a failure gets its code and reason.
 */
#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"
#include "platform/codecs/MetadataReader.h"
#include "platform/codecs/UprightRows.h"
#include "platform/pixels/Orientation.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace codecs {
namespace {

// libtiff's own buffers (a compressed strip, a directory's arrays) are refused past this.
constexpr tmsize_t kMaxLibraryAlloc = tmsize_t(256) << 20;
// A band of decoded samples larger than this is read a row at a time where the layout allows:
// it would cost memory, and keep rows from being shown or a cancel from being heard for long.
constexpr std::uint64_t kMaxBandBytes = std::uint64_t(4) << 20;

// The handle libtiff passes to the callbacks below. It borrows the source and must outlive the
// TIFF handle made with it.
struct TiffInput {
    ByteSource* source = nullptr;
    bool shortRead = false;
    std::string error; // libtiff's first error, the one that explains the rest
};

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t n)
{
    auto* in = static_cast<TiffInput*>(h);
    if (n <= 0)
        return 0;
    // A short read is not an error yet, as libtiff may do without the bytes. The flag only matters
    // when a later step fails, and then turns that failure into Truncated.
    const std::size_t got = in->source->Read(buf, std::size_t(n));
    if (got < std::size_t(n))
        in->shortRead = true;
    return tmsize_t(got);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t h, toff_t offset, int whence)
{
    auto* in = static_cast<TiffInput*>(h);
    // The offset is unsigned, so a negative one arrives as a huge number; adding it to the
    // position wraps round to the right target.
    std::uint64_t target = offset;
    if (whence == SEEK_CUR)
        target = in->source->Tell() + offset;
    else if (whence == SEEK_END)
        target = in->source->Size() + offset;
    if (!in->source->Seek(target)) {
        in->shortRead = true;
        return toff_t(-1);
    }
    return target;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<TiffInput*>(h)->source->Size(); }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap)
{
    auto* in = static_cast<TiffInput*>(user);
    if (in->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        in->error = text[0] ? text : "damaged TIFF data";
    }
    // Nonzero tells libtiff the message is dealt with, so its global handler is not called as
    // well.
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// A short read outranks libtiff's own words, because missing bytes often surface as some less
// telling complaint. The fallback serves when libtiff said nothing.
Status LibraryFailure(const TiffInput& in, StatusCode code, const char* fallback)
{
    if (in.shortRead)
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    return Status::Fail(code, in.error.empty() ? std::string(fallback) : in.error);
}

enum class Colour { Palette, Grey, Rgb, Cmyk, Lab };

// Everything read from the first directory that the conversion needs.
struct TiffLayout {
    int width = 0;
    int height = 0;
    int spp = 1;
    int bps = 1;
    int format = SAMPLEFORMAT_UINT;
    int photometric = PHOTOMETRIC_MINISBLACK;
    bool separate = false;
    bool tiled = false;
    Colour colour = Colour::Grey;
    int colours = 1;
    int alphaIndex = -1; // the sample holding alpha, -1 when none
    bool premultiplied = false;
    bool minIsWhite = false;
    bool iccLab = false;
    std::vector<gfx::RGBQuad> palette; // 2^bps entries for palette images
};

// One band of rows as libtiff decodes them: one buffer for contiguous samples, one a
// sample for separate planes.
struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
// calloc, so that a band of a file claiming more than it holds costs address space, not pages.
using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;
// One byte is asked for when n is 0, since calloc may return null for nothing and callers take
// null for out of memory.
Bytes Zeroed(std::size_t n) { return Bytes(static_cast<std::uint8_t*>(std::calloc(n ? n : 1, 1))); }

struct Band {
    std::vector<Bytes> planes;
    std::size_t rowBytes = 0;
    int rows = 0;
    const std::uint8_t* Row(int plane, int y) const { return planes[std::size_t(plane)].get() + std::size_t(y) * rowBytes; }
};

std::uint32_t Bits(const std::uint8_t* row, std::uint64_t index, int bps)
{
    // Gathers the sample bit by bit from the high end, so it may straddle bytes: 12-bit sample 1
    // starts at bit 12, the low half of byte 1, and ends with byte 2. Depths up to 32 fit the
    // result; ReadLayout lets only floating point go beyond.
    std::uint64_t bit = index * std::uint64_t(bps);
    std::uint32_t v = 0;
    for (int i = 0; i < bps; ++i, ++bit)
        v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}

// The stored value of one sample: libtiff has already put 16-, 24-, 32- and 64-bit
// samples in the machine's byte order; other depths stay packed from the high bit.
std::uint64_t Raw(const std::uint8_t* row, std::size_t index, int bps)
{
    switch (bps) {
    case 8: return row[index];
    case 16: {
        std::uint16_t v;
        std::memcpy(&v, row + index * 2, 2);
        return v;
    }
    case 24: {
        const std::uint8_t* p = row + index * 3;
        std::uint32_t v = 0;
        std::memcpy(&v, p, 3); // little-endian machines only, as the rest of the bitmap code
        return v;
    }
    case 32: {
        std::uint32_t v;
        std::memcpy(&v, row + index * 4, 4);
        return v;
    }
    case 64: {
        std::uint64_t v;
        std::memcpy(&v, row + index * 8, 8);
        return v;
    }
    default: return Bits(row, index, bps);
    }
}

double HalfToDouble(std::uint16_t h)
{
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    // Exponent 0 holds subnormals, without the implied leading 1, and 31 holds infinities and NaN.
    // For 0x3C00 the exponent is 15 and the mantissa 0, giving 1024 * 2^-10 = 1.
    double v = exponent == 0 ? std::ldexp(mantissa, -24)
        : exponent == 31     ? (mantissa ? NAN : INFINITY)
                             : std::ldexp(mantissa + 1024, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// A sample scaled to 0..1.
double Normalised(std::uint64_t raw, const TiffLayout& l)
{
    double v = 0;
    if (l.format == SAMPLEFORMAT_IEEEFP) {
        if (l.bps == 16) {
            v = HalfToDouble(std::uint16_t(raw));
        } else if (l.bps == 32) {
            float f;
            const std::uint32_t r = std::uint32_t(raw);
            std::memcpy(&f, &r, 4);
            v = f;
        } else {
            std::memcpy(&v, &raw, 8);
        }
        // Written as a negation so that NaN lands here too. With the clamp below, no
        // floating-point sample reaches To8 out of range.
        if (!(v > 0))
            return 0;
        return v < 1 ? v : 1;
    }
    if (l.format == SAMPLEFORMAT_INT) {
        const std::uint64_t sign = std::uint64_t(1) << (l.bps - 1);
        if (raw & sign)
            return 0;
        return double(raw) / double(sign - 1);
    }
    return double(raw) / double((std::uint64_t(1) << l.bps) - 1);
}

// Rounds to nearest, 0.5 becoming 128. The value must already lie in 0..1, or the cast overflows.
std::uint8_t To8(double v) { return std::uint8_t(v * 255.0 + 0.5); }

double SrgbCompand(double c)
{
    // Colours outside sRGB arrive negative or above 1. Negative ones take the linear branch, so
    // pow never sees them, and the clamp below brings both back into range.
    c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return c < 0 ? 0 : c > 1 ? 1 : c;
}

double LabInverse(double t)
{
    // Below 6/29 the cube gives way to the straight line that meets it there with the same slope,
    // as CIE defines it.
    constexpr double d = 6.0 / 29.0;
    return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
}

// CIE L*a*b* relative to D65 white to sRGB.
void LabToRgb(double L, double a, double b, double rgb[3])
{
    // L runs from 0 to 100. White, L = 100 with a = b = 0, gives fy = 1 and so x, y and z of the
    // D65 white, which the matrix turns into about 1, 1, 1.
    const double fy = (L + 16) / 116;
    const double x = 0.95047 * LabInverse(fy + a / 500);
    const double y = LabInverse(fy);
    const double z = 1.08883 * LabInverse(fy - b / 200);
    rgb[0] = SrgbCompand(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
    rgb[1] = SrgbCompand(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
    rgb[2] = SrgbCompand(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
}

std::int64_t Signed(std::uint64_t raw, int bps)
{
    const std::uint64_t sign = std::uint64_t(1) << (bps - 1);
    return (raw & sign) ? std::int64_t(raw) - std::int64_t(sign << 1) : std::int64_t(raw);
}

// 1-, 2-, 4- and 8-bit indices (a palette, or a grey level) are held as they are stored,
// 2-bit ones widened to 4.
bool DirectIndexed(const TiffLayout& l)
{
    // HeldBpp, RowConverter and the filling of the colour table all ask this and must get the same
    // answer, or indices would land in a bitmap of another depth. An extra sample per pixel rules
    // it out, as indices would no longer lie side by side.
    return (l.colour == Colour::Palette || l.colour == Colour::Grey) && l.spp == 1 && l.format == SAMPLEFORMAT_UINT
        && (l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8);
}

// Turns one stored row into one bitmap row, in the depth HeldBpp chose. Two layouts have
// shortcuts; the rest go pixel by pixel through doubles, so that one body serves the other sample
// sizes and formats.
class RowConverter {
public:
    RowConverter(const TiffLayout& l, gfx::Bitmap& bmp) : l_(l), bmp_(bmp) {}

    void Convert(const Band& band, int y, std::uint8_t* dst) const
    {
        if (DirectIndexed(l_))
            return CopyIndices(band.Row(0, y), dst);
        // Plain 8-bit RGB needs no scaling. Alpha can only sit at index 3 here, right after the
        // three colours; further samples are stepped over.
        if (!l_.separate && l_.bps == 8 && l_.format == SAMPLEFORMAT_UINT && l_.colour == Colour::Rgb
            && (l_.alphaIndex < 0 || l_.alphaIndex == 3))
            return Rgb8(band.Row(0, y), dst);
        // An 8-bit bitmap that gets this far is grey: a palette that is not copied as indices is
        // looked up into 24 or 32 bits.
        const bool grey = bmp_.BitsPerPixel() == 8;
        const int out = bmp_.BitsPerPixel() / 8;
        for (int x = 0; x < l_.width; ++x) {
            double rgb[3];
            const double alpha = l_.alphaIndex >= 0 ? Normalised(Sample(band, y, x, l_.alphaIndex), l_) : 1;
            Pixel(band, y, x, rgb);
            // Divides the alpha back out after the colour conversion: 0.25 at alpha 0.5 becomes
            // 0.5. The cap catches colours stored larger than their alpha, and zero alpha gives
            // black rather than a division by zero.
            if (l_.premultiplied && l_.alphaIndex >= 0) {
                for (double& c : rgb)
                    c = alpha > 0 ? std::min(1.0, c / alpha) : 0;
            }
            std::uint8_t* p = dst + std::size_t(x) * std::size_t(out);
            if (grey) {
                p[0] = To8(rgb[0]);
                continue;
            }
            p[0] = To8(rgb[2]);
            p[1] = To8(rgb[1]);
            p[2] = To8(rgb[0]);
            if (out == 4)
                p[3] = To8(alpha);
        }
    }

private:
    std::uint64_t Sample(const Band& band, int y, int x, int s) const
    {
        // Separate planes hold one sample a pixel. Contiguous rows interleave spp of them, so
        // pixel 2, sample 1 of RGB is at index 7.
        if (l_.separate)
            return Raw(band.Row(s, y), std::size_t(x), l_.bps);
        return Raw(band.Row(0, y), std::size_t(x) * std::size_t(l_.spp) + std::size_t(s), l_.bps);
    }

    void Pixel(const Band& band, int y, int x, double rgb[3]) const
    {
        switch (l_.colour) {
        case Colour::Palette: {
            const std::uint64_t i = Sample(band, y, x, 0);
            const gfx::RGBQuad q = i < l_.palette.size() ? l_.palette[i] : gfx::RGBQuad{};
            rgb[0] = q.red / 255.0;
            rgb[1] = q.green / 255.0;
            rgb[2] = q.blue / 255.0;
            return;
        }
        case Colour::Grey: {
            double v = Normalised(Sample(band, y, x, 0), l_);
            if (l_.minIsWhite)
                v = 1 - v;
            rgb[0] = rgb[1] = rgb[2] = v;
            return;
        }
        case Colour::Rgb:
            for (int i = 0; i < 3; ++i)
                rgb[i] = Normalised(Sample(band, y, x, i), l_);
            return;
        case Colour::Cmyk: {
            // Ink to light without a colour profile: cyan 0.2 under black 0.5 gives red (1 - 0.2)
            // * 0.5 = 0.4.
            const double k = 1 - Normalised(Sample(band, y, x, 3), l_);
            for (int i = 0; i < 3; ++i)
                rgb[i] = (1 - Normalised(Sample(band, y, x, i), l_)) * k;
            return;
        }
        case Colour::Lab: {
            const double maxL = double((std::uint64_t(1) << l_.bps) - 1);
            const double L = double(Sample(band, y, x, 0)) * 100.0 / maxL;
            const std::uint64_t ra = Sample(band, y, x, 1), rb = Sample(band, y, x, 2);
            // Both encodings give a* and b* in steps of 1 at 8 bits and of 1/256 at 16.
            const double step = l_.bps == 8 ? 1.0 : 1.0 / 256;
            // ICC L*a*b* stores a and b with an offset, CIE L*a*b* as two's complement: at 8 bits
            // a raw 200 is 72 in the first and -56 in the second.
            const std::int64_t offset = l_.iccLab ? std::int64_t(1) << (l_.bps - 1) : 0;
            const double a = double(l_.iccLab ? std::int64_t(ra) - offset : Signed(ra, l_.bps)) * step;
            const double b = double(l_.iccLab ? std::int64_t(rb) - offset : Signed(rb, l_.bps)) * step;
            LabToRgb(L, a, b, rgb);
            return;
        }
        }
    }

    void CopyIndices(const std::uint8_t* src, std::uint8_t* dst) const
    {
        if (l_.bps != 2) {
            std::memcpy(dst, src, (std::size_t(l_.width) * std::size_t(l_.bps) + 7) / 8);
            return;
        }
        // Two 2-bit indices become the nibbles of one byte, the left pixel high: 0x1B, holding 0 1
        // 2 3, becomes 0x01 0x23. An odd width leaves the last low nibble 0.
        for (int x = 0; x < l_.width; x += 2) {
            const int hi = (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
            const int lo = x + 1 < l_.width ? (src[(x + 1) >> 2] >> (6 - 2 * ((x + 1) & 3))) & 3 : 0;
            dst[x >> 1] = std::uint8_t(hi << 4 | lo);
        }
    }

    void Rgb8(const std::uint8_t* src, std::uint8_t* dst) const
    {
        const int spp = l_.spp;
        if (l_.alphaIndex < 0) {
            for (int x = 0; x < l_.width; ++x, src += spp, dst += 3) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            return;
        }
        for (int x = 0; x < l_.width; ++x, src += spp, dst += 4) {
            const unsigned a = src[3];
            if (l_.premultiplied && a != 255) {
                // Rounded division by alpha: 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
                // Alpha 0 is handled apart, and 255 skips the division, which would change
                // nothing.
                for (int i = 0; i < 3; ++i)
                    dst[2 - i] = a == 0 ? 0 : std::uint8_t(std::min(255u, (src[i] * 255u + a / 2) / a));
            } else {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
            }
            dst[3] = std::uint8_t(a);
        }
    }

    // Held by reference, so the layout and the bitmap must outlive the converter. The bitmap is
    // asked only for its depth.
    const TiffLayout& l_;
    gfx::Bitmap& bmp_;
};

// Spreads the levels evenly over 0..255, 4 of them giving 0, 85, 170, 255. At least two are
// needed, since the step divides by levels - 1.
void GreyRamp(gfx::Bitmap& bmp, int levels, bool inverted)
{
    for (int i = 0; i < levels; ++i) {
        auto v = std::uint8_t(i * 255 / (levels - 1));
        if (inverted)
            v = std::uint8_t(255 - v);
        bmp.ColorTable()[i] = gfx::RGBQuad{v, v, v, 0};
    }
}

// libtiff's rule: a colour map whose every entry is below 256 was written 8 bits wide.
std::uint8_t MapEntry(std::uint16_t v, bool eightBit)
{
    return eightBit ? std::uint8_t(v) : std::uint8_t((v * 255u + 32767u) / 65535u);
}

Status ReadPalette(TIFF* tif, TiffLayout& l)
{
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
        return Status::Fail(StatusCode::BadHeader, "palette image has no colour map");
    // libtiff hands over three arrays of 2^bps entries that it goes on owning, so they are copied.
    // ReadLayout has capped the depth at 16, which bounds this at 65536.
    const std::size_t n = std::size_t(1) << l.bps;
    bool eightBit = true;
    for (std::size_t i = 0; i < n && eightBit; ++i)
        eightBit = r[i] < 256 && g[i] < 256 && b[i] < 256;
    l.palette.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        l.palette[i] = gfx::RGBQuad{MapEntry(b[i], eightBit), MapEntry(g[i], eightBit), MapEntry(r[i], eightBit), 0};
    return Status::Ok();
}

// Chooses how the samples become pixels, refusing what the conversion cannot read.
Status ReadLayout(TIFF* tif, TiffLayout& l, bool& viaLibrary)
{
    std::uint16_t photometric = 0, spp = 1, bps = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE, inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        return Status::Fail(StatusCode::BadHeader, "image has no colour interpretation");
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);

    if (spp < 1 || spp > 64)
        return Status::Fail(StatusCode::BadHeader, "bad samples per pixel");
    if (bps < 1 || bps > 64 || (bps > 32 && format != SAMPLEFORMAT_IEEEFP))
        return Status::Fail(StatusCode::Unsupported, "unsupported bits per sample");
    if (format == SAMPLEFORMAT_IEEEFP && bps != 16 && bps != 32 && bps != 64)
        return Status::Fail(StatusCode::Unsupported, "unsupported floating-point sample size");
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT && format != SAMPLEFORMAT_IEEEFP
        && format != SAMPLEFORMAT_VOID)
        return Status::Fail(StatusCode::Unsupported, "unsupported sample format");
    l.spp = spp;
    l.bps = bps;
    l.format = format == SAMPLEFORMAT_VOID ? SAMPLEFORMAT_UINT : format;
    l.photometric = photometric;
    // With one sample a pixel both arrangements are the same bytes, so the image counts as
    // contiguous.
    l.separate = planar == PLANARCONFIG_SEPARATE && spp > 1;
    l.tiled = TIFFIsTiled(tif) != 0;

    viaLibrary = false;
    switch (photometric) {
    case PHOTOMETRIC_PALETTE:
        l.colour = Colour::Palette;
        if (bps > 16 || l.format == SAMPLEFORMAT_IEEEFP)
            return Status::Fail(StatusCode::Unsupported, "unsupported palette depth");
        if (Status s = ReadPalette(tif, l); !s)
            return s;
        break;
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        l.colour = Colour::Grey;
        l.minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB: l.colour = Colour::Rgb; break;
    case PHOTOMETRIC_SEPARATED:
        // Four inks must remain once the extra samples are taken off: five samples with one extra
        // are CMYK plus, perhaps, alpha.
        if (inkset != INKSET_CMYK || spp - extraCount != 4)
            return Status::Fail(StatusCode::Unsupported, "separated image is not CMYK");
        l.colour = Colour::Cmyk;
        break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
        if (bps != 8 && bps != 16)
            return Status::Fail(StatusCode::Unsupported, "unsupported L*a*b* sample size");
        l.colour = Colour::Lab;
        l.iccLab = photometric == PHOTOMETRIC_ICCLAB;
        break;
    case PHOTOMETRIC_YCBCR:
        // The JPEG codec converts to RGB itself; other YCbCr, subsampled or not, is libtiff's.
        if (compression == COMPRESSION_JPEG && bps == 8 && !l.separate) {
            // Set before any strip or tile size is asked for, because libtiff's sizes depend on
            // whether the codec delivers subsampled YCbCr or full RGB.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            l.colour = Colour::Rgb;
        } else {
            viaLibrary = true;
        }
        break;
    default:
        if (compression == COMPRESSION_SGILOG || compression == COMPRESSION_SGILOG24)
            TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_8BIT);
        viaLibrary = true;
        break;
    }
    // The fields set below serve only our own conversion; the library route works out colours and
    // alpha by itself.
    if (viaLibrary)
        return Status::Ok();

    l.colours = l.colour == Colour::Rgb || l.colour == Colour::Lab ? 3 : l.colour == Colour::Cmyk ? 4 : 1;
    if (spp < l.colours)
        return Status::Fail(StatusCode::BadHeader, "too few samples per pixel for the colour interpretation");
    // As libtiff reads them: the first extra sample is alpha when marked so, and an
    // unmarked fourth sample of RGB is premultiplied alpha.
    if (spp > l.colours) {
        // Only the first extra sample is looked at. A grey image with an unmarked extra therefore
        // stays opaque, and the extra is ignored.
        const int type = extraCount > 0 && extraTypes ? extraTypes[0] : EXTRASAMPLE_UNSPECIFIED;
        if (type == EXTRASAMPLE_ASSOCALPHA || type == EXTRASAMPLE_UNASSALPHA || (l.colours == 3 && spp > 3)) {
            l.alphaIndex = l.colours;
            l.premultiplied = type != EXTRASAMPLE_UNASSALPHA;
        }
    }
    return Status::Ok();
}

// Alpha decides first, whatever the colour: grey with alpha goes to 32 bits. 16-bit grey is
// reduced to 8, and a palette that cannot be copied as indices, such as a 16-bit one, becomes
// 24-bit colour.
int HeldBpp(const TiffLayout& l)
{
    if (l.alphaIndex >= 0)
        return 32;
    if (DirectIndexed(l))
        return l.bps == 2 ? 4 : l.bps;
    if (l.colour == Colour::Grey)
        return 8;
    return 24;
}

// Reads rows [y0, y0 + band.rows) of every plane into the band.
bool ReadBand(TIFF* tif, const TiffLayout& l, int y0, Band& band, std::uint8_t* tile, tmsize_t tileSize)
{
    const int planes = int(band.planes.size());
    if (!l.tiled) {
        for (int p = 0; p < planes; ++p) {
            const tmsize_t want = tmsize_t(band.rowBytes * std::size_t(band.rows));
            // Single rows come in rising order from ReadSamples, which spares libtiff from
            // starting a compressed strip over.
            if (band.rows == 1 && TIFFReadScanline(tif, band.planes[std::size_t(p)].get(), std::uint32_t(y0),
                                                   std::uint16_t(p)) < 0)
                return false;
            // A band of several rows is one strip, so y0 is a strip's first row here. The size
            // asked for is cut to the rows left in the image, which for the last strip can be
            // fewer.
            if (band.rows > 1
                && TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, std::uint32_t(y0), std::uint16_t(p)),
                                        band.planes[std::size_t(p)].get(), want) < 0)
                return false;
        }
        return true;
    }
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const std::size_t perPixel = std::size_t(l.separate ? 1 : l.spp) * std::size_t(l.bps);
    const std::size_t tileRow = std::size_t(TIFFTileRowSize(tif));
    for (int p = 0; p < planes; ++p) {
        for (std::uint32_t x0 = 0; x0 < std::uint32_t(l.width); x0 += tw) {
            // A row of large tiles takes long; a cancel is heard between tiles.
            if (DecodeCancelled())
                return true;
            if (TIFFReadTile(tif, tile, x0, std::uint32_t(y0), 0, std::uint16_t(p)) < 0)
                return false;
            // Tile widths are multiples of 16, so every tile starts on a byte.
            const std::size_t at = std::size_t(x0) * perPixel / 8;
            const std::size_t columns = std::min<std::size_t>(tw, std::size_t(l.width) - x0);
            // The right-hand tile is clipped to the image: 100 pixels of 24-bit RGB in tiles of 64
            // leave 36 columns, 108 bytes at offset 192. The other two bounds keep the copy inside
            // the band's row and the tile's row.
            const std::size_t bytes = std::min({(columns * perPixel + 7) / 8, band.rowBytes - at, tileRow});
            for (int r = 0; r < band.rows; ++r) {
                if (std::size_t(r + 1) * tileRow > std::size_t(tileSize))
                    return false;
                std::memcpy(band.planes[std::size_t(p)].get() + std::size_t(r) * band.rowBytes + at,
                            tile + std::size_t(r) * tileRow, bytes);
            }
        }
    }
    return true;
}

// Stored rows, a band at a time, into the bitmap where they show.
Status ReadSamples(TIFF* tif, const TiffInput& in, const TiffLayout& l, gfx::Bitmap& bmp, int orientation,
                   const RowConverter& conv)
{
    const int planes = l.separate ? l.spp : 1;
    // Worked out in 64 bits, as width, samples and depth together can exceed 32. Rows end on a
    // whole byte: three pixels of 12-bit RGB are 108 bits, so 14 bytes.
    const std::uint64_t rowBits = std::uint64_t(l.width) * std::uint64_t(l.separate ? 1 : l.spp) * std::uint64_t(l.bps);
    Band band;
    band.rowBytes = std::size_t((rowBits + 7) / 8);
    std::uint32_t bandRows = 0;
    tmsize_t tileSize = 0;
    Bytes tile;
    if (l.tiled) {
        std::uint32_t tw = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows);
        tileSize = TIFFTileSize(tif);
        // A width that is a multiple of 16 is what lets ReadBand place tiles on byte boundaries; a
        // zero width would stop its loop from advancing.
        if (tw == 0 || bandRows == 0 || tw % 16 != 0 || tileSize <= 0)
            return LibraryFailure(in, StatusCode::BadHeader, "bad tile size");
        if (std::uint64_t(tileSize) > gfx::kMaxBitmapBytes)
            return Status::Fail(StatusCode::TooLarge, "tiles are too large");
        tile = Zeroed(std::size_t(tileSize));
        if (!tile)
            return Status::Fail(StatusCode::NoMemory, "out of memory");
    } else {
        // Without the tag the default is the largest 32-bit number, meaning one strip for the
        // whole image; the cut to the height below makes it usable.
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
        if (bandRows == 0)
            return Status::Fail(StatusCode::BadHeader, "bad rows per strip");
        // Contiguous strips too large to hold at once are read a row at a time, in order.
        if (!l.separate && std::uint64_t(band.rowBytes) * std::min<std::uint64_t>(bandRows, l.height) > kMaxBandBytes)
            bandRows = 1;
        if (bandRows > 1 && TIFFStripSize(tif) < tmsize_t(band.rowBytes))
            return LibraryFailure(in, StatusCode::BadHeader, "bad strip size");
    }
    bandRows = std::min<std::uint32_t>(bandRows, std::uint32_t(l.height));
    if (std::uint64_t(band.rowBytes) * bandRows * std::uint64_t(planes) > gfx::kMaxBitmapBytes)
        return Status::Fail(StatusCode::TooLarge, "image is too large");
    // Strips are read whole, so the last one's buffer is as tall as the others.
    for (int p = 0; p < planes; ++p) {
        band.planes.push_back(Zeroed(band.rowBytes * bandRows));
        if (!band.planes.back())
            return Status::Fail(StatusCode::NoMemory, "out of memory");
    }
    UprightRows target;
    if (Status s = target.Start(bmp, l.width, l.height, orientation, int(bandRows)); !s)
        return s;
    for (int y0 = 0; y0 < l.height; y0 += int(bandRows)) {
        band.rows = int(std::min<std::uint32_t>(bandRows, std::uint32_t(l.height - y0)));
        if (!ReadBand(tif, l, y0, band, tile.get(), tileSize))
            return LibraryFailure(in, StatusCode::BadData, "pixel data is damaged");
        // Must come before the conversion: ReadBand also returns true when a cancel made it leave
        // a band half filled.
        if (DecodeCancelled())
            return Cancelled();
        for (int r = 0; r < band.rows; ++r)
            conv.Convert(band, r, target.Row(y0 + r));
        if (!target.Done(y0 + band.rows))
            return Cancelled();
    }
    return Status::Ok();
}

// What only libtiff's RGBA reader knows (subsampled YCbCr, LogLuv and the rare rest),
// a band of rows at a time.
Status ReadThroughLibrary(TIFF* tif, TiffInput& in, int width, int height, int orientation, DecodedImage& out)
{
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message))
        return Status::Fail(StatusCode::Unsupported, message[0] ? message : "unsupported kind of TIFF");
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif, 0, message))
        return LibraryFailure(in, StatusCode::BadHeader, message[0] ? message : "cannot read the image");
    // Releases what TIFFRGBAImageBegin set up on each way out below, before the caller closes the
    // TIFF.
    struct End {
        TIFFRGBAImage& img;
        ~End() { TIFFRGBAImageEnd(&img); }
    } end{img};
    // Rows in the order they are stored, as for every other TIFF.
    img.orientation = ORIENTATION_TOPLEFT;
    // With both orientations equal libtiff flips nothing, and UprightRows alone applies the turn.
    img.req_orientation = ORIENTATION_TOPLEFT;
    const bool alpha = img.alpha != 0;
    // libtiff hands over alpha premultiplied, whichever kind the file holds.
    const bool premultiplied = alpha;

    std::uint32_t bandRows = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &bandRows);
    // At least 16 rows, at most the height: strips of 8 in an image of 100 rows make six bands of
    // 16 and one of 4. A row of tiles 16 or more high makes one band.
    bandRows = std::min(std::max<std::uint32_t>(bandRows, 16), std::uint32_t(height));
    std::unique_ptr<std::uint32_t[]> raster(new (std::nothrow) std::uint32_t[std::size_t(width) * bandRows]);
    if (!raster)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    const bool swaps = gfx::SwapsSides(orientation);
    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(swaps ? height : width, swaps ? width : height, alpha ? 32 : 24, bmp); !s)
        return s;
    UprightRows target;
    if (Status s = target.Start(*bmp, width, height, orientation, int(bandRows)); !s)
        return s;
    for (int y0 = 0; y0 < height; y0 += int(bandRows)) {
        const int rows = std::min(int(bandRows), height - y0);
        // Moves the window down the image, so that the raster begins with stored row y0.
        img.row_offset = y0;
        if (!TIFFRGBAImageGet(&img, raster.get(), std::uint32_t(width), std::uint32_t(rows)))
            return LibraryFailure(in, StatusCode::BadData, "pixel data is damaged");
        for (int r = 0; r < rows; ++r) {
            const std::uint32_t* src = raster.get() + std::size_t(r) * std::size_t(width);
            std::uint8_t* dst = target.Row(y0 + r);
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = src[x];
                std::uint8_t c[3] = {std::uint8_t(TIFFGetB(v)), std::uint8_t(TIFFGetG(v)), std::uint8_t(TIFFGetR(v))};
                const unsigned a = TIFFGetA(v);
                if (premultiplied && a != 255) {
                    for (std::uint8_t& k : c)
                        k = a == 0 ? 0 : std::uint8_t(std::min(255u, (k * 255u + a / 2) / a));
                }
                std::uint8_t* p = dst + std::size_t(x) * (alpha ? 4 : 3);
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                if (alpha)
                    p[3] = std::uint8_t(a);
            }
        }
        if (!target.Done(y0 + rows))
            return Cancelled();
    }
    // Handed over only once each band is in, so a failure leaves no half-read picture in out.
    out.bitmap = std::move(bmp);
    out.hasAlpha = alpha;
    return Status::Ok();
}

// The two packets stay libtiff's, so their bytes are copied while the TIFF is open. A missing or
// empty one leaves its field as it was.
void ReadMetadata(TIFF* tif, Metadata& m)
{
    std::uint32_t n = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &data) && data && n > 0) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m.icc.assign(p, p + n);
    }
    n = 0;
    data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &n, &data) && data && n > 0) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m.xmp.assign(p, p + n);
    }
}

// Runs the whole decode, cheap checks first: signature, header, size and layout, and only then
// memory for pixels.
Status ReadTiff(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    std::uint8_t head[4] = {};
    const std::size_t got = in.Read(head, sizeof head);
    if (!in.Seek(0))
        return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    if (got < sizeof head)
        return Status::Fail(StatusCode::Truncated, "file is truncated");
    if (!IsTiffSignature(head, got))
        return Status::Fail(StatusCode::NotRecognised, "not a TIFF file");

    // Declared before the TIFF handle so that it is destroyed after it, as libtiff keeps its
    // address for the callbacks.
    TiffInput input;
    input.source = &in;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &input);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &input);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibraryAlloc);
    // The m in the mode turns memory mapping off. Opening also reads the first directory, so a
    // failure may already mean a truncated file.
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("TIFF", "rm", &input, ReadProc, WriteProc, SeekProc,
                                                            CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    if (!tif)
        return LibraryFailure(input, StatusCode::BadHeader, "cannot read the header");

    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)
        || width == 0 || height == 0)
        return Status::Fail(StatusCode::BadHeader, "image has no pixels");
    if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return Status::Fail(StatusCode::TooLarge, "image is too large");
    // Tested at the deepest format, before the real one is known, so an oversized header is
    // refused before memory is taken for pixels.
    if (const auto refusal = gfx::CheckBitmapSize(int(width), int(height), gfx::kMaxBitsPerPixel);
        refusal != gfx::BitmapRefusal::None)
        return FailureFor(refusal).ToStatus();

    TiffLayout l;
    l.width = int(width);
    l.height = int(height);
    bool viaLibrary = false;
    if (Status s = ReadLayout(tif.get(), l, viaLibrary); !s)
        return s;
    ReadMetadata(tif.get(), out.metadata);
    // The tag means what EXIF's Orientation means; both readers deliver the rows as stored.
    // Rows are placed upright as they are read, so the turn costs no second pass.
    std::uint16_t tag = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &tag);
    // Any value that gfx does not turn upright is treated as 1, rows as stored.
    const int orientation = gfx::TurnsUpright(tag) ? tag : 1;
    out.metadata.orientationApplied = orientation;
    if (viaLibrary) {
        Status s = ReadThroughLibrary(tif.get(), input, l.width, l.height, orientation, out);
        if (!s)
            out = DecodedImage();
        return s;
    }

    const bool swaps = gfx::SwapsSides(orientation);
    gfx::BitmapHandle bmp;
    if (Status st = NewBitmap(swaps ? l.height : l.width, swaps ? l.width : l.height, HeldBpp(l), bmp); !st)
        return st;
    if (bmp->BitsPerPixel() <= 8) {
        if (l.colour == Colour::Palette) {
            // The bitmap's table can be longer than the palette: 2-bit indices sit in a 4-bit
            // bitmap, so only 4 entries are filled.
            const int n = std::min<int>(bmp->ColorCount(), int(l.palette.size()));
            for (int i = 0; i < n; ++i)
                bmp->ColorTable()[i] = l.palette[std::size_t(i)];
        } else {
            const int levels = DirectIndexed(l) ? 1 << l.bps : 256;
            // Inverted only for copied indices. Grey converted by value is already inverted in
            // Pixel, and a second time would undo it.
            GreyRamp(*bmp, levels, l.minIsWhite && DirectIndexed(l));
        }
    }
    const RowConverter conv(l, *bmp);
    if (Status st = ReadSamples(tif.get(), input, l, *bmp, orientation, conv); !st) {
        out = DecodedImage();
        return st;
    }
    out.bitmap = std::move(bmp);
    out.hasAlpha = l.alphaIndex >= 0;
    return Status::Ok();
}

} // namespace

// The byte order mark comes first, then the version in that order: 42 for TIFF, 43 for BigTIFF.
// Thus 49 49 2A 00 and 4D 4D 00 2A both pass.
bool IsTiffSignature(const std::uint8_t* head, std::size_t n)
{
    if (n < 4)
        return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

// Puts the format's name on whatever failure ReadTiff returns; a success passes unchanged.
Status DecodeTiff(ByteSource& in, DecodedImage& out)
{
    return ReadTiff(in, out).InFormat("TIFF");
}

} // namespace codecs

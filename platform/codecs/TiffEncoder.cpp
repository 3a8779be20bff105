/*
 * Encodes a bitmap, with its ICC, EXIF and XMP metadata, as a Deflate-compressed TIFF holding one
 * image. WriteTiff drives libtiff, whose reads, writes and seeks land in a MemoryFile through the
 * callbacks below. An EXIF directory goes in first when there is one, because the image's
 * directory has to name its offset; then come the image's tags, its rows from top to bottom, and
 * the image's directory. The ByteSink gets a single write, after libtiff has closed the file, so
 * an earlier failure leaves it untouched.
 */
#include "platform/codecs/MetadataReader.h"
#include "platform/codecs/MetadataWriter.h"
#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <exiv2/exif.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <string>
#include <vector>

namespace codecs {
namespace {

// ReadRowBgra's 0xAARRGGBB words are read as the bytes B, G, R, A.
static_assert(std::endian::native == std::endian::little);

// libtiff seeks back to patch the directory offsets, which a ByteSink cannot: the
// file is built here first and handed over whole.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    // Where the next read or write starts. A seek may put it past the end; a later write there
    // grows bytes, and the gap is filled with zeros.
    std::size_t pos = 0;
    // Set when bytes cannot grow. It stays set, so a failure during TIFFClose, which returns
    // nothing, can still be seen afterwards.
    bool failed = false;
    std::string error;
};

// user is the MemoryFile registered with the open options. The first message is kept, cut to 255
// characters; returning 1 tells libtiff it has been dealt with, so the global handler is not
// called as well.
int OnError(TIFF*, void* user, const char*, const char* fmt, va_list ap)
{
    auto* f = static_cast<MemoryFile*>(user);
    if (f->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, fmt, ap);
        f->error = text;
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Returns what is left when n asks for more: with 100 bytes held and pos at 90, a request for 20
// copies 10. At or past the end it returns 0.
tmsize_t ReadMemory(thandle_t h, void* data, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    const std::size_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
    const std::size_t k = std::min(left, std::size_t(n));
    std::memcpy(data, f->bytes.data() + f->pos, k);
    f->pos += k;
    return tmsize_t(k);
}

// Overwrites in place inside the bytes held, which is how offsets are patched, and grows the
// vector only past its end. The bad_alloc is caught here because an exception must not pass
// through libtiff's C frames; -1 reports the failure instead.
tmsize_t WriteMemory(thandle_t h, void* data, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    try {
        if (f->pos + std::size_t(n) > f->bytes.size())
            f->bytes.resize(f->pos + std::size_t(n));
    } catch (const std::bad_alloc&) {
        f->failed = true;
        return -1;
    }
    std::memcpy(f->bytes.data() + f->pos, data, std::size_t(n));
    f->pos += std::size_t(n);
    return n;
}

// toff_t is unsigned, so a step back arrives as a huge value and the sum wraps to the right place:
// from pos 100, an offset of -20 gives 80. No memory is taken until a write.
toff_t SeekMemory(thandle_t h, toff_t offset, int whence)
{
    auto* f = static_cast<MemoryFile*>(h);
    const std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = std::size_t(base + offset);
    return toff_t(f->pos);
}

int CloseMemory(thandle_t) { return 0; }

toff_t SizeMemory(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->bytes.size()); }

int MapMemory(thandle_t, void**, toff_t*) { return 0; }

void UnmapMemory(thandle_t, void*, toff_t) {}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Running out of memory is named ahead of libtiff's own message, which may describe just the
// failed write that followed from it.
Status Failed(const MemoryFile& file)
{
    if (file.failed)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    return Status::Fail(StatusCode::WriteFailed, file.error.empty() ? "cannot encode the image" : file.error);
}

// One EXIF entry set by the type libtiff declares for its tag: a string, one number, or an
// array (with its count where libtiff takes one). False when the entry does not fit that.
bool SetExifField(TIFF* t, const TIFFField* field, const Exiv2::Exifdatum& d)
{
    const auto tag = std::uint32_t(d.tag());
    const long count = long(d.count());
    if (TIFFFieldDataType(field) == TIFF_ASCII) {
        const std::string text = d.toString();
        return TIFFSetField(t, tag, text.c_str()) == 1;
    }
    const bool passCount = TIFFFieldPassCount(field) != 0;
    const int readCount = TIFFFieldReadCount(field);
    // A field without a count has a fixed length in libtiff, which reads that many values from the
    // array whatever was passed, so the entry must hold exactly as many.
    if (count <= 0 || count > 0xFFFF || (!passCount && readCount != count))
        return false;
    // Bytes per element in the array libtiff expects from the caller, which for a rational is a
    // float or a double rather than the pair of integers stored in the file.
    const int size = TIFFFieldSetGetSize(field);
    const TIFFDataType type = TIFFFieldDataType(field);
    const bool real = type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
    // A lone value goes through the variable arguments, where its type has to match what libtiff
    // pulls out: a double for reals, 32 bits for integers. A field that takes a count gets an
    // array even for one value.
    if (!passCount && count == 1)
        return real ? TIFFSetField(t, tag, double(d.toFloat(0))) == 1 : TIFFSetField(t, tag, std::uint32_t(d.toLong(0))) == 1;
    std::vector<std::uint8_t> values(std::size_t(count) * std::size_t(size));
    for (long i = 0; i < count; ++i) {
        std::uint8_t* v = values.data() + std::size_t(i) * std::size_t(size);
        if (real && size == 4) {
            const float f = d.toFloat(i);
            std::memcpy(v, &f, 4);
        } else if (real && size == 8) {
            const double f = d.toFloat(i);
            std::memcpy(v, &f, 8);
        } else if (size == 1) {
            *v = std::uint8_t(d.toLong(i));
        } else if (size == 2) {
            const auto n = std::uint16_t(d.toLong(i));
            std::memcpy(v, &n, 2);
        } else if (size == 4) {
            const auto n = std::uint32_t(d.toLong(i));
            std::memcpy(v, &n, 4);
        } else {
            return false;
        }
    }
    return passCount ? TIFFSetField(t, tag, int(count), values.data()) == 1 : TIFFSetField(t, tag, values.data()) == 1;
}

// The camera's text tags of the first IFD, which libtiff keeps in the image's own directory.
bool IsImageText(std::uint16_t tag)
{
    switch (tag) {
    case TIFFTAG_IMAGEDESCRIPTION: case TIFFTAG_MAKE: case TIFFTAG_MODEL: case TIFFTAG_SOFTWARE:
    case TIFFTAG_DATETIME: case TIFFTAG_ARTIST: case TIFFTAG_COPYRIGHT:
        return true;
    default:
        return false;
    }
}

// The EXIF entries libtiff knows, written as an EXIF directory ahead of the image's, whose
// offset the image's directory then names; the first IFD's text tags are returned for the
// image's own directory. Maker notes stay out: their offsets point into the block they came
// from. Anything Exiv2 cannot read costs the EXIF alone. 0 when there is no directory.
std::uint64_t WriteExifDirectory(TIFF* t, const std::vector<std::uint8_t>& exif,
                                 std::vector<std::pair<std::uint16_t, std::string>>& imageText)
{
    if (exif.empty())
        return 0;
    try {
        const std::lock_guard<std::mutex> hold(Exiv2Lock());
        Exiv2::ExifData data;
        Exiv2::ExifParser::decode(data, exif.data(), std::uint32_t(exif.size()));
        // Makes the EXIF tags the current directory's fields, so the lookups and sets below refer
        // to them; 0 means success here.
        if (TIFFCreateEXIFDirectory(t) != 0)
            return 0;
        int written = 0;
        for (const Exiv2::Exifdatum& d : data) {
            // Collected even if no EXIF directory comes of it, and kept if a later entry throws.
            if (d.groupName() == "Image" && IsImageText(d.tag())) {
                imageText.emplace_back(d.tag(), d.toString());
                continue;
            }
            if (d.groupName() != "Photo" || d.tag() == 0x927C)
                continue;
            if (const TIFFField* field = TIFFFindField(t, d.tag(), TIFF_ANY))
                written += SetExifField(t, field, d) ? 1 : 0;
        }
        std::uint64_t offset = 0;
        // With nothing set, no empty directory is written. 0 can stand for none because a TIFF
        // begins with its header, so no directory lies at offset 0.
        if (written == 0 || !TIFFWriteCustomDirectory(t, &offset))
            offset = 0;
        return offset;
    } catch (...) {
        return 0;
    }
}

Status WriteTiff(const gfx::Bitmap& bmp, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    const int width = bmp.Width();
    const int height = bmp.Height();
    const int bpp = bmp.BitsPerPixel();
    if (width <= 0 || height <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    const bool indexed = bpp <= 8;
    if (indexed && !bmp.ColorTable())
        return Status::Fail(StatusCode::NoImage, "indexed image has no colour table");
    const bool rgba = bpp == 32 && hasAlpha;
    const int channels = rgba ? 4 : 3;

    // Declared before tif so that on an early return it is destroyed after TIFFClose, which may
    // still write into it.
    MemoryFile file;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &file);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("TIFF", "w", &file, ReadMemory, WriteMemory, SeekMemory,
                                                            CloseMemory, SizeMemory, MapMemory, UnmapMemory,
                                                            options.get()));
    if (!tif)
        return Status::Fail(StatusCode::NoMemory, "cannot start the file");
    TIFF* t = tif.get();
    std::vector<std::pair<std::uint16_t, std::string>> imageText;
    const std::uint64_t exifOffset = WriteExifDirectory(t, ExifForSave(metadata.exif, width, height), imageText);
    // After the EXIF directory, or a failed start of one, a fresh directory for the image;
    // TIFFCreateDirectory alone would leave the EXIF values unfreed.
    if (!metadata.exif.empty()) {
        TIFFFreeDirectory(t);
        TIFFCreateDirectory(t);
    }
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    // Set after the compression because the tag exists only once that codec is in place.
    // Differences between neighbouring samples help Deflate with colours; palette indices have no
    // such order, and libtiff refuses this predictor below 8 bits per sample.
    TIFFSetField(t, TIFFTAG_PREDICTOR, indexed ? PREDICTOR_NONE : PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);

    // Three 2^16-entry tables however many the depth uses: libtiff reads that many.
    std::vector<std::uint16_t> red, green, blue;
    if (indexed) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bpp));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        const std::size_t entries = std::size_t(1) << bpp;
        red.assign(entries, 0), green.assign(entries, 0), blue.assign(entries, 0);
        const gfx::RGBQuad* table = bmp.ColorTable();
        // Entries beyond the bitmap's table stay black; colours beyond 2^bpp, which no index can
        // reach, are ignored.
        for (int i = 0; i < std::min(bmp.ColorCount(), int(entries)); ++i) {
            // 8 bits to 16 by repeating the byte, so 255 becomes 65535.
            red[std::size_t(i)] = std::uint16_t(table[i].red * 257);
            green[std::size_t(i)] = std::uint16_t(table[i].green * 257);
            blue[std::size_t(i)] = std::uint16_t(table[i].blue * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    } else {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(channels));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        if (rgba) {
            const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), extra);
        }
    }
    // Needs the width, depth and channel count set above, as libtiff works the strip height out
    // from the bytes in a row.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (!metadata.icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(metadata.icc.size()), metadata.icc.data());
    if (exifOffset != 0)
        TIFFSetField(t, TIFFTAG_EXIFIFD, exifOffset);
    for (const auto& [tag, text] : imageText)
        TIFFSetField(t, tag, text.c_str());
    if (!metadata.xmp.empty() && metadata.xmp.size() <= 0xFFFFFFFFu)
        TIFFSetField(t, TIFFTAG_XMLPACKET, std::uint32_t(metadata.xmp.size()), metadata.xmp.data());

    // Whole bytes per row, rounded up for indices: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes,
    // 5 pixels at 4 bits take 3.
    const std::size_t packed = indexed ? (std::size_t(width) * std::size_t(bpp) + 7) / 8
                                       : std::size_t(width) * std::size_t(channels);
    std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[packed]);
    std::unique_ptr<std::uint32_t[]> bgra(indexed ? nullptr : new (std::nothrow) std::uint32_t[std::size_t(width)]);
    if (!line || (!indexed && !bgra))
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    for (int y = 0; y < height; ++y) {
        if (indexed) {
            // Held indices are packed from the high bit as TIFF packs them.
            std::memcpy(line.get(), bmp.Row(y), packed);
        } else {
            gfx::ReadRowBgra(bmp, y, 0, width, bgra.get());
            std::uint8_t* p = line.get();
            for (int x = 0; x < width; ++x) {
                // 0x80112233 becomes the bytes 11 22 33, then 80 when alpha is kept.
                const std::uint32_t v = bgra[std::size_t(x)];
                *p++ = std::uint8_t(v >> 16);
                *p++ = std::uint8_t(v >> 8);
                *p++ = std::uint8_t(v);
                if (rgba)
                    *p++ = std::uint8_t(v >> 24);
            }
        }
        if (TIFFWriteScanline(t, line.get(), std::uint32_t(y), 0) < 0)
            return Failed(file);
    }
    if (!TIFFWriteDirectory(t))
        return Failed(file);
    // Closing writes out anything libtiff still holds, so bytes is complete only after this, and
    // failed has to be looked at again.
    tif.reset();
    if (file.failed)
        return Failed(file);
    if (!out.Write(file.bytes.data(), file.bytes.size()))
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    return Status::Ok();
}

} // namespace

Status EncodeTiff(const gfx::Bitmap& bitmap, bool hasAlpha, const Metadata& metadata, ByteSink& out)
{
    return WriteTiff(bitmap, hasAlpha, metadata, out).InFormat("TIFF");
}

} // namespace codecs

#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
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
    std::size_t pos = 0;
    bool failed = false;
    std::string error;
};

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

tmsize_t ReadMemory(thandle_t h, void* data, tmsize_t n)
{
    auto* f = static_cast<MemoryFile*>(h);
    const std::size_t left = f->pos < f->bytes.size() ? f->bytes.size() - f->pos : 0;
    const std::size_t k = std::min(left, std::size_t(n));
    std::memcpy(data, f->bytes.data() + f->pos, k);
    f->pos += k;
    return tmsize_t(k);
}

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

Status Failed(const MemoryFile& file)
{
    if (file.failed)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    return Status::Fail(StatusCode::WriteFailed, file.error.empty() ? "cannot encode the image" : file.error);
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
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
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
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (!metadata.icc.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, std::uint32_t(metadata.icc.size()), metadata.icc.data());
    // EXIF would need a directory of its own, every tag set by its libtiff type; it stays out.
    if (!metadata.xmp.empty() && metadata.xmp.size() <= 0xFFFFFFFFu)
        TIFFSetField(t, TIFFTAG_XMLPACKET, std::uint32_t(metadata.xmp.size()), metadata.xmp.data());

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

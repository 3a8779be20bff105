#include "platform/codecs/Registry.h"
#include "platform/pixels/RowReader.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace codecs {

namespace {

// Screen and frame sizes are 16-bit fields.
constexpr int kMaxGifSide = 0xFFFF;

struct GifOutput {
    ByteSink& sink;
    bool refused = false; // once set, nothing more reaches the sink
};

int WriteToSink(GifFileType* gif, const GifByteType* data, int n)
{
    auto* out = static_cast<GifOutput*>(gif->UserData);
    if (n < 0 || out->refused || !out->sink.Write(data, std::size_t(n))) {
        out->refused = true;
        return 0;
    }
    return n;
}

// Closing writes the trailer. After a failure it must not reach the sink, and
// giflib does not report a trailer it could not write, so the sink's refusal
// is tracked by GifOutput instead.
struct GifCloser {
    GifOutput* output;
    void operator()(GifFileType* gif) const
    {
        output->refused = true;
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

struct MapDeleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using MapHandle = std::unique_ptr<ColorMapObject, MapDeleter>;

Status GifFail(const GifOutput& output, int error, const char* what)
{
    if (output.refused)
        return Status::Fail(StatusCode::WriteFailed, "cannot write the file");
    std::string reason = what;
    if (const char* detail = GifErrorString(error)) {
        reason += " (";
        reason += detail;
        reason += ")";
    }
    return Status::Fail(error == E_GIF_ERR_NOT_ENOUGH_MEM ? StatusCode::NoMemory : StatusCode::Unsupported, reason);
}

// The index a GIF marks transparent: the first fully transparent entry, or when the
// opacities are partial, the first that is more transparent than not; -1 for none.
int TransparentIndex(const gfx::Bitmap& bmp)
{
    const int n = std::min(int(bmp.paletteAlpha.size()), bmp.ColorCount());
    for (int i = 0; i < n; ++i)
        if (bmp.paletteAlpha[std::size_t(i)] == 0)
            return i;
    for (int i = 0; i < n; ++i)
        if (bmp.paletteAlpha[std::size_t(i)] < 128)
            return i;
    return -1;
}

// Beside the pixels: the transparent index (-1 for none) and the comment.
struct GifExtras {
    int transparent = -1;
    std::string comment;
};

// One frame covering the screen, with a global table of a power-of-two size
// from 2 to 256; fillRow(y, line) puts row y's indices into line.
template <class FillRow>
Status WriteGif(ByteSink& sink, int width, int height, const std::vector<GifColorType>& colours,
                const GifExtras& extras, FillRow fillRow)
{
    MapHandle map(GifMakeMapObject(int(colours.size()), colours.data()));
    if (!map)
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    std::vector<GifPixelType> line;
    try {
        line.resize(std::size_t(width));
    } catch (const std::bad_alloc&) {
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    }

    GifOutput output{sink};
    int error = 0;
    GifHandle gif(EGifOpen(&output, WriteToSink, &error), GifCloser{&output});
    if (!gif)
        return GifFail(output, error, "cannot start the file");
    // Transparency and comments came with GIF89a; the version is written with the screen.
    if (extras.transparent >= 0 || !extras.comment.empty())
        EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()) == GIF_ERROR)
        return GifFail(output, gif->Error, "cannot write the screen descriptor");
    if (!extras.comment.empty() && EGifPutComment(gif.get(), extras.comment.c_str()) == GIF_ERROR)
        return GifFail(output, gif->Error, "cannot write the comment");
    if (extras.transparent >= 0) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = extras.transparent;
        GifByteType block[4];
        const std::size_t n = EGifGCBToExtension(&control, block);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, int(n), block) == GIF_ERROR)
            return GifFail(output, gif->Error, "cannot write the transparent colour");
    }
    if (EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR)
        return GifFail(output, gif->Error, "cannot write the image descriptor");
    for (int y = 0; y < height; ++y) {
        // giflib masks the line in place, so it gets a copy, never the bitmap's row.
        fillRow(y, line.data());
        if (EGifPutLine(gif.get(), line.data(), width) == GIF_ERROR)
            return GifFail(output, gif->Error, "cannot write the image data");
    }
    error = 0;
    const int closed = EGifCloseFile(gif.release(), &error);
    if (output.refused || closed == GIF_ERROR)
        return GifFail(output, error, "cannot finish the file");
    return Status::Ok();
}

Status WriteIndexed(const gfx::Bitmap& bmp, const GifExtras& extras, ByteSink& out)
{
    const int bpp = bmp.BitsPerPixel();
    std::vector<GifColorType> colours;
    const gfx::RGBQuad* table = bmp.ColorTable();
    for (int i = 0; i < bmp.ColorCount(); ++i)
        colours.push_back(GifColorType{table[i].red, table[i].green, table[i].blue});
    const int width = bmp.Width();
    return WriteGif(out, width, bmp.Height(), colours, extras, [&](int y, GifPixelType* line) {
        const std::uint8_t* row = bmp.Row(y);
        switch (bpp) {
        case 1:
            for (int x = 0; x < width; ++x)
                line[x] = GifPixelType((row[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int x = 0; x < width; ++x)
                line[x] = GifPixelType((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
            break;
        default:
            std::memcpy(line, row, std::size_t(width));
            break;
        }
    });
}

struct LiqAttrDeleter {
    void operator()(liq_attr* p) const { liq_attr_destroy(p); }
};
struct LiqImageDeleter {
    void operator()(liq_image* p) const { liq_image_destroy(p); }
};
struct LiqResultDeleter {
    void operator()(liq_result* p) const { liq_result_destroy(p); }
};

Status LiqFail(liq_error error, const char* what)
{
    return Status::Fail(error == LIQ_OUT_OF_MEMORY ? StatusCode::NoMemory : StatusCode::Unsupported, what);
}

// Alpha is dropped rather than cut down to GIF's single transparent index:
// soft edges would turn into hard fringes, and GIFs open here as opaque.
Status WriteQuantised(const gfx::Bitmap& bmp, const GifExtras& extras, ByteSink& out)
{
    const int width = bmp.Width();
    const int height = bmp.Height();
    const std::size_t pixelCount = std::size_t(width) * std::size_t(height);

    // libimagequant builds its palette from every pixel and dithers across rows,
    // so it takes the whole image at once: this RGBA copy and the index buffer
    // it writes cannot be avoided.
    std::vector<std::uint32_t> rgba;
    std::vector<std::uint8_t> indices;
    try {
        rgba.resize(pixelCount);
        indices.resize(pixelCount);
    } catch (const std::bad_alloc&) {
        return Status::Fail(StatusCode::NoMemory, "out of memory");
    }
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = rgba.data() + std::size_t(y) * std::size_t(width);
        gfx::ReadRowBgra(bmp, y, 0, width, row);
        auto* bytes = reinterpret_cast<std::uint8_t*>(row);
        for (int x = 0; x < width; ++x, bytes += 4) {
            const std::uint32_t argb = row[x];
            bytes[0] = std::uint8_t(argb >> 16);
            bytes[1] = std::uint8_t(argb >> 8);
            bytes[2] = std::uint8_t(argb);
            bytes[3] = 0xFF;
        }
    }

    std::unique_ptr<liq_attr, LiqAttrDeleter> attr(liq_attr_create());
    if (!attr)
        return Status::Fail(StatusCode::Unsupported, "cannot start the colour reduction");
    std::unique_ptr<liq_image, LiqImageDeleter> image(liq_image_create_rgba(attr.get(), rgba.data(), width, height, 0));
    if (!image)
        return Status::Fail(StatusCode::TooLarge, "image is too large to reduce to 256 colours");
    liq_result* quantised = nullptr;
    if (const liq_error e = liq_image_quantize(image.get(), attr.get(), &quantised); e != LIQ_OK)
        return LiqFail(e, "cannot reduce the image to 256 colours");
    std::unique_ptr<liq_result, LiqResultDeleter> result(quantised);
    if (const liq_error e = liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size());
        e != LIQ_OK)
        return LiqFail(e, "cannot map the image to its palette");
    // Read after remapping, which may refine the palette.
    const liq_palette* palette = liq_get_palette(result.get());
    if (!palette || palette->count == 0 || palette->count > 256)
        return Status::Fail(StatusCode::Unsupported, "colour reduction gave no palette");

    // The table rounds up to the next power of two; the unused entries stay black.
    std::vector<GifColorType> colours(std::size_t(1) << std::max(1, GifBitSize(int(palette->count))));
    for (unsigned i = 0; i < palette->count; ++i)
        colours[i] = GifColorType{palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
    return WriteGif(out, width, height, colours, extras, [&](int y, GifPixelType* line) {
        std::memcpy(line, indices.data() + std::size_t(y) * std::size_t(width), std::size_t(width));
    });
}

Status WriteAny(const gfx::Bitmap& bmp, const Metadata& metadata, ByteSink& out)
{
    if (bmp.Width() <= 0 || bmp.Height() <= 0)
        return Status::Fail(StatusCode::NoImage, "image has no pixels");
    if (bmp.Width() > kMaxGifSide || bmp.Height() > kMaxGifSide)
        return Status::Fail(StatusCode::TooLarge, "image is wider or taller than 65535 pixels");
    GifExtras extras;
    extras.comment = metadata.comment;
    if (bmp.BitsPerPixel() > 8)
        return WriteQuantised(bmp, extras, out);
    extras.transparent = TransparentIndex(bmp);
    return WriteIndexed(bmp, extras, out);
}

} // namespace

Status EncodeGif(const gfx::Bitmap& bitmap, bool, const Metadata& metadata, ByteSink& out)
{
    return WriteAny(bitmap, metadata, out).InFormat("GIF");
}

} // namespace codecs

#include "platform/codecs/DecodeMonitor.h"
#include "platform/codecs/Decoders.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace codecs {

namespace {

// What giflib reads from; a short read means the file ended early.
struct GifInput {
    ByteSource& source;
    bool signature = false; // the whole of it: giflib looks at "GIF" alone
    bool ranOut = false;
};

int ReadFromSource(GifFileType* gif, GifByteType* buf, int len)
{
    if (len <= 0)
        return 0;
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t got = input->source.Read(buf, std::size_t(len));
    input->ranOut = input->ranOut || got < std::size_t(len);
    return int(got);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

StatusCode CodeFor(int error)
{
    switch (error) {
    case D_GIF_ERR_READ_FAILED:
        return StatusCode::Truncated;
    case D_GIF_ERR_NOT_GIF_FILE:
        return StatusCode::NotRecognised;
    case D_GIF_ERR_NOT_ENOUGH_MEM:
        return StatusCode::NoMemory;
    case D_GIF_ERR_NO_SCRN_DSCR:
    case D_GIF_ERR_NO_IMAG_DSCR:
    case D_GIF_ERR_WRONG_RECORD:
        return StatusCode::BadHeader;
    default:
        return StatusCode::BadData;
    }
}

// A file without the signature that giflib still took on is not a GIF, and
// once the file has run out, whatever giflib reports follows from that (it
// does not always record a read failure); otherwise its error number gives
// the code. `what` says where it struck.
Status GifFail(const GifInput& input, const char* what, int error)
{
    std::string reason = what;
    if (const char* detail = GifErrorString(error)) {
        reason += " (";
        reason += detail;
        reason += ")";
    }
    const StatusCode code = !input.signature ? StatusCode::NotRecognised
                            : input.ranOut   ? StatusCode::Truncated
                                             : CodeFor(error);
    return Status::Fail(code, reason);
}

Status GifFail(const GifFileType* gif, const char* what)
{
    return GifFail(*static_cast<const GifInput*>(gif->UserData), what, gif->Error);
}

// What the extensions before the first image say of it.
struct FirstFrameNotes {
    std::string comment;
    int transparentIndex = NO_TRANSPARENT_COLOR;
};

// Reads extensions up to the first image descriptor, keeping its transparency and the
// comments; the frames after it are never read.
Status SeekFirstImage(GifFileType* gif, FirstFrameNotes& notes)
{
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return GifFail(gif, "file is truncated or damaged before its first image");
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE:
            return Status::Ok();
        case EXTENSION_RECORD_TYPE: {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return GifFail(gif, "extension is truncated");
            // The first sub-block only: its length byte, then the bytes.
            GraphicsControlBlock control;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4
                && DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                notes.transparentIndex = control.TransparentColor;
            // Comments run over sub-blocks; several comments join with line breaks.
            const bool comment = code == COMMENT_EXT_FUNC_CODE;
            if (comment && !notes.comment.empty())
                notes.comment += '\n';
            while (block) {
                if (comment)
                    notes.comment.append(reinterpret_cast<const char*>(block + 1), block[0]);
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return GifFail(gif, "extension is truncated");
            }
            break;
        }
        case TERMINATE_RECORD_TYPE:
            return Status::Fail(StatusCode::NoImage, "file holds no image");
        default:
            return Status::Fail(StatusCode::BadData, "file has an unknown record");
        }
    }
}

// Frame rows in the order the file stores them: interlaced frames store every
// 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
std::vector<int> StoredRowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    order.reserve(std::size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

Status ReadGif(ByteSource& in, DecodedImage& out)
{
    out = DecodedImage();
    GifInput input{in};
    const std::uint64_t start = in.Tell();
    std::uint8_t head[6] = {};
    input.signature = IsGifSignature(head, in.Read(head, sizeof head));
    if (!in.Seek(start))
        return Status::Fail(StatusCode::ReadFailed, "cannot read the file");
    int error = 0;
    GifHandle gif(DGifOpen(&input, ReadFromSource, &error));
    if (!gif)
        return GifFail(input, error == D_GIF_ERR_NOT_GIF_FILE ? "not a GIF file" : "header is truncated",
                       error);

    FirstFrameNotes notes;
    if (Status s = SeekFirstImage(gif.get(), notes); !s)
        return s;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
        return GifFail(gif.get(), "image descriptor is truncated or damaged");

    const GifImageDesc& frame = gif->Image;
    // Without a colour table the indices mean nothing; guessing one would show
    // colours the file never had.
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || !map->Colors || map->ColorCount <= 0)
        return Status::Fail(StatusCode::Unsupported, "image has no colour table");

    // All fields are 16-bit, so the sums below cannot overflow. A screen of
    // zero width or height takes the frame's extent instead.
    const int screenW = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
    const int screenH = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
    if (screenW <= 0 || screenH <= 0)
        return Status::Fail(StatusCode::BadHeader, "image has no pixels");

    gfx::BitmapHandle bmp;
    if (Status s = NewBitmap(screenW, screenH, 8, bmp); !s)
        return s;

    // Index 0 and the background's trade places, in the table and in every pixel stored, so
    // that the bitmap as made, zero and untouched, already shows the background wherever no
    // row of the frame lands: a tiny file may declare a screen at the full cap, and filling
    // it would cost a pass over all of it.
    const auto background = std::uint8_t(gif->SBackGroundColor);
    std::uint8_t stored[256];
    for (int i = 0; i < 256; ++i)
        stored[i] = std::uint8_t(i);
    std::swap(stored[0], stored[background]);

    // Entries past the file's table stay zero, so any index, the background's
    // included, finds a colour inside the 256-entry table.
    gfx::RGBQuad* table = bmp->ColorTable();
    const int colours = std::min(map->ColorCount, bmp->ColorCount());
    for (int i = 0; i < colours; ++i)
        table[stored[i]] = gfx::RGBQuad{map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};

    // Rows above the frame already show the background; an interlaced frame's come out of order.
    if (Status s = DecodeStarted(*bmp, !frame.Interlace); !s)
        return s;

    // The part of the frame that lies on the screen; the rest is never stored.
    const int visibleW = std::clamp(screenW - frame.Left, 0, frame.Width);
    const int visibleH = std::clamp(screenH - frame.Top, 0, frame.Height);
    if (visibleW > 0 && visibleH > 0) {
        const std::vector<int> order = StoredRowOrder(frame.Height, frame.Interlace);
        // Rows stored after the last visible one need not be decoded.
        std::size_t last = order.size();
        while (last > 0 && order[last - 1] >= visibleH)
            --last;

        std::vector<GifPixelType> line(std::size_t(frame.Width));
        for (std::size_t i = 0; i < last; ++i) {
            // Pixels a damaged line never reached keep the background.
            std::fill(line.begin(), line.end(), background);
            const bool decoded = DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_ERROR;
            if (!decoded && i == 0)
                return GifFail(gif.get(), "image data is truncated or damaged");
            const int y = order[i];
            if (y < visibleH) {
                std::uint8_t* row = bmp->Row(frame.Top + y) + frame.Left;
                if (background == 0)
                    std::memcpy(row, line.data(), std::size_t(visibleW));
                else
                    for (int x = 0; x < visibleW; ++x)
                        row[x] = stored[line[std::size_t(x)]];
            }
            // A frame cut short keeps the rows it had; the others show the background.
            if (!decoded)
                break;
            const bool going = frame.Interlace ? DecodeProgress(double(i + 1) / double(last))
                                               : DecodeRowsDone(frame.Top + y + 1, screenH);
            if (!going)
                return Cancelled();
        }
    }

    if (notes.transparentIndex >= 0 && notes.transparentIndex < bmp->ColorCount()) {
        bmp->paletteAlpha.assign(std::size_t(bmp->ColorCount()), 0xFF);
        bmp->paletteAlpha[stored[notes.transparentIndex]] = 0;
    }
    out.bitmap = std::move(bmp);
    out.hasAlpha = false;
    out.metadata.comment = std::move(notes.comment);
    return Status::Ok();
}

} // namespace

bool IsGifSignature(const std::uint8_t* head, std::size_t n)
{
    return n >= 6 && std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') &&
           head[5] == 'a';
}

Status DecodeGif(ByteSource& in, DecodedImage& out)
{
    return ReadGif(in, out).InFormat("GIF");
}

} // namespace codecs

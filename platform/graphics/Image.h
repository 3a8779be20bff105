#pragma once

#include "platform/codecs/Metadata.h"
#include "platform/codecs/Status.h"
#include "platform/colour/DisplayTransform.h"
#include "platform/graphics/Halftone.h"
#include "platform/pixels/Bitmap.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace codecs {
struct DecodedImage;
struct Encoder;
}

namespace gfx {

class DC;

// An image: one owned bitmap (or none) and the mark that its 32-bit pixels
// carry straight alpha. Width, height and depth read 0 while it is empty.
class Image {
public:
    Image() = default;
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool IsNull() const { return !bitmap_; }
    int GetWidth() const { return bitmap_ ? bitmap_->Width() : 0; }
    int GetHeight() const { return bitmap_ ? bitmap_->Height() : 0; }
    int GetBPP() const { return bitmap_ ? bitmap_->BitsPerPixel() : 0; }
    // Negative: rows are stored bottom-up, and GetBits is the top row. One row may pass 2^31 bytes.
    std::ptrdiff_t GetPitch() const { return bitmap_ ? -std::ptrdiff_t(bitmap_->Stride()) : 0; }
    void* GetBits()
    {
        ForgetDrawn();
        return bitmap_ ? bitmap_->Row(0) : nullptr;
    }
    const void* GetBits() const { return bitmap_ ? bitmap_->Row(0) : nullptr; }
    bool HasAlpha() const { return hasAlpha_; }
    // What the file carried beside its pixels; kept through Detach and Attach, so that a
    // resized image saves with it. Emptied by Destroy and Load.
    const codecs::Metadata& GetMetadata() const { return metadata_; }
    void SetMetadata(codecs::Metadata metadata)
    {
        ForgetDrawn();
        metadata_ = std::move(metadata);
    }
    const Bitmap* GetBitmap() const { return bitmap_.get(); }

    // Decodes the file; on failure the image stays empty.
    codecs::Status Load(const QString& path);
    // Takes over what a decode made, as Load does; status is the decode's, and what comes back.
    codecs::Status Adopt(codecs::Status status, codecs::DecodedImage& decoded);
    // Encodes with the encoder that declares the path's extension. The file is
    // replaced only once the whole image is written; on failure it is untouched. A cancel set
    // while it writes (from another thread) ends it as a failed write.
    codecs::Status Save(const QString& path, const std::atomic<bool>* cancel = nullptr) const;

    bool Create(int width, int height, int bitsPerPixel);
    void Destroy();
    // Hands the bitmap over without copying; the image becomes empty.
    BitmapHandle Detach();
    // Takes a bitmap over; the alpha mark is cleared.
    void Attach(BitmapHandle bitmap);
    // Takes a bitmap over with the alpha mark, which only a 32-bit bitmap keeps.
    void Attach(BitmapHandle bitmap, bool hasAlpha);

    // Draws the image, or the source rectangle (xSrc, ySrc, wSrc x hSrc) of it, onto the
    // logical rectangle (x, y, w x h) of dst, scaled as dst's StretchBlt scales: on a window in
    // the screen's colours, on a printer in sRGB, over a checkerboard when dst shows
    // transparency and the image has some; into a selected bitmap as stored. False when the
    // image is empty, or when that StretchBlt is.
    bool StretchBlt(DC& dst, int x, int y, int w, int h) const;
    bool StretchBlt(DC& dst, int x, int y, int w, int h, int xSrc, int ySrc, int wSrc, int hSrc) const;
    // The same for a block of device pixels: the whole image stretched onto dst (device
    // coordinates), only the block's part computed.
    bool Draw(Surface32& surface, Rect dst, colour::Target target, bool showTransparency) const;

    // 32-bit with the alpha mark, or a colour table with an entry less than opaque.
    bool HasTransparency() const;
    // What drawing reads: the stored bitmap when it needs nothing done, else a copy in the
    // target's colours and, overBackdrop, premultiplied by its opacity. Made when first asked
    // for and kept until the pixels, the metadata or the screen's profile change; the stored
    // pixels stay as they are, so a save writes them unchanged. Null for an empty image.
    const Bitmap* DrawnBitmap(colour::Target target, bool overBackdrop) const;

    int GetMaxColorTableEntries() const { return bitmap_ ? bitmap_->ColorCount() : 0; }
    void GetColorTable(int first, int count, RGBQuad* colors) const;
    void SetColorTable(int first, int count, const RGBQuad* colors);

private:
    void ForgetDrawn() const { drawn_ = DrawnCopy(); }
    bool DrawPart(Surface32& surface, Rect src, Rect dst, colour::Target target, bool showTransparency) const;

    struct DrawnCopy {
        bool made = false;
        colour::Target target = colour::Target::Screen;
        bool overBackdrop = false;
        std::uint64_t screenGeneration = 0;
        BitmapHandle bitmap;  // null: the stored bitmap is drawn as it is
    };

    BitmapHandle bitmap_;
    bool hasAlpha_ = false;
    codecs::Metadata metadata_;
    mutable DrawnCopy drawn_;
};

// The extension of path: from the last dot of its file name on, or empty.
QString FileExtension(const QString& path);
// The first encoder declaring extension (compared without case), or null.
const codecs::Encoder* EncoderForExtension(const QString& extension);

} // namespace gfx

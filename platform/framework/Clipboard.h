#pragma once

#include "platform/pixels/Bitmap.h"

#include <QSize>
#include <QString>

class QImage;

namespace gfx {
class Image;
}

namespace fw {

// Puts a copy of image on the system clipboard with exactly the colours it shows:
// indexed pixels keep their colour table, 16-bit ones widen to 8 bits a channel as they
// are drawn, and 32-bit ones carry their alpha only when the image's alpha mark is set.
// False when there is no image or no clipboard. A change of the clipboard, ours or
// another program's, already brings the command states up to date (CommandRouter).
bool SetClipboardImage(const gfx::Image& image);
bool SetClipboardImage(const gfx::Bitmap& bitmap, bool hasAlpha);

// Whether the clipboard holds an image (in any format Qt can read).
bool ClipboardHasImage();

enum class ClipboardImageResult {
    Done,
    Nothing,   // the clipboard holds no image: pasting does nothing
    TooLarge,  // past the bitmap cap, refused before anything was allocated
    NoMemory,
};

struct ClipboardImage {
    ClipboardImageResult result = ClipboardImageResult::Nothing;
    gfx::BitmapHandle bitmap;  // set only when Done
    bool hasAlpha = false;     // the alpha mark for a 32-bit bitmap
    QSize size;                // the clipboard image's size, also when refused
    QString reason;            // for a message box when refused; empty on Done and Nothing
};

// The clipboard's image as a new bitmap, held as the decoders hold a file's: a mono or
// 8-bit indexed image stays indexed with its colour table (grey levels become an 8-bit
// grey table), an image with a pixel that is not fully opaque becomes 32-bit with the
// alpha mark, anything else 24-bit.
ClipboardImage GetClipboardImage();

// The conversions on their own, both ways.
QImage BitmapToQImage(const gfx::Bitmap& bitmap, bool hasAlpha);
ClipboardImage BitmapFromQImage(const QImage& image);

} // namespace fw

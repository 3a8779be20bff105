#pragma once

#include "platform/pixels/Bitmap.h"
#include "platform/graphics/Halftone.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

class QImage;
class QPainter;

namespace gfx {

enum StretchMode : int { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
enum RasterOp : std::uint32_t { SRCCOPY = 0x00CC0020 };
enum DrawTextFormat : unsigned { DT_CENTER = 0x0001, DT_VCENTER = 0x0004, DT_WORDBREAK = 0x0010, DT_NOPREFIX = 0x0800 };

// A drawing surface: either a painter on a window, printer or preview page,
// or a memory surface with one bitmap selected into it.
class DC {
public:
    // painter may be null, which is a surface without output.
    // clip: the device area being drawn, in device pixels; pixelRatio: device pixels per
    // unit of the painter, so that what is drawn lands one to one on device pixels.
    DC(QPainter* painter, QRect clip, bool printing = false, double pixelRatio = 1.0);
    explicit DC(Bitmap* selected);

    QPainter* Painter() const { return painter_; }
    Bitmap* SelectedBitmap() const { return bitmap_; }
    void SelectBitmap(Bitmap* bitmap) { bitmap_ = bitmap; }
    bool HasOutput() const { return painter_ != nullptr || bitmap_ != nullptr; }
    bool IsPrinting() const { return printing_; }

    int SetStretchBltMode(int mode);
    int GetStretchBltMode() const { return stretchMode_; }

    // Whether images with transparency drawn here show it over a checkerboard; off, their
    // stored colours are drawn. Printers never show it.
    void SetShowsTransparency(bool shows) { showsTransparency_ = shows; }
    bool ShowsTransparency() const { return showsTransparency_; }

    // Logical point (0, 0) lands on this device point.
    void SetViewportOrg(QPoint origin) { origin_ = origin; }
    QPoint GetViewportOrg() const { return origin_; }
    QRect GetClipBox() const { return clip_.translated(-origin_); }  // logical
    // Narrows what later drawing may touch to its part inside rect (logical).
    void IntersectClipRect(const QRect& rect) { clip_ &= rect.translated(origin_); }

    // Copies source rectangle (xSrc, ySrc, wSrc x hSrc) of the bitmap selected
    // into src onto the logical rectangle (x, y, w x h), scaled. Only the part
    // inside the clip area is computed. False when there is nothing to copy, or when the
    // memory the copy needs could not be had.
    bool StretchBlt(int x, int y, int w, int h, const DC& src, int xSrc, int ySrc, int wSrc, int hSrc,
                    std::uint32_t rop = SRCCOPY);
    // The same straight from a bitmap, selected into no surface.
    bool StretchBlt(int x, int y, int w, int h, const Bitmap& src, int xSrc, int ySrc, int wSrc, int hSrc,
                    std::uint32_t rop = SRCCOPY);

    // Has `paint` fill the visible part of the logical rectangle (x, y, w x h) on a painter,
    // block by block of device pixels, each call given the block and the rectangle in device
    // coordinates; a block paint could not fill is not shown. False when the rectangle is
    // empty, there is no painter, or a paint returned false.
    using BlockPaint = std::function<bool(Surface32& block, const Rect& deviceRect)>;
    bool PaintBlocks(int x, int y, int w, int h, const BlockPaint& paint);

    // Writes text in the painter's font and pen within the logical rectangle, placed as format
    // says (DT_ flags; line feeds always break lines). False on a surface without a painter.
    bool DrawText(const QString& text, const QRect& rect, unsigned format);

private:
    bool PaintInto(QImage& target, QPoint offset, const Rect& dst, const QRect& visible, const BlockPaint& paint) const;

    QPainter* painter_ = nullptr;
    Bitmap* bitmap_ = nullptr;
    QRect clip_;
    QPoint origin_;
    bool printing_ = false;
    double pixelRatio_ = 1.0;
    int stretchMode_ = BLACKONWHITE;
    bool showsTransparency_ = false;
};

} // namespace gfx

#include "platform/graphics/DC.h"

#include <QImage>
#include <QPainter>

namespace gfx {

DC::DC(QPainter* painter, QRect clip, bool printing, double pixelRatio)
    : painter_(painter), clip_(clip), printing_(printing), pixelRatio_(pixelRatio > 0 ? pixelRatio : 1.0)
{
}

DC::DC(Bitmap* selected) : bitmap_(selected)
{
    if (selected)
        clip_ = QRect(0, 0, selected->Width(), selected->Height());
}

int DC::SetStretchBltMode(int mode)
{
    const int old = stretchMode_;
    stretchMode_ = mode;
    return old;
}

bool DC::StretchBlt(int x, int y, int w, int h, const DC& src, int xSrc, int ySrc, int wSrc, int hSrc,
                    std::uint32_t rop)
{
    const Bitmap* source = src.SelectedBitmap();
    return source && StretchBlt(x, y, w, h, *source, xSrc, ySrc, wSrc, hSrc, rop);
}

bool DC::StretchBlt(int x, int y, int w, int h, const Bitmap& source, int xSrc, int ySrc, int wSrc, int hSrc,
                    std::uint32_t)
{
    if (w <= 0 || h <= 0 || wSrc <= 0 || hSrc <= 0)
        return false;
    const Rect srcRect{xSrc, ySrc, xSrc + wSrc, ySrc + hSrc};
    const QRect device = QRect(x, y, w, h).translated(origin_);

    const Rect dst{device.left(), device.top(), device.left() + w, device.top() + h};
    if (bitmap_)
        return HalftoneStretch(source, srcRect, *bitmap_, dst);
    if (!painter_)
        return false;
    const QRect visible = device.intersected(clip_);
    if (visible.isEmpty())
        return true;
    QImage block(visible.size(), QImage::Format_RGB32);
    if (block.isNull())
        return false;
    Surface32 surface{block.bits(), block.bytesPerLine(), visible.left(), visible.top(), visible.width(),
                      visible.height()};
    // A block the stretch could not fill holds no picture worth showing.
    if (!HalftoneStretch(source, srcRect, surface, dst))
        return false;
    block.setDevicePixelRatio(pixelRatio_);
    painter_->drawImage(QPointF(visible.left() / pixelRatio_, visible.top() / pixelRatio_), block);
    return true;
}

bool DC::DrawText(const QString& text, const QRect& rect, unsigned format)
{
    if (!painter_)
        return false;
    int flags = Qt::TextDontClip;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    // Logical units are device pixels; the painter counts in its own.
    const QRectF device(rect.translated(origin_));
    const QRectF target(device.topLeft() / pixelRatio_, device.size() / pixelRatio_);
    painter_->drawText(target, flags, text);
    return true;
}

} // namespace gfx

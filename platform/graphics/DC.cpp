#include "platform/graphics/DC.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <cmath>
#include <memory>
#include <new>

namespace gfx {

namespace {

// A pixel the stretch writes (B, G, R, 0xFF) reads the same in these as an opaque RGB32 pixel
// drawn over them.
bool TakesStretchPixels(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
        format == QImage::Format_ARGB32_Premultiplied;
}

bool IsWhole(double v)
{
    return std::abs(v - std::round(v)) < 1e-9;
}

// The image a raster painter draws into, when drawing an opaque block through it would only
// copy the block there: a whole number of device pixels per painter unit, a whole pixel offset,
// plain source-over at full opacity. Null when the painter does anything more.
QImage* PlainRasterTarget(QPainter& painter, double pixelRatio, QPoint& offset)
{
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return nullptr;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(device);
    if (!TakesStretchPixels(image->format()) || !image->isDetached())
        return nullptr;
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || !IsWhole(pixelRatio) || t.m11() != pixelRatio || t.m22() != pixelRatio ||
        !IsWhole(t.dx()) || !IsWhole(t.dy()))
        return nullptr;
    if (painter.opacity() != 1.0 || (painter.compositionMode() != QPainter::CompositionMode_SourceOver &&
                                     painter.compositionMode() != QPainter::CompositionMode_Source))
        return nullptr;
    offset = QPoint(int(std::lround(t.dx())), int(std::lround(t.dy())));
    return image;
}

// A block for painters that draw it at once, kept between repaints so that a small one
// allocates nothing.
QImage& ReusedBlock(QSize size)
{
    thread_local std::unique_ptr<uchar[]> bits;
    thread_local std::size_t capacity = 0;
    thread_local QImage block;
    const std::size_t need = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    if (need > capacity) {
        block = QImage();
        bits.reset(new (std::nothrow) uchar[need]);
        capacity = bits ? need : 0;
    }
    if (!bits)
        block = QImage();
    else if (block.size() != size || block.constBits() != bits.get())
        block = QImage(bits.get(), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    return block;
}

} // namespace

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
    if (bitmap_) {
        const QPoint device = QPoint(x, y) + origin_;
        return HalftoneStretch(source, srcRect, *bitmap_, Rect{device.x(), device.y(), device.x() + w, device.y() + h});
    }
    return PaintBlocks(x, y, w, h, [&](Surface32& surface, const Rect& dst) {
        return HalftoneStretch(source, srcRect, surface, dst);
    });
}

bool DC::PaintBlocks(int x, int y, int w, int h, const BlockPaint& paint)
{
    if (w <= 0 || h <= 0 || !painter_)
        return false;
    const QRect device = QRect(x, y, w, h).translated(origin_);
    const Rect dst{device.left(), device.top(), device.left() + w, device.top() + h};
    const QRect visible = device.intersected(clip_);
    if (visible.isEmpty())
        return true;
    QPoint offset;
    if (QImage* target = PlainRasterTarget(*painter_, pixelRatio_, offset))
        return PaintInto(*target, offset, dst, visible, paint);
    // Other engines may keep the image to draw later; they get one of their own.
    const bool drawnAtOnce = painter_->paintEngine() && painter_->paintEngine()->type() == QPaintEngine::Raster;
    QImage own;
    if (!drawnAtOnce)
        own = QImage(visible.size(), QImage::Format_RGB32);
    QImage& block = drawnAtOnce ? ReusedBlock(visible.size()) : own;
    if (block.isNull())
        return false;
    Surface32 surface{block.bits(), block.bytesPerLine(), visible.left(), visible.top(), visible.width(),
                      visible.height()};
    // A block the paint could not fill holds no picture worth showing.
    if (!paint(surface, dst))
        return false;
    block.setDevicePixelRatio(pixelRatio_);
    painter_->drawImage(QPointF(visible.left() / pixelRatio_, visible.top() / pixelRatio_), block);
    return true;
}

// Straight into the painter's image, rectangle by rectangle of what its clips leave, so that a
// repaint neither allocates nor copies a block. offset: where device point (0, 0) lies in it.
bool DC::PaintInto(QImage& target, QPoint offset, const Rect& dst, const QRect& visible, const BlockPaint& paint) const
{
    QRegion area(visible.translated(offset));
    if (painter_->hasClipping())
        area &= painter_->deviceTransform().map(painter_->clipRegion());
    const QRegion system = painter_->paintEngine()->systemClip();
    if (!system.isEmpty())
        area &= system;
    area &= target.rect();
    const Rect shifted{dst.left + offset.x(), dst.top + offset.y(), dst.right + offset.x(), dst.bottom + offset.y()};
    uchar* bits = target.bits();
    const qsizetype pitch = target.bytesPerLine();
    for (const QRect& r : area) {
        Surface32 surface{bits + pitch * r.top() + 4 * r.left(), pitch, r.left(), r.top(), r.width(), r.height()};
        if (!paint(surface, shifted))
            return false;
    }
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

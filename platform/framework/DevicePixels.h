#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cmath>

namespace fw {

// The program measures and draws in device pixels, so that on a dense screen
// 100% is still one image pixel per screen pixel. Qt lays widgets out in
// logical pixels; these convert between the two for one widget's screen.
inline qreal PixelRatio(const QWidget* widget)
{
    return widget ? widget->devicePixelRatioF() : 1.0;
}

inline int ToDevice(int logical, qreal ratio)
{
    return int(std::lround(logical * ratio));
}

inline QPoint ToDevice(QPoint p, qreal ratio)
{
    return QPoint(ToDevice(p.x(), ratio), ToDevice(p.y(), ratio));
}

inline QSize ToDevice(QSize s, qreal ratio)
{
    return QSize(ToDevice(s.width(), ratio), ToDevice(s.height(), ratio));
}

inline QRect ToDevice(const QRect& r, qreal ratio)
{
    return QRect(ToDevice(r.topLeft(), ratio), ToDevice(r.size(), ratio));
}

// Every device pixel a logical rectangle touches, also at fractional ratios.
inline QRect DeviceCover(const QRect& r, qreal ratio)
{
    return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
}

inline QPointF FromDevice(QPoint p, qreal ratio)
{
    return QPointF(p.x() / ratio, p.y() / ratio);
}

// A size in device pixels as a logical size that holds at least that many. The epsilon keeps
// a quotient such as 150 / 1.5, which comes out a hair above 100, from rounding up to 101.
inline QSize LogicalSizeHolding(QSize device, qreal ratio)
{
    return QSize(int(std::ceil(device.width() / ratio - 1e-9)), int(std::ceil(device.height() / ratio - 1e-9)));
}

} // namespace fw

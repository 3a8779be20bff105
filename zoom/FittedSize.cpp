#include "zoom/FittedSize.h"

#include "platform/framework/Numbers.h"

#include <algorithm>

QSize FittedFrameSize(ZoomedExtent zoomed, QSize frame, QSize viewClient)
{
    // A zoomed size near the int limit plus the frame's extra would overflow an int; summed
    // exactly in double and held at the limit, the clamp still cuts it to the room there is.
    return QSize(fw::SaturatingInt(double(zoomed.width) + frame.width() - viewClient.width()),
                 fw::SaturatingInt(double(zoomed.height) + frame.height() - viewClient.height()));
}

double FitZoomFactor(QSize image, QSize room)
{
    if (image.isEmpty() || room.isEmpty())
        return 0.0;
    return std::min(double(room.width()) / image.width(), double(room.height()) / image.height());
}

QSize ClampedFrameSize(QSize wanted, QPoint topLeft, QRect mainClient, int statusBarHeight)
{
    // QRect's right() and bottom() are the last pixel inside.
    const int maxW = mainClient.right() + 1 - topLeft.x() - 2;
    const int maxH = mainClient.bottom() + 1 - statusBarHeight - topLeft.y() - 2;
    return QSize(std::min(wanted.width(), maxW), std::min(wanted.height(), maxH));
}

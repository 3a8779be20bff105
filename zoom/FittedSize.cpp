#include "zoom/FittedSize.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

int SaturatedInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

QSize FittedFrameSize(ZoomedExtent zoomed, QSize frame, QSize viewClient)
{
    // A zoomed size near the int limit plus the frame's extra would overflow; held at the
    // limit, the clamp still cuts it to the room there is.
    return QSize(SaturatedInt(std::int64_t(zoomed.width) + frame.width() - viewClient.width()),
                 SaturatedInt(std::int64_t(zoomed.height) + frame.height() - viewClient.height()));
}

QSize ClampedFrameSize(QSize wanted, QPoint topLeft, QRect mainClient, int statusBarHeight)
{
    // QRect's right() and bottom() are the last pixel inside.
    const int maxW = mainClient.right() + 1 - topLeft.x() - 2;
    const int maxH = mainClient.bottom() + 1 - statusBarHeight - topLeft.y() - 2;
    return QSize(std::min(wanted.width(), maxW), std::min(wanted.height(), maxH));
}

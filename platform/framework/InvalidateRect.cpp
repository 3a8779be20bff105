/*
 * Turns a device pixel rectangle into the viewport's logical pixels and schedules its repaint; an
 * empty rectangle or a missing viewport does nothing.
 */
#include "platform/framework/InvalidateRect.h"

#include "platform/framework/DevicePixels.h"
#include "platform/framework/ScrollView.h"

namespace fw {

void InvalidateRect(ScrollView& view, const QRect& rect)
{
    QWidget* vp = view.Viewport();
    if (!vp || rect.isEmpty())
        return;
    const qreal ratio = PixelRatio(vp);
    // Every logical pixel the device rectangle touches.
    const QRectF logical(rect.x() / ratio, rect.y() / ratio, rect.width() / ratio, rect.height() / ratio);
    // Rounds outwards: at ratio 1.5, device x 1 to 4 becomes 0.67 to 2.67 and repaints 0 to 3.
    vp->update(logical.toAlignedRect());
}

} // namespace fw

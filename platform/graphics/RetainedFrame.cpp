/*
 * Paints a scrolled view from a block of pixels it drew earlier, asking the caller to draw only
 * what is missing. ShowArea sets the view and sizes the block, and has to come before Paint has
 * anything to show. Paint draws the parts of the view outside kept_, records those that succeeded,
 * then copies pixels to the device. Drawing and copying both go through ForEachPiece, which cuts
 * an area where it wraps round the block. DrawOutline shares none of this state.
 */
#include "platform/graphics/RetainedFrame.h"

#include "platform/graphics/DC.h"

#include <QPaintDevice>
#include <QPainter>

namespace gfx {

namespace {

int FloorMod(int v, int n)
{
    // The remainder takes the sign of v, so negative coordinates need lifting: with n = 100, -30
    // leaves -30 and becomes 70.
    const int m = v % n;
    return m < 0 ? m + n : m;
}

double RatioOf(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

} // namespace

void RetainedFrame::ShowArea(QRect view)
{
    if (view.size() != pixels_.size()) {
        kept_ = QRegion();
        // The new block's pixels are uninitialised; the emptied kept_ is what keeps them from
        // being shown.
        pixels_ = view.isEmpty() ? QImage() : QImage(view.size(), QImage::Format_RGB32);
    }
    view_ = view;
    // A pixel that scrolled out shares its place in the block with one that came in, so kept_ must
    // not reach outside the view.
    kept_ &= view;
}

void RetainedFrame::Release()
{
    pixels_ = QImage();
    view_ = QRect();
    kept_ = QRegion();
}

bool RetainedFrame::Holds(const QRect& area) const
{
    return (QRegion(area) - kept_).isEmpty();
}

template <class Fn>
void RetainedFrame::ForEachPiece(const QRect& area, Fn fn) const
{
    const int w = pixels_.width();
    const int h = pixels_.height();
    for (int y = area.top(); y <= area.bottom();) {
        // With a block 100 wide, columns 250 to 349 become two pieces: 50 columns stored at 50,
        // then 50 stored at 0. Rows are cut likewise. The block must not be empty, as its sizes
        // are divisors.
        const int sy = FloorMod(y, h);
        const int rows = std::min(area.bottom() + 1 - y, h - sy);
        for (int x = area.left(); x <= area.right();) {
            const int sx = FloorMod(x, w);
            const int cols = std::min(area.right() + 1 - x, w - sx);
            fn(QRect(x, y, cols, rows), QPoint(sx, sy));
            x += cols;
        }
        y += rows;
    }
}

bool RetainedFrame::Paint(DC& dc, const QRect& area, const Draw& draw)
{
    QPainter* painter = dc.Painter();
    const QRect shown = area & view_;
    if (!painter || pixels_.isNull() || shown.isEmpty())
        return true;
    bool drew = true;
    // The difference is worked out once into a temporary, so kept_ can grow inside the loop.
    for (const QRect& missing : QRegion(shown) - kept_) {
        bool all = true;
        ForEachPiece(missing, [&](const QRect& piece, QPoint stored) {
            Surface32 s{pixels_.bits() + stored.y() * pixels_.bytesPerLine() + stored.x() * 4,
                        pixels_.bytesPerLine(), piece.left(), piece.top(), piece.width(), piece.height()};
            // draw is called before all is tested, so one failed piece does not stop the others.
            all = draw(s) && all;
        });
        // Recorded whole or not at all: if one piece failed, the whole rectangle is drawn again
        // next time.
        if (all)
            kept_ += missing;
        drew = drew && all;
    }
    const double ratio = RatioOf(*painter);
    const QPoint origin = dc.GetViewportOrg();
    const QImage& pixels = pixels_;
    // What could not be drawn is left out rather than shown stale.
    const QRegion kept = drew ? QRegion(shown) : QRegion(shown) & kept_;
    for (const QRect& part : kept)
        ForEachPiece(part, [&](const QRect& piece, QPoint stored) {
            // A view onto the block's memory: no copy.
            QImage block(pixels.constScanLine(stored.y()) + stored.x() * 4, piece.width(), piece.height(),
                         pixels.bytesPerLine(), QImage::Format_RGB32);
            // With the ratio set, one stored pixel covers one device pixel, and positions are
            // divided to match: at ratio 2, device x 101 is 50.5.
            block.setDevicePixelRatio(ratio);
            const QPoint device = piece.topLeft() + origin;
            painter->drawImage(QPointF(device.x() / ratio, device.y() / ratio), block);
        });
    return drew;
}

void DrawOutline(DC& dc, const QRect& rect, std::uint32_t colour)
{
    QPainter* painter = dc.Painter();
    if (!painter || rect.isEmpty())
        return;
    QImage ring(rect.size(), QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    // At full alpha premultiplied and straight values are equal, so the colour goes in unchanged.
    const QRgb pen = 0xFF000000u | colour;
    for (int x = 0; x < ring.width(); ++x) {
        ring.setPixel(x, 0, pen);
        ring.setPixel(x, ring.height() - 1, pen);
    }
    for (int y = 0; y < ring.height(); ++y) {
        ring.setPixel(0, y, pen);
        ring.setPixel(ring.width() - 1, y, pen);
    }
    const double ratio = RatioOf(*painter);
    ring.setDevicePixelRatio(ratio);
    const QPoint device = rect.topLeft() + dc.GetViewportOrg();
    painter->drawImage(QPointF(device.x() / ratio, device.y() / ratio), ring);
}

} // namespace gfx

/*
 * Translates window calls made in device pixels into Qt's logical units for one widget, and
 * converts measures back. The pixel ratio is asked for anew on each call. The widget is held
 * through a QPointer, so one that Qt has deleted reads as null, and the calls then do nothing or
 * return an empty, false or unchanged value.
 */
#include "platform/framework/Wnd.h"

#include "platform/framework/DevicePixels.h"

namespace fw {

Wnd::~Wnd()
{
    ReleaseWidget();
}

void Wnd::ReleaseWidget()
{
    if (QWidget* w = widget_) {
        // Cleared first because hide can run event handlers at once, and those should find no
        // window here.
        widget_ = nullptr;
        w->hide();
        // The widget may be inside its own event handler; let Qt finish with it.
        w->deleteLater();
    }
}

void Wnd::SetWindowText(const QString& text)
{
    if (widget_)
        widget_->setWindowTitle(text);
}

QString Wnd::GetWindowText() const
{
    return widget_ ? widget_->windowTitle() : QString();
}

QRect Wnd::ClientArea() const
{
    return widget_ ? ToDevice(widget_->rect(), PixelRatio(widget_)) : QRect();
}

QRect Wnd::GetClientRect() const
{
    return QRect(QPoint(0, 0), ClientArea().size());
}

QRect Wnd::GetWindowRect() const
{
    if (!widget_)
        return QRect();
    widget_->ensurePolished();
    const qreal ratio = PixelRatio(widget_);
    return QRect(ToDevice(widget_->mapToGlobal(QPoint(0, 0)), ratio), ToDevice(widget_->size(), ratio));
}

QPoint Wnd::ScreenToClient(QPoint point) const
{
    if (!widget_)
        return point;
    const qreal ratio = PixelRatio(widget_);
    // Stays in fractions until the end: at ratio 1.5 device 100 is logical 66.67 and scales back
    // to 100, where a rounded 67 would give 101.
    const QPointF local = widget_->mapFromGlobal(FromDevice(point, ratio));
    return QPoint(int(std::lround(local.x() * ratio)), int(std::lround(local.y() * ratio))) - ClientArea().topLeft();
}

QRect Wnd::ScreenToClient(const QRect& rect) const
{
    // QRect's bottomRight is the last point inside, and this constructor expects the same.
    return QRect(ScreenToClient(rect.topLeft()), ScreenToClient(rect.bottomRight()));
}

bool Wnd::SetWindowPos(const Wnd*, int x, int y, int cx, int cy, unsigned flags)
{
    if (!widget_)
        return false;
    const qreal ratio = PixelRatio(widget_);
    if (!(flags & SWP_NOMOVE))
        widget_->move(FromDevice(QPoint(x, y), ratio).toPoint());
    if (!(flags & SWP_NOSIZE))
        widget_->resize(LogicalSizeHolding(QSize(cx, cy), ratio));
    if (!(flags & SWP_NOZORDER))
        widget_->raise();
    if (!(flags & SWP_NOACTIVATE) && widget_->isVisible())
        widget_->activateWindow();
    return true;
}

void Wnd::Invalidate(bool)
{
    if (widget_)
        widget_->update();
}

void Wnd::UpdateWindow()
{
    // repaint draws before it returns, while Invalidate only queues a paint.
    if (widget_)
        widget_->repaint();
}

void Wnd::SetForegroundWindow()
{
    if (!widget_)
        return;
    // Clears just the minimised bit, so a maximised window comes back maximised.
    if (widget_->isMinimized())
        widget_->setWindowState(widget_->windowState() & ~Qt::WindowMinimized);
    widget_->raise();
    widget_->activateWindow();
}

int Wnd::SendMessage(int message)
{
    // Stays 0 when no handler sets a result.
    int result = 0;
    DispatchWindowMessage(message, &result);
    return result;
}

} // namespace fw

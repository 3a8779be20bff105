#include "platform/framework/Wnd.h"

namespace fw {

Wnd::~Wnd()
{
    ReleaseWidget();
}

void Wnd::ReleaseWidget()
{
    if (QWidget* w = widget_) {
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
    return widget_ ? widget_->rect() : QRect();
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
    return QRect(widget_->mapToGlobal(QPoint(0, 0)), widget_->size());
}

QPoint Wnd::ScreenToClient(QPoint point) const
{
    return widget_ ? widget_->mapFromGlobal(point) - ClientArea().topLeft() : point;
}

QRect Wnd::ScreenToClient(const QRect& rect) const
{
    return QRect(ScreenToClient(rect.topLeft()), ScreenToClient(rect.bottomRight()));
}

bool Wnd::SetWindowPos(const Wnd*, int x, int y, int cx, int cy, unsigned flags)
{
    if (!widget_)
        return false;
    if (!(flags & SWP_NOMOVE))
        widget_->move(x, y);
    if (!(flags & SWP_NOSIZE))
        widget_->resize(cx, cy);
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
    if (widget_)
        widget_->repaint();
}

bool Wnd::IsWindowVisible() const
{
    return widget_ && widget_->isVisible();
}

int Wnd::SendMessage(int message)
{
    int result = 0;
    DispatchWindowMessage(message, &result);
    return result;
}

} // namespace fw

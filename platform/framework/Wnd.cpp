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

QRect Wnd::GetClientRect() const
{
    return widget_ ? widget_->rect() : QRect();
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

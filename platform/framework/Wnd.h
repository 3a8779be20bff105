#pragma once

#include "platform/framework/MessageMap.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace fw {

class FrameWnd;

// SetWindowPos flags: which of position, size and z-order stay as they are.
enum WindowPosFlags : unsigned {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
};

// A window of the program: a command target tied to one Qt widget. Deleting
// the object closes and releases the widget; the widget never deletes us.
class Wnd : public CmdTarget {
public:
    Wnd() = default;
    ~Wnd() override;
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    QWidget* GetSafeHwnd() const { return widget_; }
    void SetWindowText(const QString& text);
    QString GetWindowText() const;
    // Every measure below is in device pixels (see DevicePixels.h).
    // The client area, with its top-left at (0, 0).
    QRect GetClientRect() const;
    // The whole window, borders and caption included, in screen coordinates.
    virtual QRect GetWindowRect() const;
    // Screen coordinates to client coordinates, both corners of a rectangle.
    QPoint ScreenToClient(QPoint point) const;
    QRect ScreenToClient(const QRect& rect) const;
    // Moves, sizes or raises the window; flags say what stays. insertAfter is
    // not used: only the top of the order is offered, and by SWP_NOZORDER not at all.
    virtual bool SetWindowPos(const Wnd* insertAfter, int x, int y, int cx, int cy, unsigned flags);
    virtual void Invalidate(bool erase = true);
    void UpdateWindow();
    // Brings the window back from the taskbar and in front of the others, with the focus.
    void SetForegroundWindow();

    // The frame this window lives in (for a frame itself: its parent frame).
    virtual FrameWnd* GetParentFrame() const { return parentFrame_; }
    void SetParentFrame(FrameWnd* frame) { parentFrame_ = frame; }

    // Runs the table's handler for a window message; for WM_CREATE the result
    // -1 means the creation failed.
    int SendMessage(int message);

protected:
    // The client area in the widget's own coordinates, in device pixels.
    virtual QRect ClientArea() const;
    void SetWidget(QWidget* widget) { widget_ = widget; }
    void ReleaseWidget();

private:
    QPointer<QWidget> widget_;
    FrameWnd* parentFrame_ = nullptr;
};

} // namespace fw

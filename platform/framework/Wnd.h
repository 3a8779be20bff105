#pragma once

#include "platform/framework/MessageMap.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace fw {

class FrameWnd;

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
    QRect GetClientRect() const;
    virtual void Invalidate(bool erase = true);
    void UpdateWindow();
    bool IsWindowVisible() const;

    // The frame this window lives in (for a frame itself: its parent frame).
    virtual FrameWnd* GetParentFrame() const { return parentFrame_; }
    void SetParentFrame(FrameWnd* frame) { parentFrame_ = frame; }

    // Runs the table's handler for a window message; for WM_CREATE the result
    // -1 means the creation failed.
    int SendMessage(int message);

protected:
    void SetWidget(QWidget* widget) { widget_ = widget; }
    void ReleaseWidget();

private:
    QPointer<QWidget> widget_;
    FrameWnd* parentFrame_ = nullptr;
};

} // namespace fw

#pragma once

#include "platform/framework/View.h"

#include <QPoint>
#include <QSize>

namespace fw {

enum MapMode : int { MM_TEXT = 1 };
// What was held down during a wheel turn or a pointer move.
enum MouseKeyFlags : unsigned { MK_LBUTTON = 0x0001, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };
// One notch of a mouse wheel; finer wheels and touch pads send parts of it.
inline constexpr int WHEEL_DELTA = 120;

// Which scroll bars a client area needs for a total size. A bar takes room
// from the other axis, so one bar can make the other necessary.
struct ScrollBarNeed {
    bool horizontal = false;
    bool vertical = false;
};
ScrollBarNeed ScrollBarsNeeded(QSize client, QSize total, QSize barThickness);

// A view whose content is larger than its window, scrolled in device pixels: by its bars,
// the arrow keys (a line), Page Up/Down (a page), Home/End (top/bottom; with Ctrl the
// corners), the wheel (vertical; Shift or Alt, or a sideways wheel, horizontal) and by
// dragging with the left button.
class ScrollView : public View {
public:
    ~ScrollView() override;

    QWidget* Create(QWidget* parent) override;

    // Page steps are total/10 and line steps page/10 per axis unless given.
    void SetScrollSizes(int mapMode, QSize total, QSize page = QSize(), QSize line = QSize());
    QSize GetTotalSize() const { return total_; }
    QSize GetPageSize() const { return page_; }
    QSize GetLineSize() const { return line_; }
    QPoint GetScrollPosition() const;
    void ScrollToPosition(QPoint position);

    void Invalidate(bool erase = true) override;
    void OnPrepareDC(gfx::DC* dc, PrintInfo* info = nullptr) override;

    // The widget content is painted on (inside the scroll bars).
    QWidget* Viewport() const;
    // The client area as it would be without scroll bars, in device pixels.
    QSize GetTrueClientSize() const;

    // A wheel turn over the view: delta in WHEEL_DELTA units, away from the user positive.
    // True when handled; otherwise the view scrolls as usual.
    virtual bool OnMouseWheel(unsigned flags, int delta, QPoint point);
    // The pointer moved over the client area (device pixels, client coordinates), or left it.
    virtual void OnMouseMove(unsigned flags, QPoint point);
    virtual void OnMouseLeave();
    // The scroll position changed, by any means, once per move (a move to a corner changes
    // both axes and is reported once); position is the new one.
    virtual void OnScrolled(QPoint position);
    // A key pressed while the view has the focus (Qt's key code), before it scrolls; true when
    // handled.
    virtual bool OnKeyDown(int key);

    // Called by the widget.
    void OnWidgetPaint(const QRect& clip);
    void OnWidgetResize();

protected:
    // Inside the scroll bars shown now; valid before the window is first shown.
    QRect ClientArea() const override;

private:
    class Area;
    void UpdateBars();
    void SetBars();
    int BarThickness() const;  // device pixels
    // The client area the view would have at outer size, with the scroll bars it shows now.
    QSize ClientSizeFor(QSize outer) const;

    Area* area_ = nullptr;
    int mapMode_ = MM_TEXT;
    QSize total_{0, 0};
    QSize page_{0, 0};
    QSize line_{0, 0};
};

} // namespace fw

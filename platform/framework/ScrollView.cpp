#include "platform/framework/ScrollView.h"

#include "platform/framework/DevicePixels.h"
#include "platform/framework/FrameWnd.h"
#include "platform/graphics/DC.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace fw {

ScrollBarNeed ScrollBarsNeeded(QSize client, QSize total, QSize bar)
{
    ScrollBarNeed need;
    need.horizontal = total.width() > client.width();
    need.vertical = total.height() > client.height();
    if (need.horizontal && !need.vertical)
        need.vertical = total.height() > client.height() - bar.height();
    if (need.vertical && !need.horizontal)
        need.horizontal = total.width() > client.width() - bar.width();
    return need;
}

namespace {

unsigned MouseFlags(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons)
{
    unsigned flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= MK_CONTROL;
    if (modifiers & Qt::ShiftModifier)
        flags |= MK_SHIFT;
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    return flags;
}

// Where a scrolling key takes the view, or nothing for other keys. Arrows step a line of
// their axis, Page Up/Down a vertical page; Home/End go to the top/bottom, with Ctrl to the
// corners.
std::optional<QPoint> KeyTarget(const QKeyEvent& event, QPoint at, QPoint last, QSize line, QSize page)
{
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) {
        if (event.key() == Qt::Key_Home)
            return QPoint(0, 0);
        if (event.key() == Qt::Key_End)
            return last;
        return std::nullopt;
    }
    if (mods != Qt::NoModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_Left: return at - QPoint(line.width(), 0);
    case Qt::Key_Right: return at + QPoint(line.width(), 0);
    case Qt::Key_Up: return at - QPoint(0, line.height());
    case Qt::Key_Down: return at + QPoint(0, line.height());
    case Qt::Key_PageUp: return at - QPoint(0, page.height());
    case Qt::Key_PageDown: return at + QPoint(0, page.height());
    case Qt::Key_Home: return QPoint(at.x(), 0);
    case Qt::Key_End: return QPoint(at.x(), last.y());
    default: return std::nullopt;
    }
}

// Wheel turns in WHEEL_DELTA units, kept per axis until they add up to whole device pixels.
// A notch moves QApplication::wheelScrollLines() line steps (three unless the desktop says
// otherwise), as Qt's own scroll areas do, and never more than a page at once.
class WheelSteps {
public:
    int Take(int delta, int line, int page)
    {
        const double wanted = double(delta) / WHEEL_DELTA * QApplication::wheelScrollLines() * line;
        if (pending_ * wanted < 0)
            pending_ = 0;
        pending_ += wanted;
        const int whole = std::clamp(int(pending_), -page, page);
        pending_ -= whole;
        return whole;
    }

private:
    double pending_ = 0;
};

} // namespace

class ScrollView::Area : public QAbstractScrollArea {
public:
    explicit Area(QWidget* parent) : QAbstractScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::StrongFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setBackgroundRole(QPalette::Base);
        viewport()->setAutoFillBackground(true);
        viewport()->setMouseTracking(true);
    }

    ScrollView* owner = nullptr;
    // Set while several changes make one move, so the view hears of it once.
    bool holdReports = false;

    // A window may fit an image smaller than the scroll bars' own minimum; its size is
    // held up only by its caption.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

    QPoint Position() const { return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()); }
    QPoint LastPosition() const { return QPoint(horizontalScrollBar()->maximum(), verticalScrollBar()->maximum()); }

    // The scroll bars clamp to their ranges.
    void MoveTo(QPoint position)
    {
        {
            const QScopedValueRollback hold(holdReports, true);
            horizontalScrollBar()->setValue(position.x());
            verticalScrollBar()->setValue(position.y());
        }
        ReportPosition();
    }

    void ReportPosition()
    {
        const QPoint now = Position();
        if (holdReports || now == reported_)
            return;
        reported_ = now;
        if (owner)
            owner->OnScrolled(now);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (owner)
            owner->OnWidgetPaint(event->rect());
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        if (owner)
            owner->OnWidgetResize();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (owner && owner->OnKeyDown(event->key())) {
            event->accept();
            return;
        }
        const QSize line(horizontalScrollBar()->singleStep(), verticalScrollBar()->singleStep());
        const QSize page(horizontalScrollBar()->pageStep(), verticalScrollBar()->pageStep());
        if (const std::optional<QPoint> to = KeyTarget(*event, Position(), LastPosition(), line, page)) {
            MoveTo(*to);
            event->accept();
        } else {
            QAbstractScrollArea::keyPressEvent(event);
        }
    }
    // The view's own handler comes first (Ctrl+wheel zooms in the program). Shift turns the
    // wheel sideways; Qt's X11 plugin already delivers Alt+wheel as a horizontal turn, and
    // Alt is taken the same way here so every platform agrees.
    void wheelEvent(QWheelEvent* event) override
    {
        const unsigned flags = MouseFlags(event->modifiers(), event->buttons());
        event->accept();
        if (owner && owner->OnMouseWheel(flags, event->angleDelta().y(), DevicePoint(*event)))
            return;
        const QPoint angle = event->angleDelta();
        const bool across = std::abs(angle.x()) > std::abs(angle.y());
        const int delta = across ? angle.x() : angle.y();
        if (across || (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
            const QScrollBar* bar = horizontalScrollBar();
            MoveTo(Position() - QPoint(wheelX_.Take(delta, bar->singleStep(), bar->pageStep()), 0));
        } else {
            const QScrollBar* bar = verticalScrollBar();
            MoveTo(Position() - QPoint(0, wheelY_.Take(delta, bar->singleStep(), bar->pageStep())));
        }
    }
    // The left button holds the content and moves it with the pointer.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            QAbstractScrollArea::mousePressEvent(event);
            return;
        }
        dragging_ = true;
        dragFrom_ = DevicePoint(*event);
        dragStart_ = Position();
        if (LastPosition() != QPoint(0, 0))
            viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
    }
    // The view hears of the move after the pan, so what lies under the pointer is current.
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint at = DevicePoint(*event);
        if (dragging_ && !(event->buttons() & Qt::LeftButton))
            EndDrag();
        if (dragging_)
            MoveTo(dragStart_ - (at - dragFrom_));
        if (owner)
            owner->OnMouseMove(MouseFlags(event->modifiers(), event->buttons()), at);
        QAbstractScrollArea::mouseMoveEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && dragging_) {
            EndDrag();
            event->accept();
            return;
        }
        QAbstractScrollArea::mouseReleaseEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        if (owner)
            owner->OnMouseLeave();
        QAbstractScrollArea::leaveEvent(event);
    }
    // Moves what is already on screen; Qt repaints only the uncovered strip. The bars count
    // device pixels, so a step that is not a whole number of logical pixels repaints all.
    void scrollContentsBy(int dx, int dy) override
    {
        const qreal ratio = PixelRatio(viewport());
        const QPoint logical = FromDevice(QPoint(dx, dy), ratio).toPoint();
        if (ToDevice(logical, ratio) == QPoint(dx, dy))
            viewport()->scroll(logical.x(), logical.y());
        else
            viewport()->update();
        ReportPosition();
    }

private:
    QPoint DevicePoint(const QSinglePointEvent& event) const
    {
        return ToDevice(event.position().toPoint(), PixelRatio(viewport()));
    }
    void EndDrag()
    {
        dragging_ = false;
        viewport()->unsetCursor();
    }

    QPoint reported_{0, 0};
    WheelSteps wheelX_;
    WheelSteps wheelY_;
    bool dragging_ = false;
    QPoint dragFrom_;
    QPoint dragStart_;
};

ScrollView::~ScrollView()
{
    if (area_)
        area_->owner = nullptr;
}

QWidget* ScrollView::Create(QWidget* parent)
{
    area_ = new Area(parent);
    area_->owner = this;
    SetWidget(area_);
    return area_;
}

QWidget* ScrollView::Viewport() const
{
    return area_ ? area_->viewport() : nullptr;
}

void ScrollView::SetScrollSizes(int mapMode, QSize total, QSize page, QSize line)
{
    mapMode_ = mapMode;
    total_ = QSize(std::max(0, total.width()), std::max(0, total.height()));
    page_ = page.isValid() && !page.isEmpty() ? page : QSize(total_.width() / 10, total_.height() / 10);
    line_ = line.isValid() && !line.isEmpty() ? line : QSize(page_.width() / 10, page_.height() / 10);
    UpdateBars();
}

void ScrollView::UpdateBars()
{
    if (!area_)
        return;
    // New ranges may clamp both axes; that is one move.
    {
        const QScopedValueRollback hold(area_->holdReports, true);
        SetBars();
    }
    area_->ReportPosition();
}

void ScrollView::SetBars()
{
    const QSize full = ToDevice(area_->size(), PixelRatio(area_));
    const int thickness = BarThickness();
    const ScrollBarNeed need = ScrollBarsNeeded(full, total_, QSize(thickness, thickness));
    area_->setHorizontalScrollBarPolicy(need.horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area_->setVerticalScrollBarPolicy(need.vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const QSize client(full.width() - (need.vertical ? thickness : 0),
                       full.height() - (need.horizontal ? thickness : 0));
    QScrollBar* h = area_->horizontalScrollBar();
    QScrollBar* v = area_->verticalScrollBar();
    h->setRange(0, std::max(0, total_.width() - client.width()));
    v->setRange(0, std::max(0, total_.height() - client.height()));
    h->setPageStep(std::max(1, page_.width()));
    v->setPageStep(std::max(1, page_.height()));
    h->setSingleStep(std::max(1, line_.width()));
    v->setSingleStep(std::max(1, line_.height()));
}

int ScrollView::BarThickness() const
{
    const int logical = area_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area_);
    return ToDevice(logical, PixelRatio(area_));
}

QSize ScrollView::ClientSizeFor(QSize outer) const
{
    if (!area_)
        return outer;
    const int thickness = BarThickness();
    const bool v = area_->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    const bool h = area_->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    return QSize(outer.width() - (v ? thickness : 0), outer.height() - (h ? thickness : 0));
}

QSize ScrollView::GetTrueClientSize() const
{
    const FrameWnd* frame = GetParentFrame();
    if (frame)
        return frame->GetClientRect().size();
    return area_ ? ToDevice(area_->size(), PixelRatio(area_)) : QSize();
}

bool ScrollView::OnMouseWheel(unsigned, int, QPoint)
{
    return false;
}

void ScrollView::OnMouseMove(unsigned, QPoint) {}

void ScrollView::OnMouseLeave() {}

void ScrollView::OnScrolled(QPoint) {}

bool ScrollView::OnKeyDown(int)
{
    return false;
}

QRect ScrollView::ClientArea() const
{
    if (!area_)
        return QRect();
    // The view fills its frame's client area, which is known before the frame
    // first lays the view out.
    const FrameWnd* frame = GetParentFrame();
    const QSize outer = frame ? frame->GetClientRect().size() : ToDevice(area_->size(), PixelRatio(area_));
    return QRect(QPoint(0, 0), ClientSizeFor(outer));
}

QPoint ScrollView::GetScrollPosition() const
{
    return area_ ? area_->Position() : QPoint();
}

void ScrollView::ScrollToPosition(QPoint position)
{
    if (area_)
        area_->MoveTo(position);
}

void ScrollView::Invalidate(bool)
{
    if (QWidget* vp = Viewport())
        vp->update();
}

void ScrollView::OnPrepareDC(gfx::DC* dc, PrintInfo* info)
{
    if (!info && !dc->IsPrinting())
        dc->SetViewportOrg(-GetScrollPosition());
}

void ScrollView::OnWidgetPaint(const QRect& clip)
{
    if (QWidget* vp = Viewport())
        PaintArea(vp, clip);
}

void ScrollView::OnWidgetResize()
{
    UpdateBars();
}

} // namespace fw

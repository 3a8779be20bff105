#include "platform/framework/ScrollView.h"

#include "platform/framework/DevicePixels.h"
#include "platform/framework/FrameWnd.h"
#include "platform/graphics/DC.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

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

} // namespace

class ScrollView::Area : public QAbstractScrollArea {
public:
    explicit Area(QWidget* parent) : QAbstractScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setBackgroundRole(QPalette::Base);
        viewport()->setAutoFillBackground(true);
        viewport()->setMouseTracking(true);
    }

    ScrollView* owner = nullptr;

    // A window may fit an image smaller than the scroll bars' own minimum; its size is
    // held up only by its caption.
    QSize minimumSizeHint() const override { return QSize(0, 0); }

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
    void wheelEvent(QWheelEvent* event) override
    {
        const unsigned flags = MouseFlags(event->modifiers(), event->buttons());
        const QPoint at = ToDevice(event->position().toPoint(), PixelRatio(viewport()));
        if (owner && owner->OnMouseWheel(flags, event->angleDelta().y(), at))
            event->accept();
        else
            QAbstractScrollArea::wheelEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (owner)
            owner->OnMouseMove(MouseFlags(event->modifiers(), event->buttons()),
                               ToDevice(event->position().toPoint(), PixelRatio(viewport())));
        QAbstractScrollArea::mouseMoveEvent(event);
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
        if (owner)
            owner->OnScrolled(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    }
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
    if (!area_)
        return QPoint();
    return QPoint(area_->horizontalScrollBar()->value(), area_->verticalScrollBar()->value());
}

void ScrollView::ScrollToPosition(QPoint position)
{
    if (!area_)
        return;
    area_->horizontalScrollBar()->setValue(position.x());
    area_->verticalScrollBar()->setValue(position.y());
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

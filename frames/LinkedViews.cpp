/*
 * Makes the other image windows follow one source view in zoom and scroll. Both entry points end
 * in Align, which turns the source's scroll position into an image point and that point into a
 * position at each view's own zoom. They share the applying flag, which stays set while views are
 * moved.
 */
#include "frames/LinkedViews.h"

#include "document/TandrelView.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int PositionFor(double image, double zoom)
{
    // Limited before the cast, since converting a double beyond the int range is undefined; NaN
    // fails the comparison and gives 0.
    const double p = std::round(image * zoom);
    return p > 0.0 ? int(std::min(p, double(INT_MAX))) : 0;
}

// Sets a flag for a scope, and back to what it was after.
class Holding {
public:
    explicit Holding(bool& flag) : flag(flag), before(flag) { flag = true; }
    // Restoring the earlier value, not false, keeps an outer holder's flag set when a nested one
    // ends.
    ~Holding() { flag = before; }
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    bool& flag;
    bool before;
};

} // namespace

QPointF TopLeftImagePoint(QPoint scroll, double zoom)
{
    return zoom > 0.0 ? QPointF(scroll.x() / zoom, scroll.y() / zoom) : QPointF();
}

QPoint ScrollPositionFor(QPointF image, double zoom)
{
    return QPoint(PositionFor(image.x(), zoom), PositionFor(image.y(), zoom));
}

void LinkedViews::SetZoom(TandrelView& source, bool fit, double factor, bool link)
{
    // Source's scroll position settles within its new range before the others follow it.
    const Holding hold(applying);
    source.SetZoom(fit, factor);
    if (!link)
        return;
    for (const auto& child : main.Children())
        if (auto* view = dynamic_cast<TandrelView*>(child->GetActiveView()); view && view != &source)
            view->SetZoom(fit, factor);
    // Comes after the loop because Align needs each view's new factor.
    Align(source);
}

void LinkedViews::Scrolled(const TandrelView& source)
{
    // A scroll caused by Align must not start another round.
    if (applying)
        return;
    const Holding hold(applying);
    Align(source);
}

void LinkedViews::Align(const TandrelView& source)
{
    // Source at 300 with zoom 2 shows image point 150; a view at zoom 0.5 goes to 75.
    const QPointF topLeft = TopLeftImagePoint(source.GetScrollPosition(), source.zoomFactor);
    for (const auto& child : main.Children()) {
        auto* view = dynamic_cast<TandrelView*>(child->GetActiveView());
        if (!view || view == &source)
            continue;
        // Equal zooms take the position itself, free of any rounding.
        view->ScrollToPosition(view->zoomFactor == source.zoomFactor
                                   ? source.GetScrollPosition()
                                   : ScrollPositionFor(topLeft, view->zoomFactor));
    }
}

#pragma once

#include <QPoint>
#include <QPointF>

namespace fw {
class MDIFrameWnd;
}
class TandrelView;

// Where two views of different zoom or image size show the same thing: the exact image point at
// the top-left corner, scroll position over zoom. Equal zooms give back equal positions.
QPointF TopLeftImagePoint(QPoint scroll, double zoom);
// The scroll position that puts image point at the top-left corner at zoom; never negative
// (the view holds it within its own range).
QPoint ScrollPositionFor(QPointF image, double zoom);

// Link Views: a zoom or a scroll of one image window (the active one) is given to every other
// image window of the main frame. The others always follow the one window's state, never each
// other, so nothing drifts however long they go on.
class LinkedViews {
public:
    explicit LinkedViews(fw::MDIFrameWnd& main) : main(main) {}

    // Zooms source to factor, fitting its window to the image when fit says so; with link,
    // every other window takes the same factor by the same rule, and source's top-left pixel.
    void SetZoom(TandrelView& source, bool fit, double factor, bool link);
    // source scrolled: every other window shows source's top-left pixel.
    void Scrolled(const TandrelView& source);
    // True while the views are moved from here; their own scrolling then says nothing.
    bool Applying() const { return applying; }

private:
    void Align(const TandrelView& source);

    fw::MDIFrameWnd& main;
    bool applying = false;
};

#pragma once

#include <QRect>
#include <QSize>

class TandrelView;

// What a main window offers to limit an image window's size. The main frame implements it, so
// a view can be fitted without knowing the frame's class.
class FrameSizeLimit {
public:
    // rF: the image window's rectangle in screen coordinates.
    virtual QSize ClampFrameSize(int cx, int cy, const QRect& rF) const = 0;

protected:
    ~FrameSizeLimit() = default;
};

// Resizes the view's image window so the view shows exactly the zoomed image,
// within the room the main window leaves it. The window does not move; it is activated, as
// sizing a window does, unless `activate` is false (a decode ending in a window the user has
// left).
void FitFrameToImage(TandrelView& view, bool activate = true);

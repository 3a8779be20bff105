#pragma once

#include <QRect>

namespace fw {

class ScrollView;

// Repaints only rect of the view's client area (device pixels) once the events at hand are
// handled, leaving the rest of what is on screen as it is.
void InvalidateRect(ScrollView& view, const QRect& rect);

} // namespace fw

#pragma once

#include <vector>

class QMdiArea;
class QMdiSubWindow;

namespace fw {

// The Window menu's layouts of the document windows in area; windows lists
// them in the order they are laid out.
void CascadeWindows(QMdiArea& area);
// One above the other, each the full width of the area; minimised ones stay put.
void TileWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows);
// Minimised windows line up along the bottom edge, left to right.
void ArrangeMinimisedWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows);

} // namespace fw

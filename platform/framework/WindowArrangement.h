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
// Up to four windows side by side, left to right, each the full height of the area.
// More become a grid filled row by row, with the number of columns whose cells come
// closest to square; the last row's windows widen to fill it. Minimised ones stay put.
void TileWindowsSideBySide(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows);
// The number of columns TileWindowsSideBySide uses for count windows in an area
// of width x height.
int SideBySideColumns(int count, int width, int height);
// Minimised windows line up along the bottom edge, left to right.
void ArrangeMinimisedWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows);

} // namespace fw

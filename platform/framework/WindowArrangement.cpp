/*
 * Lays out the subwindows of an MDI area by computing rectangles within its viewport. The tiling
 * functions first drop null and minimised windows, then hand each remaining one to Place; the
 * list's order decides the positions. Cascading is left to Qt, and lining up minimised windows
 * only moves them.
 */
#include "platform/framework/WindowArrangement.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <cmath>

namespace fw {

namespace {

// Keeps the order of the list, since a window's index in the result decides its place.
std::vector<QMdiSubWindow*> OpenWindows(const std::vector<QMdiSubWindow*>& windows)
{
    std::vector<QMdiSubWindow*> open;
    for (QMdiSubWindow* sub : windows)
        if (sub && !sub->isMinimized())
            open.push_back(sub);
    return open;
}

// A maximised window would ignore the geometry, so it goes back to normal first.
void Place(QMdiSubWindow* sub, int left, int top, int right, int bottom)
{
    if (sub->isMaximized())
        sub->showNormal();
    sub->setGeometry(left, top, right - left, bottom - top);
}

} // namespace

void CascadeWindows(QMdiArea& area)
{
    area.cascadeSubWindows();
}

void TileWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows)
{
    const std::vector<QMdiSubWindow*> open = OpenWindows(windows);
    const QRect viewport = area.viewport()->rect();
    // Neighbours compute their shared edge by the same formula, so rounding leaves no gap: three
    // windows in a height of 100 get the edges 0, 33, 66 and 100.
    const int n = int(open.size());
    for (int i = 0; i < n; ++i)
        Place(open[std::size_t(i)], 0, viewport.height() * i / n, viewport.width(), viewport.height() * (i + 1) / n);
}

int SideBySideColumns(int count, int width, int height)
{
    if (count <= 4)
        return count;
    // Tries each column count. Six windows in 1200 x 800 give cells of 600 x 267 with two columns,
    // 400 x 400 with three and 300 x 400 with four, so three wins with a skew of 0.
    int best = 1;
    double bestSkew = 0;
    for (int columns = 1; columns <= count; ++columns) {
        const int rows = (count + columns - 1) / columns;
        const double cellWidth = double(width) / columns;
        const double cellHeight = double(height) / rows;
        // How far from square, the same for a cell twice as wide as for one twice as tall.
        const double skew = std::abs(std::log(cellWidth / cellHeight));
        // On a tie the wider grid wins: the windows are meant to stand side by side.
        if (columns == 1 || skew <= bestSkew) {
            best = columns;
            bestSkew = skew;
        }
    }
    return best;
}

void TileWindowsSideBySide(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows)
{
    const std::vector<QMdiSubWindow*> open = OpenWindows(windows);
    // With no windows SideBySideColumns returns 0, and the row count below would divide by it.
    if (open.empty())
        return;
    const QRect viewport = area.viewport()->rect();
    // At least 1, so that the logarithm of the cell's proportions stays finite.
    const int width = std::max(viewport.width(), 1);
    const int height = std::max(viewport.height(), 1);
    const int n = int(open.size());
    const int columns = SideBySideColumns(n, width, height);
    const int rows = (n + columns - 1) / columns;
    for (int i = 0; i < n; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // With five windows in three columns the last row holds 5 - 3 = 2, each half the width.
        const int inRow = std::min(columns, n - row * columns);
        Place(open[std::size_t(i)], viewport.width() * column / inRow, viewport.height() * row / rows,
              viewport.width() * (column + 1) / inRow, viewport.height() * (row + 1) / rows);
    }
}

void ArrangeMinimisedWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows)
{
    const QRect viewport = area.viewport()->rect();
    int x = 0;
    for (QMdiSubWindow* sub : windows) {
        if (!sub || !sub->isMinimized())
            continue;
        const QSize s = sub->size();
        if (x > 0 && x + s.width() > viewport.width())
            x = 0;
        // Taking off the window's own height keeps lower edges aligned when heights differ.
        sub->move(x, viewport.height() - s.height());
        x += s.width();
    }
}

} // namespace fw

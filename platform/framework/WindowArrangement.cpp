#include "platform/framework/WindowArrangement.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace fw {

void CascadeWindows(QMdiArea& area)
{
    area.cascadeSubWindows();
}

void TileWindows(QMdiArea& area, const std::vector<QMdiSubWindow*>& windows)
{
    std::vector<QMdiSubWindow*> open;
    for (QMdiSubWindow* sub : windows)
        if (sub && !sub->isMinimized())
            open.push_back(sub);
    if (open.empty())
        return;
    const QRect viewport = area.viewport()->rect();
    const int n = int(open.size());
    int top = 0;
    for (int i = 0; i < n; ++i) {
        const int bottom = viewport.height() * (i + 1) / n;
        if (open[std::size_t(i)]->isMaximized())
            open[std::size_t(i)]->showNormal();
        open[std::size_t(i)]->setGeometry(0, top, viewport.width(), bottom - top);
        top = bottom;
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
        sub->move(x, viewport.height() - s.height());
        x += s.width();
    }
}

} // namespace fw

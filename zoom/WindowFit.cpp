#include "zoom/WindowFit.h"

#include "doc/TandrelDoc.h"
#include "doc/TandrelView.h"
#include "doc/ZoomedSize.h"
#include "platform/framework/MDIChildWnd.h"
#include "zoom/MainFrame.h"

#include <QMdiSubWindow>

void FitFrameToImage(TandrelView& view)
{
    auto* frame = dynamic_cast<fw::MDIChildWnd*>(view.GetParentFrame());
    auto* main = frame ? dynamic_cast<MainFrame*>(frame->GetMDIFrame()) : nullptr;
    QMdiSubWindow* sub = frame ? frame->SubWindow() : nullptr;
    if (!main || !sub)
        return;
    sub->ensurePolished();
    const QRect rF(sub->mapToGlobal(QPoint(0, 0)), sub->size());
    // Measured from the frame's margins, not the view widget, whose size is
    // only laid out once the window shows.
    const QSize rV = view.ClientSizeFor(sub->contentsRect().size());
    const TandrelDoc* doc = view.GetDocument();
    const ZoomedExtent z = ZoomedSize(doc ? doc->image.GetWidth() : 0, doc ? doc->image.GetHeight() : 0,
                                      view.zoomFactor);
    const int cx = z.width + rF.width() - rV.width();
    const int cy = z.height + rF.height() - rV.height();
    const QSize size = main->ClampFrameSize(cx, cy, rF);
    if (sub->isMaximized())
        return;
    sub->resize(size);
}

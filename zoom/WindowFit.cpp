#include "zoom/WindowFit.h"

#include "doc/TandrelDoc.h"
#include "doc/TandrelView.h"
#include "doc/ZoomedSize.h"
#include "platform/framework/MDIChildWnd.h"
#include "zoom/MainFrame.h"

void FitFrameToImage(TandrelView& view)
{
    auto* frame = dynamic_cast<fw::MDIChildWnd*>(view.GetParentFrame());
    auto* main = frame ? dynamic_cast<MainFrame*>(frame->GetMDIFrame()) : nullptr;
    if (!main)
        return;
    const QRect rF = frame->GetWindowRect();
    const QRect rV = view.GetClientRect();
    const TandrelDoc* doc = view.GetDocument();
    const ZoomedExtent z = ZoomedSize(doc ? doc->image.GetWidth() : 0, doc ? doc->image.GetHeight() : 0,
                                      view.zoomFactor);
    const int cx = z.width + rF.width() - rV.width();
    const int cy = z.height + rF.height() - rV.height();
    const QSize size = main->ClampFrameSize(cx, cy, rF);
    frame->SetWindowPos(nullptr, 0, 0, size.width(), size.height(), fw::SWP_NOMOVE | fw::SWP_NOZORDER);
}

/*
 * Sizes the MDI child window around a view to its zoomed image: image size and zoom give an
 * extent, FittedFrameSize turns that into a window size, and the main window clamps it before it
 * is applied.
 */
#include "document/FitFrame.h"

#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "zoom/FittedSize.h"

void FitFrameToImage(TandrelView& view, bool activate)
{
    auto* frame = dynamic_cast<fw::MDIChildWnd*>(view.GetParentFrame());
    const auto* limit = frame ? dynamic_cast<const FrameSizeLimit*>(frame->GetMDIFrame()) : nullptr;
    // limit is null whenever frame is, so this one test also guards the uses of frame below.
    if (!limit)
        return;
    const QRect rF = frame->GetWindowRect();
    const TandrelDoc* doc = view.GetDocument();
    const QSize image = doc ? doc->ImageSize() : QSize();
    const ZoomedExtent z = ZoomedSize(image.width(), image.height(), view.zoomFactor);
    const QSize wanted = FittedFrameSize(z, rF.size(), view.GetClientRect().size());
    const QSize size = limit->ClampFrameSize(wanted.width(), wanted.height(), rF);
    frame->SetWindowPos(nullptr, 0, 0, size.width(), size.height(),
                        fw::SWP_NOMOVE | fw::SWP_NOZORDER | (activate ? 0u : unsigned(fw::SWP_NOACTIVATE)));
}

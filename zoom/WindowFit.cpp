#include "zoom/WindowFit.h"

#include "doc/TandrelDoc.h"
#include "doc/TandrelView.h"
#include "doc/ZoomedSize.h"
#include "platform/framework/MDIChildWnd.h"
#include "zoom/MainFrame.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

int SaturatedInt(std::int64_t v)
{
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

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
    // A zoomed size near the int limit plus the frame's extra would overflow;
    // held at the limit, the clamp below still cuts it to the room there is.
    const int cx = SaturatedInt(std::int64_t(z.width) + rF.width() - rV.width());
    const int cy = SaturatedInt(std::int64_t(z.height) + rF.height() - rV.height());
    const QSize size = main->ClampFrameSize(cx, cy, rF);
    frame->SetWindowPos(nullptr, 0, 0, size.width(), size.height(), fw::SWP_NOMOVE | fw::SWP_NOZORDER);
}

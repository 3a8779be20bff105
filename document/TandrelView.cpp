#include "document/TandrelView.h"

#include "document/FitFrame.h"
#include "document/TandrelDoc.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/graphics/DC.h"
#include "res/Ids.h"
#include "zoom/ZoomedSize.h"

using namespace fw;

const MessageMap* TandrelView::Map()
{
    static const MessageMap map{ScrollView::Map(), {
        OnCommand(ID_FILE_PRINT, &View::OnFilePrint),
        OnCommand(ID_FILE_PRINT_DIRECT, &View::OnFilePrintDirect),
        OnCommand(ID_FILE_PRINT_PREVIEW, &View::OnFilePrintPreview),
    }};
    return &map;
}

TandrelDoc* TandrelView::GetDocument() const
{
    return dynamic_cast<TandrelDoc*>(View::GetDocument());
}

void TandrelView::SetExtentToZoomedImage()
{
    const TandrelDoc* doc = GetDocument();
    const int w = doc ? doc->image.GetWidth() : 0;
    const int h = doc ? doc->image.GetHeight() : 0;
    const ZoomedExtent z = ZoomedSize(w, h, zoomFactor);
    SetScrollSizes(MM_TEXT, QSize(z.width, z.height));
}

void TandrelView::OnInitialUpdate()
{
    ScrollView::OnInitialUpdate();
    const TandrelDoc* doc = GetDocument();
    if (doc && !doc->image.IsNull()) {
        FitFrameToImage(*this);
        SetExtentToZoomedImage();
    } else {
        SetScrollSizes(MM_TEXT, QSize(1, 1));
    }
}

void TandrelView::OnUpdate(View*, long, void*)
{
    SetExtentToZoomedImage();
    Invalidate(true);
}

void TandrelView::SetZoom(bool fit, double factor)
{
    zoomFactor = factor;
    if (fit)
        FitFrameToImage(*this);
    SetExtentToZoomedImage();
    Invalidate(true);
}

void TandrelView::OnDraw(gfx::DC* dc)
{
    TandrelDoc* doc = GetDocument();
    if (!doc || !dc || !dc->HasOutput())
        return;
    if (doc->image.IsNull()) {
        // Where the image would be, the window says why there is none.
        if (!dc->IsPrinting())
            dc->DrawText(doc->LoadFailureText(), GetClientRect().translated(-dc->GetViewportOrg()),
                         gfx::DT_CENTER | gfx::DT_VCENTER | gfx::DT_WORDBREAK | gfx::DT_NOPREFIX);
        return;
    }
    dc->SetStretchBltMode(gfx::HALFTONE);
    const gfx::Image& image = doc->image;
    const ZoomedExtent z = ZoomedSize(image.GetWidth(), image.GetHeight(), zoomFactor);
    image.StretchBlt(*dc, 0, 0, z.width, z.height);
}

bool TandrelView::OnMouseWheel(unsigned flags, int delta, QPoint point)
{
    if (!(flags & MK_CONTROL))
        return ScrollView::OnMouseWheel(flags, delta, point);
    auto* frame = dynamic_cast<MDIChildWnd*>(GetParentFrame());
    MDIFrameWnd* main = frame ? frame->GetMDIFrame() : nullptr;
    if (!main)
        return true;
    // The zoom commands act on the active window, which is the one under the pointer.
    main->MDIActivate(frame);
    wheelRemainder += delta;
    for (; wheelRemainder >= WHEEL_DELTA; wheelRemainder -= WHEEL_DELTA)
        main->ExecuteCommand(ID_VIEW_ZOOMIN);
    for (; wheelRemainder <= -WHEEL_DELTA; wheelRemainder += WHEEL_DELTA)
        main->ExecuteCommand(ID_VIEW_ZOOMOUT);
    return true;
}

bool TandrelView::OnPreparePrinting(PrintInfo* info)
{
    return DoPreparePrinting(info);
}

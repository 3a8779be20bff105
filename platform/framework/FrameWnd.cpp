/*
 * Holds what main and child frames share. BeginLoadFrame runs PrepareStyle and then
 * AdoptFrameWidget, so a refused style leaves no widget behind. After that the frame keeps a list
 * of control bars it does not own, and the toolbar and status bar commands look a bar up there by
 * id to toggle it or show its check mark.
 */
#include "platform/framework/FrameWnd.h"

#include "platform/framework/ControlBar.h"
#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "platform/framework/Resources.h"
#include "platform/framework/View.h"

#include <algorithm>

namespace fw {

const MessageMap* FrameWnd::Map()
{
    // The two command ids equal AFX_IDW_TOOLBAR and AFX_IDW_STATUS_BAR (59392 is 0xE800), which is
    // why both handlers can pass the id straight to GetControlBar.
    static const MessageMap map{CmdTarget::Map(), {
        OnCommandRangeEx(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, &FrameWnd::OnBarCheck),
        OnUpdateCommandRange(ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, &FrameWnd::OnUpdateControlBarMenu),
    }};
    return &map;
}

FrameWnd::~FrameWnd()
{
    // The pointers are not owned, so a bar that goes earlier must have been taken out with
    // RemoveControlBar.
    for (ControlBar* bar : bars_)
        bar->SetVisible(false);
}

bool FrameWnd::PreCreateWindow(CreateStruct&)
{
    return true;
}

bool FrameWnd::PrepareStyle(unsigned style)
{
    CreateStruct cs;
    cs.style = style;
    if (!PreCreateWindow(cs))
        return false;
    // Read back from cs, since an override may have changed the proposed bits.
    style_ = cs.style;
    return true;
}

void FrameWnd::AdoptFrameWidget(QWidget* widget, int resourceId)
{
    resourceId_ = resourceId;
    // The frame holds a plain pointer to this widget, so Qt must not delete it on close.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    const QIcon icon = Resources::Icon(resourceId);
    if (!icon.isNull())
        widget->setWindowIcon(icon);
    SetWidget(widget);
}

Document* FrameWnd::GetActiveDocument()
{
    View* view = GetActiveView();
    return view ? view->GetDocument() : nullptr;
}

void FrameWnd::InitialUpdateFrame(Document*, bool makeVisible)
{
    // The view gets its first update before the frame is shown.
    if (View* view = GetActiveView())
        view->OnInitialUpdate();
    if (makeVisible)
        ActivateFrame();
}

void FrameWnd::AddControlBar(ControlBar* bar)
{
    bars_.push_back(bar);
}

void FrameWnd::RemoveControlBar(ControlBar* bar)
{
    bars_.erase(std::remove(bars_.begin(), bars_.end(), bar), bars_.end());
}

ControlBar* FrameWnd::GetControlBar(int id) const
{
    for (ControlBar* bar : bars_)
        if (bar->GetDlgCtrlID() == id)
            return bar;
    return nullptr;
}

void FrameWnd::ShowControlBar(ControlBar* bar, bool show, bool)
{
    if (bar)
        bar->SetVisible(show);
}

bool FrameWnd::OnBarCheck(int id)
{
    ControlBar* bar = GetControlBar(id);
    // False lets the command travel on to a frame that has the bar.
    if (!bar)
        return false;
    ShowControlBar(bar, !bar->IsVisible());
    return true;
}

void FrameWnd::OnUpdateControlBarMenu(CmdUI* ui)
{
    ControlBar* bar = GetControlBar(ui->m_nID);
    // A child frame has no bars: the main frame further along the route has them.
    if (!bar) {
        ui->ContinueRouting();
        return;
    }
    ui->Enable(true);
    ui->SetCheck(bar->IsVisible() ? 1 : 0);
}

} // namespace fw

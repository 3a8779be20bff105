/*
 * Runs a document window inside the main frame's QMdiArea. LoadFrame builds the sub-window,
 * creates the view in it, ties the view to its document and leaves the window hidden until
 * ActivateFrame shows it. Activation goes through the main frame, which answers the area's signal
 * by sending WM_CHILDACTIVATE back here. Closing ends either in the document or in the main
 * frame's DestroyChild, and both can delete this object.
 */
#include "platform/framework/MDIChildWnd.h"

#include "platform/framework/ClosingWindow.h"
#include "platform/framework/DevicePixels.h"
#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIFrameWnd.h"
#include "platform/framework/Resources.h"
#include "platform/framework/View.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QLayout>
#include <QMainWindow>
#include <QMdiSubWindow>

#include <algorithm>

namespace fw {

class MDIChildWnd::Window : public ClosingWindow<QMdiSubWindow, MDIChildWnd> {};

const MessageMap* MDIChildWnd::Map()
{
    static const MessageMap map{FrameWnd::Map(), {}};
    return &map;
}

MDIChildWnd::MDIChildWnd() = default;

MDIChildWnd::~MDIChildWnd()
{
    // The window lets go of this frame first, so it no longer points here while the view and the
    // rest are taken apart.
    if (window_)
        window_->owner = nullptr;
    view_.reset();
    // Qt only detaches the sub-window from the area here; it does not delete it.
    if (mdiFrame_ && mdiFrame_->MdiArea() && window_)
        mdiFrame_->MdiArea()->removeSubWindow(window_);
}

FrameWnd* MDIChildWnd::GetParentFrame() const
{
    return mdiFrame_;
}

bool MDIChildWnd::LoadFrame(int resourceId, unsigned style, FrameWnd* parent, CreateContext* context)
{
    // Null for a missing parent or one that is not an MDIFrameWnd, and the load then fails.
    mdiFrame_ = dynamic_cast<MDIFrameWnd*>(parent);
    if (!mdiFrame_ || !mdiFrame_->MdiArea())
        return false;
    window_ = BeginLoadFrame<Window>(this, resourceId, style);
    if (!window_)
        return false;
    if (context && context->newView) {
        view_ = context->newView();
        // The view's widget has to exist before it can become the sub-window's content; the
        // document and the active view are set once it is in place.
        QWidget* inner = view_->Create(window_);
        window_->setWidget(inner);
        view_->SetParentFrame(this);
        if (context->document)
            context->document->AddView(view_.get());
        SetActiveView(view_.get());
    }
    mdiFrame_->MdiArea()->addSubWindow(window_);
    // Stays hidden until ActivateFrame, so sizing it does not show on screen.
    window_->hide();
    // Like a default-sized document window: most of the area, before any fit.
    if (QLayout* layout = mdiFrame_->MainWindow()->layout())
        layout->activate();
    // Qt lays out lazily, so the main window's layout was forced just above to make this size
    // current.
    const QSize area = mdiFrame_->MdiArea()->size();
    // An area of 1000 by 800 gives 750 by 600; one of 200 by 100 gives the minimum of 160 by 120.
    window_->resize(std::max(area.width() * 3 / 4, 160), std::max(area.height() * 3 / 4, 120));
    if (QLayout* layout = window_->layout())
        layout->activate();
    // Sent last, so a handler finds the view and the first size in place; an answer of -1 fails
    // the load.
    return SendMessage(WM_CREATE) != -1;
}

QMdiSubWindow* MDIChildWnd::SubWindow() const
{
    return window_;
}

QRect MDIChildWnd::ClientArea() const
{
    if (!window_)
        return QRect();
    // Caption and borders are the sub-window's margins, known before it is first shown.
    window_->ensurePolished();
    return ToDevice(window_->contentsRect(), PixelRatio(window_));
}

// Position and size come in device pixels and are converted with the window's own ratio. Each
// SWP_NO flag leaves out its own step.
bool MDIChildWnd::SetWindowPos(const Wnd*, int x, int y, int cx, int cy, unsigned flags)
{
    if (!window_)
        return false;
    // A maximised window keeps filling the area.
    if (!window_->isMaximized()) {
        const qreal ratio = PixelRatio(window_);
        if (!(flags & SWP_NOMOVE))
            window_->move(FromDevice(QPoint(x, y), ratio).toPoint());
        // Too small a size is raised to the smallest the window can take.
        if (!(flags & SWP_NOSIZE))
            window_->resize(LogicalSizeHolding(QSize(cx, cy), ratio).expandedTo(window_->minimumSizeHint()));
        // The view takes its new size now, so what it computes next sees it.
        if (QLayout* layout = window_->layout())
            layout->activate();
    }
    if (!(flags & SWP_NOZORDER))
        window_->raise();
    // Sizing a window that may activate tells it so, as activating it would.
    if (!(flags & SWP_NOACTIVATE) && window_->isVisible() && mdiFrame_) {
        // Activating the window that is already active would raise no signal from the area, so the
        // message is sent directly. Otherwise MDIActivate leads to OnChildActivated, which sends
        // it.
        if (mdiFrame_->MDIGetActive() == this)
            SendMessage(WM_CHILDACTIVATE);
        else
            MDIActivate();
    }
    return true;
}

void MDIChildWnd::MDIActivate()
{
    if (mdiFrame_)
        mdiFrame_->MDIActivate(this);
}

void MDIChildWnd::ActivateFrame(int showCommand)
{
    if (!window_)
        return;
    OnUpdateFrameTitle(true);
    if (showCommand == SW_SHOWMAXIMIZED)
        window_->showMaximized();
    else if (showCommand != SW_HIDE)
        window_->show();
    MDIActivate();
    if (mdiFrame_) {
        // Done here as well because a window that was already active causes no activation signal.
        mdiFrame_->RefreshMenu();
        mdiFrame_->OnUpdateFrameTitle(true);
    }
}

void MDIChildWnd::OnUpdateFrameTitle(bool)
{
    if (Document* doc = GetActiveDocument())
        SetWindowText(doc->GetTitle());
    // The main caption can contain this document's title, so it is rebuilt when this child is the
    // active one.
    if (mdiFrame_ && mdiFrame_->MDIGetActive() == this)
        mdiFrame_->OnUpdateFrameTitle(true);
}

void MDIChildWnd::DestroyWindow()
{
    if (mdiFrame_)
        mdiFrame_->DestroyChild(this);  // deletes this
}

void MDIChildWnd::OnClose()
{
    Document* doc = GetActiveDocument();
    // The document can refuse, and the window then stays open.
    if (doc && !doc->CanCloseFrame(this))
        return;
    // The last view takes the whole document with it; with other views open only this window goes.
    // Touch no member after either branch.
    if (doc && doc->Views().size() == 1)
        doc->OnCloseDocument();  // destroys this frame too
    else
        DestroyWindow();
}

} // namespace fw

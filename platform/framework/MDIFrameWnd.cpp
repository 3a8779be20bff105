/*
 * Runs the main window of a multi-document program: it owns the child windows, swaps the menu and
 * caption to suit the active one, and routes commands. Activation starts in the Qt area, whose
 * signal leads to the matching child, the activation history, the menu, a message to the child and
 * then the title. The child list, in adoption order, serves the window list, tiling and lookups,
 * while a second list of plain pointers records activation order. LoadFrame must succeed before
 * the arranging commands run, since they use the area unchecked.
 */
#include "platform/framework/MDIFrameWnd.h"

#include "platform/framework/AcceleratorFilter.h"
#include "platform/framework/ClosingWindow.h"
#include "platform/framework/CommandRouter.h"
#include "platform/framework/ControlBar.h"
#include "platform/framework/DevicePixels.h"
#include "platform/framework/Application.h"
#include "platform/framework/BackgroundWork.h"
#include "platform/framework/Document.h"
#include "platform/framework/FileDrop.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "platform/framework/MenuBuilder.h"
#include "platform/framework/Resources.h"
#include "platform/framework/WaitCursor.h"
#include "platform/framework/WindowArrangement.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>

namespace fw {

// Turns Qt events into framework messages for its owner. The frame's destructor clears owner, so
// events that reach the widget later are dropped.
class MDIFrameWnd::Window : public ClosingWindow<QMainWindow, MDIFrameWnd> {
protected:
    // The window manager settles a shown window's geometry later, in a resize of its own.
    void showEvent(QShowEvent* event) override
    {
        QMainWindow::showEvent(event);
        // A spontaneous show comes from the window system, such as a restore from the taskbar;
        // only a show the program asked for is passed on.
        if (owner && !event->spontaneous())
            owner->SendMessage(WM_SHOWWINDOW);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QMainWindow::resizeEvent(event);
        if (owner)
            owner->SendMessage(WM_SIZE);
    }
};

const MessageMap* MDIFrameWnd::Map()
{
    static const MessageMap map{FrameWnd::Map(), {
        OnCommand(ID_WINDOW_CASCADE, &MDIFrameWnd::MDICascade),
        OnCommand(ID_WINDOW_TILE_HORZ, &MDIFrameWnd::MDITile),
        OnCommand(ID_WINDOW_TILE_VERT, &MDIFrameWnd::MDITileSideBySide),
        OnCommand(ID_WINDOW_ARRANGE, &MDIFrameWnd::MDIIconArrange),
        OnUpdateCommand(ID_WINDOW_CASCADE, &MDIFrameWnd::OnUpdateMDIWindowCmd),
        OnUpdateCommand(ID_WINDOW_TILE_HORZ, &MDIFrameWnd::OnUpdateMDIWindowCmd),
        OnUpdateCommand(ID_WINDOW_TILE_VERT, &MDIFrameWnd::OnUpdateMDIWindowCmd),
        OnUpdateCommand(ID_WINDOW_ARRANGE, &MDIFrameWnd::OnUpdateMDIWindowCmd),
    }};
    return &map;
}

MDIFrameWnd::MDIFrameWnd() : router_(std::make_unique<CommandRouter>(*this)) {}

MDIFrameWnd::~MDIFrameWnd()
{
    // Set first because DestroyChild reads it and then leaves the menu, title and router alone.
    destroying_ = true;
    // The area outlives this object (its widget goes later); it must not call back.
    if (mdiArea_)
        QObject::disconnect(mdiArea_, &QMdiArea::subWindowActivated, window_, nullptr);
    accelerators_.reset();
    // Emptied here rather than by member destruction, so the children go while the menus and
    // router still exist, whatever the declaration order.
    children_.clear();
    if (window_)
        window_->owner = nullptr;
}

// False when the style is refused or when a WM_CREATE handler answers -1; in the second case the
// window and its area have already been built.
bool MDIFrameWnd::LoadFrame(int resourceId, unsigned style, FrameWnd*, CreateContext*)
{
    window_ = BeginLoadFrame<Window>(this, resourceId, style);
    if (!window_)
        return false;
    mdiArea_ = new QMdiArea(window_);
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Closing the active window brings back the one active before it.
    mdiArea_->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    window_->setCentralWidget(mdiArea_);
    // The signal carries null when no window is active, and then no child matches. A sub-window
    // whose child is not yet in children_ matches nothing either.
    QObject::connect(mdiArea_, &QMdiArea::subWindowActivated, window_, [this](QMdiSubWindow* sub) {
        for (const auto& child : children_)
            if (sub && child->SubWindow() == sub)
                OnChildActivated(child.get());
        // Also when none is active any more: the route has lost its child frame.
        router_->StatesChanged();
    });

    // Kept without any document name, so OnUpdateFrameTitle can rebuild the caption from it each
    // time.
    title_ = SubString(Resources::String(resourceId), 0);
    window_->setWindowTitle(title_);
    menus_ = std::make_unique<MenuBuilder>(this, window_->menuBar());
    menus_->Show(resourceId);
    if (const auto* table = Resources::Accelerators(resourceId))
        accelerators_ = std::make_unique<AcceleratorFilter>(this, *table);

    // Done before WM_CREATE so that handlers already find the full size; the actual maximising
    // waits for ActivateFrame.
    if ((style_ & WS_MAXIMIZE) && window_->screen())
        window_->setGeometry(window_->screen()->availableGeometry());
    if (SendMessage(WM_CREATE) == -1)
        return false;
    return true;
}

QRect MDIFrameWnd::ClientArea() const
{
    if (!window_)
        return QRect();
    // Everything below the menu bar: the bars, the windows' area and the status bar.
    const QMenuBar* menu = window_->menuBar();
    // isVisible is also false until the window itself is shown, so the menu counts as height 0
    // until then. With a 1000 by 700 window and a visible menu 24 high, the rectangle before
    // scaling is (0, 24, 1000, 676).
    const int menuHeight = menu && menu->isVisible() ? menu->height() : 0;
    return ToDevice(QRect(0, menuHeight, window_->width(), window_->height() - menuHeight), PixelRatio(window_));
}

QMainWindow* MDIFrameWnd::MainWindow() const
{
    return window_;
}

QMdiArea* MDIFrameWnd::MdiArea() const
{
    return mdiArea_;
}

// Null before the area exists, when no sub-window is current, or when the current one belongs to
// no child in the list.
MDIChildWnd* MDIFrameWnd::MDIGetActive() const
{
    if (!mdiArea_)
        return nullptr;
    // The current window stays current while the application is inactive.
    QMdiSubWindow* sub = mdiArea_->currentSubWindow();
    for (const auto& child : children_)
        if (sub && child->SubWindow() == sub)
            return child.get();
    return nullptr;
}

// Falls back to this frame when no child is active, so the result is never null.
FrameWnd* MDIFrameWnd::GetActiveFrame()
{
    MDIChildWnd* child = MDIGetActive();
    return child ? static_cast<FrameWnd*>(child) : this;
}

// The history, menu and title are not touched here; they follow from the area's activation signal.
void MDIFrameWnd::MDIActivate(MDIChildWnd* child)
{
    if (child && child->SubWindow())
        mdiArea_->setActiveSubWindow(child->SubWindow());
}

std::vector<QMdiSubWindow*> MDIFrameWnd::SubWindows() const
{
    std::vector<QMdiSubWindow*> windows;
    for (const auto& child : children_)
        windows.push_back(child->SubWindow());
    return windows;
}

void MDIFrameWnd::MDICascade()
{
    CascadeWindows(*mdiArea_);
}

void MDIFrameWnd::MDITile()
{
    TileWindows(*mdiArea_, SubWindows());
}

void MDIFrameWnd::MDITileSideBySide()
{
    TileWindowsSideBySide(*mdiArea_, SubWindows());
}

void MDIFrameWnd::MDIIconArrange()
{
    ArrangeMinimisedWindows(*mdiArea_, SubWindows());
}

void MDIFrameWnd::OnUpdateMDIWindowCmd(CmdUI* ui)
{
    ui->Enable(!children_.empty());
}

void MDIFrameWnd::OnWindowList(int id)
{
    // The id's offset is the index: ID_WINDOW_LIST_FIRST + 2 picks children_[2]. An id below the
    // first wraps to a huge unsigned value and fails the bounds check.
    const std::size_t index = std::size_t(id - ID_WINDOW_LIST_FIRST);
    if (index < children_.size()) {
        MDIChildWnd* child = children_[index].get();
        if (QMdiSubWindow* sub = child->SubWindow(); sub && sub->isMinimized())
            sub->showNormal();
        MDIActivate(child);
    }
}

void MDIFrameWnd::ActivateFrame(int showCommand)
{
    // Any negative command, the default -1 included, means the style decides between maximised and
    // plain showing.
    ShowWindow(showCommand < 0 ? ((style_ & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW) : showCommand);
}

void MDIFrameWnd::ShowWindow(int showCommand)
{
    if (!window_)
        return;
    switch (showCommand) {
    case SW_HIDE: window_->hide(); break;
    case SW_SHOWMAXIMIZED:
        // Without a window manager nothing would maximise the window.
        if (QScreen* screen = window_->screen())
            window_->setGeometry(screen->availableGeometry());
        window_->showMaximized();
        break;
    default: window_->show(); break;
    }
}

void MDIFrameWnd::OnUpdateFrameTitle(bool addToTitle)
{
    if (!window_)
        return;
    // Starts from the plain title, so a caption left by an earlier document disappears when a
    // condition below fails. Title "App" and document "a.png" give "App - a.png".
    QString text = title_;
    MDIChildWnd* child = MDIGetActive();
    // A maximised child adds " - [title]" to the caption itself.
    if (addToTitle && (style_ & FWS_ADDTOTITLE) && child && child->SubWindow()
        && !child->SubWindow()->isMaximized())
        if (Document* doc = child->GetActiveDocument())
            text = title_ + QStringLiteral(" - ") + doc->GetTitle();
    window_->setWindowTitle(text);
}

void MDIFrameWnd::DestroyWindow()
{
    Application* app = Application::Get();
    // Decided before anything is torn down; the children then go while the application still has
    // its main window.
    const bool isMain = app && app->GetMainWnd() == this;
    children_.clear();
    if (isMain) {
        QCoreApplication::quit();
        app->DestroyMainWnd();  // deletes this
    }
}

void MDIFrameWnd::DragAcceptFiles(bool accept)
{
    // Asking for the state already in force does nothing, so a second target is never installed
    // over the first.
    if (!window_ || accept == (drop_ != nullptr))
        return;
    if (accept) {
        drop_ = new FileDropTarget(window_, [this](const QStringList& files) { OnDropFiles(files); });
    } else {
        delete drop_;
        drop_ = nullptr;
        // The accept-drops setting belongs to the window, not to the deleted target, so it is
        // turned off separately.
        window_->setAcceptDrops(false);
    }
}

void MDIFrameWnd::OnDropFiles(const QStringList& files)
{
    if (window_) {
        // The program the files were dragged from may still be in front, so this window comes
        // forward before opening starts.
        window_->raise();
        window_->activateWindow();
    }
    Application* app = Application::Get();
    if (!app)
        return;
    const WaitCursor busy;
    // The result of each opening is ignored, so the remaining files are still tried. The wait
    // cursor lasts until the function returns.
    for (const QString& file : files)
        app->OpenDocumentFile(file);
}

void MDIFrameWnd::OnClose()
{
    // Work on a document's behalf stops first; the window closes once it has unwound.
    if (AnyBackgroundWork()) {
        CancelAllBackgroundWork();
        // Going back to the event loop lets the cancelled work unwind; this check repeats every 20
        // ms until none is left, and only then are the save questions asked.
        QTimer::singleShot(20, MainWindow(), [this] { OnClose(); });
        return;
    }
    Application* app = Application::Get();
    // A refusal here leaves every document and window open, since nothing has been closed yet.
    if (app && !app->SaveAllModified())
        return;
    if (app)
        app->CloseAllDocuments(false);
    // Comes last because it can delete this object.
    DestroyWindow();
}

bool MDIFrameWnd::ExecuteCommand(int id)
{
    return router_->ExecuteCommand(id);
}

void MDIFrameWnd::SetMessageText(const QString& text)
{
    // The text is dropped when the frame has no bar with that id or the bar is not a StatusBar.
    if (auto* bar = dynamic_cast<StatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR)))
        bar->SetMessageText(text);
}

void MDIFrameWnd::ShowPrompt(int commandId)
{
    // Only the part before the first line break is shown: "Opens a file\nOpen" gives "Opens a
    // file".
    SetMessageText(Resources::String(commandId).section(QLatin1Char('\n'), 0, 0));
}

void MDIFrameWnd::ShowIdleMessage()
{
    SetMessageText(Resources::String(IDS_IDLE_MESSAGE));
}

void MDIFrameWnd::AdoptChild(std::unique_ptr<MDIChildWnd> child)
{
    // Appending keeps existing window list positions unchanged. The child enters the activation
    // history only once it is activated.
    children_.push_back(std::move(child));
    router_->StatesChanged();
}

void MDIFrameWnd::DestroyChild(MDIChildWnd* child)
{
    auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
    if (it == children_.end())
        return;
    // The child leaves both lists before it is deleted, so an activation signal raised during its
    // destruction cannot find it, and the history keeps no dangling pointer.
    std::unique_ptr<MDIChildWnd> doomed = std::move(*it);
    children_.erase(it);
    std::erase(activations_, child);
    doomed.reset();
    if (!destroying_) {
        RefreshMenu();
        OnUpdateFrameTitle(true);
        router_->StatesChanged();
    }
}

std::vector<MDIChildWnd*> MDIFrameWnd::RecentlyActive() const
{
    // The history runs from oldest to newest, so it is read backwards. With history A, C, B and
    // children A, B, C, D the result is B, C, A, D.
    std::vector<MDIChildWnd*> order(activations_.rbegin(), activations_.rend());
    // One never active yet comes last, in window order.
    for (const auto& child : children_)
        if (std::find(order.begin(), order.end(), child.get()) == order.end())
            order.push_back(child.get());
    return order;
}

void MDIFrameWnd::OnChildActivated(MDIChildWnd* child)
{
    // Removing the old entry first keeps each child in the history at most once: A, B, C becomes
    // B, C, A when A is activated.
    std::erase(activations_, child);
    activations_.push_back(child);
    // The menu is switched before the message, so the child's handler runs with its own menu in
    // place.
    RefreshMenu();
    child->SendMessage(WM_CHILDACTIVATE);
    OnUpdateFrameTitle(true);
}

void MDIFrameWnd::RefreshMenu()
{
    if (!menus_)
        return;
    MDIChildWnd* active = MDIGetActive();
    // With no children the frame's own menu is used. When children exist but none is active, the
    // first child's menu stands in.
    int want = resourceId_;
    if (!children_.empty())
        want = active ? active->MenuId() : children_.front()->MenuId();
    // Showing the menu already shown does nothing.
    menus_->Show(want);
}

} // namespace fw

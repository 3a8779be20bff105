#pragma once

#include "platform/framework/FrameWnd.h"

#include <QStringList>

#include <memory>
#include <vector>

class QMainWindow;
class QMdiArea;
class QMdiSubWindow;

namespace fw {

class AcceleratorFilter;
class CommandRouter;
class MDIChildWnd;
class FileDropTarget;
class MenuBuilder;

// The main window holding the child windows of all documents.
class MDIFrameWnd : public FrameWnd {
public:
    MDIFrameWnd();
    ~MDIFrameWnd() override;

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    // Reads the main menu, key table, icon and title of resourceId, runs
    // PreCreateWindow, makes the window and sends WM_CREATE (-1 fails).
    bool LoadFrame(int resourceId, unsigned style, FrameWnd* parent, CreateContext* context) override;

    FrameWnd* GetActiveFrame() override;
    MDIChildWnd* MDIGetActive() const;
    // The open windows, the one active most recently first.
    std::vector<MDIChildWnd*> RecentlyActive() const;
    void MDIActivate(MDIChildWnd* child);
    // The Window menu's layouts.
    void MDICascade();
    void MDITile();
    void MDITileSideBySide();
    void MDIIconArrange();
    int ChildCount() const { return int(children_.size()); }
    const std::vector<std::unique_ptr<MDIChildWnd>>& Children() const { return children_; }

    void ActivateFrame(int showCommand = -1) override;
    void ShowWindow(int showCommand);
    void OnUpdateFrameTitle(bool addToTitle) override;
    void DestroyWindow() override;
    void OnClose() override;

    // Files dropped anywhere on the window open as documents, in the drop's order.
    void DragAcceptFiles(bool accept = true);
    virtual void OnDropFiles(const QStringList& files);

    // Carries this frame's commands and keeps its bars' command states current.
    CommandRouter& Router() { return *router_; }
    // Runs a command as a menu, key or button would.
    bool ExecuteCommand(int id);

    // The status bar's message pane: a text, a command's prompt (its string up
    // to the first line feed), or the idle message.
    void SetMessageText(const QString& text);
    void ShowPrompt(int commandId);
    void ShowIdleMessage();

    // Called by the layer.
    void AdoptChild(std::unique_ptr<MDIChildWnd> child);
    void DestroyChild(MDIChildWnd* child);
    void OnChildActivated(MDIChildWnd* child);
    void RefreshMenu();

    QMainWindow* MainWindow() const;
    QMdiArea* MdiArea() const;

    void OnUpdateMDIWindowCmd(CmdUI* ui);
    void OnWindowList(int id);

protected:
    QRect ClientArea() const override;

private:
    std::vector<QMdiSubWindow*> SubWindows() const;

    class Window;
    // Outlives the children, whose going it hears of.
    std::unique_ptr<CommandRouter> router_;
    Window* window_ = nullptr;
    QMdiArea* mdiArea_ = nullptr;
    std::unique_ptr<MenuBuilder> menus_;
    std::unique_ptr<AcceleratorFilter> accelerators_;
    FileDropTarget* drop_ = nullptr;  // owned by the window
    std::vector<std::unique_ptr<MDIChildWnd>> children_;
    // Open windows in the order they were last active, the most recent at the back.
    std::vector<MDIChildWnd*> activations_;
    QString title_;
    bool destroying_ = false;
};

} // namespace fw

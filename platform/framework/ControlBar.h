#pragma once

#include "platform/framework/Wnd.h"

#include <QString>

#include <vector>

class QLabel;
class QMainWindow;
class QStatusBar;
class QToolBar;

namespace fw {

class CommandRouter;
class FrameWnd;

// A bar along an edge of a frame; its id is also the command that shows and hides it.
class ControlBar : public Wnd {
public:
    ~ControlBar() override;
    int GetDlgCtrlID() const { return id_; }
    virtual void SetVisible(bool visible);
    bool IsVisible() const;
    // A hidden bar keeps its rectangle, at the height it shows at.
    QRect GetWindowRect() const override;
    unsigned GetBarStyle() const { return barStyle_; }
    virtual void SetBarStyle(unsigned style) { barStyle_ = style; }
    // Brings the bar's controls up to date; called when the program is idle.
    virtual void OnUpdateCmdUI(CommandRouter&) {}

protected:
    void Register(FrameWnd* frame, QWidget* widget, int id);

private:
    FrameWnd* frame_ = nullptr;
    int id_ = 0;
    unsigned barStyle_ = 0;
};

// The status bar: a message pane and indicator panes.
class StatusBar : public ControlBar {
public:
    bool Create(FrameWnd* parent, unsigned style, int id);
    // ids[0] == 0 is the message pane; the others take their string as text.
    bool SetIndicators(const std::vector<int>& ids);
    void SetMessageText(const QString& text);
    QString GetMessageText() const;
    QString GetPaneText(int index) const;
    void SetPaneText(int index, const QString& text);
    int PaneCount() const { return int(panes_.size()); }
    // Each lock-key pane shows its text while its key is on, blank otherwise.
    void UpdateIndicators();
    void OnUpdateCmdUI(CommandRouter&) override { UpdateIndicators(); }

private:
    QStatusBar* bar_ = nullptr;
    std::vector<int> ids_;
    std::vector<QLabel*> panes_;
};

} // namespace fw

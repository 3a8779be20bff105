#pragma once

#include "platform/framework/Wnd.h"

#include <QString>

#include <memory>
#include <vector>

class QLabel;
class QMainWindow;
class QProgressBar;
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
    // A bar coming into view catches up with the commands' states.
    virtual void SetVisible(bool visible);
    bool IsVisible() const;
    // A hidden bar keeps its rectangle, at the height it shows at.
    QRect GetWindowRect() const override;
    unsigned GetBarStyle() const { return barStyle_; }
    virtual void SetBarStyle(unsigned style) { barStyle_ = style; }
    // Brings the bar's controls up to date; called by the main frame's router
    // after a change of the commands' states.
    virtual void OnUpdateCmdUI(CommandRouter&) {}

protected:
    void Register(FrameWnd* frame, QWidget* widget, int id);

private:
    void StatesChanged();

    FrameWnd* frame_ = nullptr;
    int id_ = 0;
    unsigned barStyle_ = 0;
};

// The status bar: a message pane and indicator panes. The lock-key panes
// follow the keys, whenever one is pressed or released and whenever the
// application comes back to the front (the keys may have changed elsewhere).
class StatusBar : public ControlBar {
public:
    StatusBar();
    ~StatusBar() override;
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

    // A progress bar left of the indicator panes, saying text and percent (0..100), or busy
    // with the text beside it for a negative percent; hidden until shown and after HideProgress.
    void ShowProgress(const QString& text, int percent);
    void HideProgress();
    bool ProgressShown() const;
    int ProgressPercent() const;
    // What the bar says: the text, and the percent after it unless busy.
    QString ProgressText() const;

private:
    class LockKeys;
    QStatusBar* bar_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* busyText_ = nullptr; // a busy bar draws no text, so its text stands beside it
    QString progressText_;
    std::vector<int> ids_;
    std::vector<QLabel*> panes_;
    std::unique_ptr<LockKeys> lockKeys_;
};

} // namespace fw

#pragma once

#include "platform/framework/ControlBar.h"

#include <map>
#include <vector>

class QAction;
class QToolBar;

namespace fw {

class MDIFrameWnd;

enum BarStyle : unsigned {
    CBRS_TOOLTIPS = 0x0010,
    CBRS_FLYBY = 0x0020,
    CBRS_BORDER_TOP = 0x0200,
    CBRS_BORDER_BOTTOM = 0x0800,
    CBRS_ALIGN_TOP = 0x2000,
    CBRS_ALIGN_BOTTOM = 0x8000,
    TBSTYLE_FLAT = 0x0800,
    RBS_BANDBORDERS = 0x0400,
    RBBS_FIXEDBMP = 0x0020,
    RBBS_GRIPPERALWAYS = 0x0080,
    WS_CLIPCHILDREN = 0x02000000,
    WS_CLIPSIBLINGS = 0x04000000,
};

// A row of command buttons from a toolbar resource. Buttons are enabled by the
// frame's command route whenever the commands' states change; with
// CBRS_TOOLTIPS they show the tip part of their string, with CBRS_FLYBY the
// prompt part in the status bar while the pointer rests on them.
class ToolBar : public ControlBar {
public:
    ~ToolBar() override;
    bool CreateEx(FrameWnd* parent, unsigned ctrlStyle, unsigned style, QRect borders, int id);
    bool LoadToolBar(int resourceId);
    void SetBarStyle(unsigned style) override;

    int GetCount() const { return int(items_.size()); }
    bool IsButtonEnabled(int id) const;

    // A hidden bar is left as it is; showing it again brings it up to date.
    void OnUpdateCmdUI(CommandRouter& router) override;

private:
    void ApplyTips();

    QToolBar* bar_ = nullptr;
    MDIFrameWnd* frame_ = nullptr;
    std::vector<int> items_;
    std::map<int, QAction*> buttons_;
    class Hover;
    Hover* hover_ = nullptr;
};

// A bar laid out from a dialog template; its controls notify the frame.
class DialogBar : public ControlBar {
public:
    bool Create(FrameWnd* parent, int templateId, unsigned style, int id);
    QWidget* GetDlgItem(int id) const;

private:
    QToolBar* band_ = nullptr;
    std::map<int, QWidget*> controls_;
};

// Bands of bars side by side along the top of the main window, each with a
// gripper to move it along the row; bands do not leave the row.
class ReBar : public ControlBar {
public:
    bool Create(FrameWnd* parent, unsigned ctrlStyle, unsigned style, int id);
    bool AddBar(ControlBar* bar, const QString& text = QString(), unsigned bandStyle = RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP);
    int BandCount() const { return int(bands_.size()); }

private:
    MDIFrameWnd* frame_ = nullptr;
    std::vector<ControlBar*> bands_;
};

} // namespace fw

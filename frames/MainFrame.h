#pragma once

#include "document/FitFrame.h"
#include "document/TandrelView.h"
#include "frames/LinkedViews.h"
#include "platform/framework/Bars.h"
#include "platform/framework/Controls.h"
#include "platform/framework/MDIFrameWnd.h"
#include "zoom/ZoomLevels.h"

#include <QRect>
#include <QSize>

#include <vector>

struct Settings;

// The program's main window: the image windows, the toolbar and zoom bar in a
// rebar at the top, the status bar at the bottom.
class MainFrame : public fw::MDIFrameWnd, public FrameSizeLimit, public ViewWatcher {
public:
    explicit MainFrame(Settings& settings);
    ~MainFrame() override;

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    bool PreCreateWindow(fw::CreateStruct& cs) override;

    void UpdateZoomBox(double factor);
    // rF: the image window's rectangle in screen coordinates.
    QSize ClampFrameSize(int cx, int cy, const QRect& rF) const override;

    int OnCreate();
    void OnZoomIn();
    void OnZoomOut();
    // The largest zoom that shows the whole image; the window follows when Resize window is checked.
    void OnZoomFit();
    void OnZoomSelChange();
    void OnZoomKillFocus();
    void OnResizeWindow();
    void OnUpdateZoom(fw::CmdUI* ui);
    void OnWindowCloseAll();
    void OnWindowLinkViews();
    void OnUpdateWindowLinkViews(fw::CmdUI* ui);
    void OnViewShowTransparency();
    void OnUpdateViewShowTransparency(fw::CmdUI* ui);
    void OnShowWindow();
    void OnSize();

    // A scroll of the active window moves the others with it while Link Views is on.
    void OnViewScrolled(TandrelView& view) override;
    // The pixel pane, and the other windows' marks, follow the pointer over the active window.
    void OnViewPointer(TandrelView& view) override;
    bool ViewsLinked() const override;
    bool ShowsTransparency() const override;
    // The progress pane: the first window still decoding and the share of all of them.
    void OnViewDecoding(TandrelView& view) override;
    // The pixel pane's text and the marks, for the pointer where it is now.
    void ShowPixelUnderPointer();

    std::vector<ZoomLevel> zoomLevels;
    fw::StatusBar statusBar;
    fw::ToolBar toolBar;
    fw::ReBar reBar;
    fw::DialogBar zoomBar;
    fw::ComboBox zoomBox;
    fw::Button resizeWindowBox;

private:
    Settings& settings;
    bool shown = false;
    // The windows open at the first showing were fitted to the measures the main
    // window had before the window manager placed it; at its first resize after that,
    // those now reaching past its area fit again.
    bool refitOnSize = false;
    QSize sizeAtShow;
    LinkedViews linkedViews{*this};

    TandrelView* ActiveImageView();
    // In or Out: the next factor by the given rule.
    void ZoomStep(double (*next)(const std::vector<ZoomLevel>&, double));
    // Every zoom command ends here: the view and, with Link Views, every other.
    void ApplyZoom(TandrelView& view, bool fit, double factor);
    bool ResizeWindowChecked() const { return resizeWindowBox.GetCheck() == fw::BST_CHECKED; }
};

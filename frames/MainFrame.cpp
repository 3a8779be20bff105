/*
 * Builds the main window's bars and keeps the image windows, zoom box and status bar in step. The
 * zoom commands take a factor from the level table, the typed text or the fit calculation, and
 * pass it through ApplyZoom to LinkedViews, which also moves the other windows while they are
 * linked. Views report scrolling, pointer moves and decoding back here, and the panes and marks
 * are worked out afresh from the open windows. The link and transparency switches live in the
 * shared settings. OnShowWindow arms a single refit of the image windows, which OnSize carries
 * out.
 */
#include "frames/MainFrame.h"

#include "document/FitFrame.h"
#include "document/PixelReadout.h"
#include "document/TandrelDoc.h"
#include "document/TandrelView.h"
#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "platform/framework/MDIChildWnd.h"
#include "res/Ids.h"
#include "settings/Settings.h"
#include "zoom/FittedSize.h"

#include <climits>

using namespace fw;

namespace {

// Where the pixel pane sits among the status bar's panes.
constexpr int kPixelPane = 1;

} // namespace

const MessageMap* MainFrame::Map()
{
    // The zoom bar's buttons and the menu's zoom commands have separate ids but share their
    // handlers, so both take the same path.
    static const MessageMap map{MDIFrameWnd::Map(), {
        OnMessage(WM_CREATE, &MainFrame::OnCreate),
        OnMessage(WM_SHOWWINDOW, &MainFrame::OnShowWindow),
        OnMessage(WM_SIZE, &MainFrame::OnSize),
        OnNotify(IDC_RESIZE_WINDOW, BN_CLICKED, &MainFrame::OnResizeWindow),
        OnCommand(IDC_ZOOM_IN, &MainFrame::OnZoomIn),
        OnCommand(ID_VIEW_ZOOMIN, &MainFrame::OnZoomIn),
        OnCommand(IDC_ZOOM_OUT, &MainFrame::OnZoomOut),
        OnCommand(ID_VIEW_ZOOMOUT, &MainFrame::OnZoomOut),
        OnNotify(IDC_ZOOM, CBN_SELCHANGE, &MainFrame::OnZoomSelChange),
        OnNotify(IDC_ZOOM, CBN_KILLFOCUS, &MainFrame::OnZoomKillFocus),
        OnUpdateCommand(ID_VIEW_ZOOMIN, &MainFrame::OnUpdateZoom),
        OnUpdateCommand(ID_VIEW_ZOOMOUT, &MainFrame::OnUpdateZoom),
        OnCommand(ID_VIEW_ZOOMFIT, &MainFrame::OnZoomFit),
        OnUpdateCommand(ID_VIEW_ZOOMFIT, &MainFrame::OnUpdateZoom),
        OnCommand(ID_WINDOW_CLOSEALL, &MainFrame::OnWindowCloseAll),
        OnCommand(ID_WINDOW_LINKVIEWS, &MainFrame::OnWindowLinkViews),
        OnUpdateCommand(ID_WINDOW_LINKVIEWS, &MainFrame::OnUpdateWindowLinkViews),
        OnCommand(ID_VIEW_SHOWTRANSPARENCY, &MainFrame::OnViewShowTransparency),
        OnUpdateCommand(ID_VIEW_SHOWTRANSPARENCY, &MainFrame::OnUpdateViewShowTransparency),
    }};
    return &map;
}

MainFrame::MainFrame(Settings& settings) : zoomLevels(MakeZoomLevels()), settings(settings) {}

MainFrame::~MainFrame() = default;

bool MainFrame::PreCreateWindow(CreateStruct& cs)
{
    if (!MDIFrameWnd::PreCreateWindow(cs))
        return false;
    // Assigned rather than combined, and after the base call, so no style bit set by the base
    // class remains.
    cs.style = WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | FWS_ADDTOTITLE;
    return true;
}

// Any failing step returns -1, which makes the creation of the window fail. The order matters: the
// zoom bar must exist before its controls can be attached, and both bars before the rebar takes
// them in.
int MainFrame::OnCreate()
{
    if (!toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, QRect(), AFX_IDW_TOOLBAR)
        || !toolBar.LoadToolBar(IDR_MAINFRAME))
        return -1;
    if (!zoomBar.Create(this, IDR_MAINFRAME, CBRS_ALIGN_TOP, AFX_IDW_DIALOGBAR))
        return -1;
    if (!zoomBox.IsAttached() && !zoomBox.Attach(zoomBar.GetDlgItem(IDC_ZOOM)))
        return -1;
    zoomBox.ResetContent();
    // OnZoomSelChange uses the position in the list as an index into zoomLevels, so the labels
    // must stand in the same order.
    for (const ZoomLevel& level : zoomLevels)
        zoomBox.AddString(level.label);
    if (!resizeWindowBox.IsAttached() && !resizeWindowBox.Attach(zoomBar.GetDlgItem(IDC_RESIZE_WINDOW)))
        return -1;
    resizeWindowBox.SetCheck(settings.resizeWindowOnZoom);
    if (!reBar.Create(this, RBS_BANDBORDERS,
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM,
                      AFX_IDW_REBAR)
        || !reBar.AddBar(&toolBar, QString(), RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP)
        || !reBar.AddBar(&zoomBar, QString(), RBBS_GRIPPERALWAYS | RBBS_FIXEDBMP))
        return -1;
    if (!statusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP, AFX_IDW_STATUS_BAR))
        return -1;
    // The pixel indicator is second here, at index 1, and kPixelPane must change with its place.
    if (!statusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_PIXEL, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}))
        return -1;
    toolBar.SetBarStyle(toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
    return 0;
}

TandrelView* MainFrame::ActiveImageView()
{
    FrameWnd* frame = GetActiveFrame();
    return frame ? dynamic_cast<TandrelView*>(frame->GetActiveView()) : nullptr;
}

void MainFrame::UpdateZoomBox(double factor)
{
    const QString text = ZoomLabel(factor);
    const int found = zoomBox.FindString(0, text);
    // A factor with no label in the list, such as one typed or found by Zoom Fit, is shown as
    // plain text.
    if (found != CB_ERR)
        zoomBox.SetCurSel(found);
    else
        zoomBox.SetText(text);
}

void MainFrame::OnZoomIn()
{
    ZoomStep(ZoomInFactor);
}

void MainFrame::OnZoomOut()
{
    ZoomStep(ZoomOutFactor);
}

void MainFrame::ZoomStep(double (*next)(const std::vector<ZoomLevel>&, double))
{
    TandrelView* view = ActiveImageView();
    if (!view)
        return;
    const double f = next(zoomLevels, view->zoomFactor);
    ApplyZoom(*view, ResizeWindowChecked(), f);
    UpdateZoomBox(f);
}

void MainFrame::OnZoomFit()
{
    TandrelView* view = ActiveImageView();
    const TandrelDoc* doc = view ? view->GetDocument() : nullptr;
    auto* frame = view ? dynamic_cast<MDIChildWnd*>(view->GetParentFrame()) : nullptr;
    if (!doc || !frame)
        return;
    // The room is the view without scroll bars: in this window, or in the largest window
    // the main area leaves it when the window follows the image.
    QSize room = view->GetTrueClientSize();
    const bool fit = ResizeWindowChecked();
    if (fit) {
        const QRect rF = frame->GetWindowRect();
        // The clamp of INT_MAX gives the largest frame allowed, and its difference from the
        // present frame is what the view can gain. With a view 480 wide in a frame of 500 that may
        // grow to 1200, the room is 480 + 700 = 1180.
        room += ClampFrameSize(INT_MAX, INT_MAX, rF) - rF.size();
    }
    const double f = FitZoomFactor(doc->ImageSize(), room);
    // No usable factor: the view and the zoom box stay as they are.
    if (f <= 0.0)
        return;
    ApplyZoom(*view, fit, f);
    UpdateZoomBox(f);
}

void MainFrame::OnZoomSelChange()
{
    TandrelView* view = ActiveImageView();
    if (!view)
        return;
    const int i = zoomBox.GetCurSel();
    // With nothing selected the index is negative. The box needs no update afterwards, since it
    // already shows the chosen label.
    if (i < 0 || i >= int(zoomLevels.size()))
        return;
    ApplyZoom(*view, ResizeWindowChecked(), zoomLevels[std::size_t(i)].factor);
}

void MainFrame::OnZoomKillFocus()
{
    TandrelView* view = ActiveImageView();
    if (!view)
        return;
    // Runs whenever the box loses focus, even if nothing was typed, so the text then in the box is
    // applied again. The box is rewritten from the parsed percentage and not from the raw text.
    const ZoomText typed = ParseZoomText(zoomBox.GetText());
    ApplyZoom(*view, ResizeWindowChecked(), typed.factor);
    zoomBox.SetText(QStringLiteral("%1%").arg(typed.percent));
}

void MainFrame::ApplyZoom(TandrelView& view, bool fit, double factor)
{
    linkedViews.SetZoom(view, fit, factor, settings.linkViews == 1);
    // A zoom can put another pixel under a pointer that has not moved, so the readout and marks
    // are refreshed.
    ShowPixelUnderPointer();
}

void MainFrame::OnWindowLinkViews()
{
    // The windows stay where they are until the next zoom or scroll; the marks go or come now.
    settings.linkViews = settings.linkViews ? 0 : 1;
    ShowPixelUnderPointer();
    // Linked, each window keeps what it shows, for the marks; drawn once more, the same.
    if (settings.linkViews)
        for (const auto& child : Children())
            if (auto* view = dynamic_cast<TandrelView*>(child->GetActiveView()))
                view->Invalidate(true);
}

bool MainFrame::ViewsLinked() const
{
    return settings.linkViews == 1;
}

void MainFrame::OnUpdateWindowLinkViews(CmdUI* ui)
{
    ui->Enable(true);
    ui->SetCheck(settings.linkViews ? 1 : 0);
}

void MainFrame::OnViewShowTransparency()
{
    settings.showTransparency = settings.showTransparency ? 0 : 1;
    // The setting is common to all image windows, so each one is redrawn, not just the active one.
    for (const auto& child : Children())
        if (auto* view = dynamic_cast<TandrelView*>(child->GetActiveView()))
            view->Invalidate(true);
}

void MainFrame::OnUpdateViewShowTransparency(CmdUI* ui)
{
    ui->Enable(true);
    ui->SetCheck(settings.showTransparency ? 1 : 0);
}

// The view that reports is not used: progress is totalled again over all windows, so the order of
// the reports does not matter.
void MainFrame::OnViewDecoding(TandrelView&)
{
    QString first;
    double done = 0;
    int decoding = 0;
    for (const auto& child : Children()) {
        auto* view = dynamic_cast<TandrelView*>(child->GetActiveView());
        const TandrelDoc* doc = view ? view->GetDocument() : nullptr;
        if (!doc || !doc->IsDecoding())
            continue;
        if (first.isEmpty())
            first = doc->GetTitle();
        done += doc->DecodeFraction();
        ++decoding;
    }
    // Also keeps the division below from meeting a count of zero.
    if (!decoding) {
        statusBar.HideProgress();
        return;
    }
    const QString text = decoding == 1 ? first : QStringLiteral("%1 and %2 more").arg(first).arg(decoding - 1);
    // The plain average of the fractions, cut to a whole percent: two images at 0.5 and 0.25 give
    // 100 * 0.75 / 2 = 37.5, shown as 37.
    statusBar.ShowProgress(text, int(100 * done / decoding));
}

bool MainFrame::ShowsTransparency() const
{
    return settings.showTransparency == 1;
}

void MainFrame::OnViewScrolled(TandrelView& view)
{
    // These scrolls come from LinkedViews moving the windows itself. Passing them on would start
    // another round of alignment from within the first.
    if (linkedViews.Applying())
        return;
    // Only the active window leads. A scroll of another one leaves the rest in place but still
    // refreshes the readout.
    if (settings.linkViews && &view == ActiveImageView())
        linkedViews.Scrolled(view);
    ShowPixelUnderPointer();
}

void MainFrame::OnViewPointer(TandrelView&)
{
    ShowPixelUnderPointer();
}

void MainFrame::ShowPixelUnderPointer()
{
    TandrelView* active = ActiveImageView();
    const TandrelDoc* doc = active ? active->GetDocument() : nullptr;
    // Without an image the pane is emptied and the marks are removed, as both start from this
    // value.
    const std::optional<QPoint> pixel = doc ? active->PixelUnderPointer() : std::nullopt;
    statusBar.SetPaneText(kPixelPane, doc ? PixelReadoutText(doc->image, pixel) : QString());
    // Every view is told, also when there is no mark to show, so that old marks go when linking is
    // turned off or the pointer leaves the image. The active view never carries one.
    for (const auto& child : Children())
        if (auto* view = dynamic_cast<TandrelView*>(child->GetActiveView()))
            view->SetMark(view != active && settings.linkViews ? pixel : std::nullopt);
}

void MainFrame::OnResizeWindow()
{
    const int s = resizeWindowBox.GetCheck();
    settings.resizeWindowOnZoom = s;
    // Checking the box fits the active window at once; unchecking it leaves the window at its
    // present size.
    if (s == BST_CHECKED)
        if (TandrelView* view = ActiveImageView())
            FitFrameToImage(*view);
}

void MainFrame::OnUpdateZoom(CmdUI* ui)
{
    // The zoom bar's own button ids have no update entry in the map, so the handlers check for a
    // view themselves as well.
    ui->Enable(ActiveImageView() != nullptr);
}

void MainFrame::OnWindowCloseAll()
{
    // One document at a time, the active one first; a cancelled or failed save stops here.
    while (Document* doc = GetActiveFrame()->GetActiveDocument()) {
        // Documents closed before this point stay closed; only the remaining ones are kept open.
        if (!doc->SaveModified())
            return;
        doc->OnCloseDocument();
    }
}

void MainFrame::OnShowWindow()
{
    // Hiding and showing the window again must not arm the refit a second time.
    if (shown)
        return;
    shown = true;
    refitOnSize = !Children().empty();
    sizeAtShow = GetClientRect().size();
}

void MainFrame::OnSize()
{
    // A size message that repeats the size at the first showing is not the awaited placement, so
    // the refit stays armed for the next one.
    if (!refitOnSize || GetClientRect().size() == sizeAtShow)
        return;
    // The windows still decoding fit themselves once they know their size; the placement that
    // counts is the first to come after that.
    bool decoding = false;
    for (const auto& child : Children())
        if (auto* view = dynamic_cast<TandrelView*>(child->GetActiveView()))
            if (const TandrelDoc* doc = view->GetDocument(); doc && doc->IsDecoding())
                decoding = true;
    // While an image is still decoding the flag stays set, and the next change of size goes
    // through the windows again.
    if (!decoding)
        refitOnSize = false;
    // Only a window that now reaches past the area; one that still fits keeps its size.
    for (const auto& child : Children()) {
        const QRect rF = child->GetWindowRect();
        if (ClampFrameSize(rF.width(), rF.height(), rF) == rF.size())
            continue;
        // An image whose size is still empty gives nothing to fit to, so its window is passed
        // over.
        if (auto* view = dynamic_cast<TandrelView*>(child->GetActiveView()))
            if (const TandrelDoc* doc = view->GetDocument(); doc && !doc->ImageSize().isEmpty())
                FitFrameToImage(*view);
    }
}

// The frame's corner arrives in screen coordinates and is converted, because the area it is held
// against is in client coordinates. The size asked for may exceed the area: OnZoomFit passes
// INT_MAX twice to learn the largest one.
QSize MainFrame::ClampFrameSize(int cx, int cy, const QRect& rF) const
{
    // The status bar's height counts also while it is hidden.
    return ClampedFrameSize(QSize(cx, cy), ScreenToClient(rF).topLeft(), GetClientRect(),
                            statusBar.GetWindowRect().height());
}

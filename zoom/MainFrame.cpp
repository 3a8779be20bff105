#include "zoom/MainFrame.h"

#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "res/Ids.h"

using namespace fw;

const MessageMap* MainFrame::Map()
{
    static const MessageMap map{MDIFrameWnd::Map(), {
        OnMessage(WM_CREATE, &MainFrame::OnCreate),
        OnCommand(ID_WINDOW_CLOSEALL, &MainFrame::OnWindowCloseAll),
    }};
    return &map;
}

MainFrame::MainFrame() = default;
MainFrame::~MainFrame() = default;

bool MainFrame::PreCreateWindow(CreateStruct& cs)
{
    if (!MDIFrameWnd::PreCreateWindow(cs))
        return false;
    cs.style = WS_OVERLAPPEDWINDOW | WS_MAXIMIZE | FWS_ADDTOTITLE;
    return true;
}

int MainFrame::OnCreate()
{
    if (!statusBar.Create(this, WS_CHILD | WS_VISIBLE, AFX_IDW_STATUS_BAR))
        return -1;
    if (!statusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}))
        return -1;
    return 0;
}

void MainFrame::OnWindowCloseAll()
{
    // One document at a time, the active one first; a cancelled or failed save stops here.
    while (Document* doc = GetActiveFrame()->GetActiveDocument()) {
        if (!doc->SaveModified())
            return;
        doc->OnCloseDocument();
    }
}

QSize MainFrame::ClampFrameSize(int cx, int cy, const QRect& rF) const
{
    const QRect r = ScreenToClient(rF);
    const QRect rM = GetClientRect();
    // Also while the status bar is hidden.
    const int hS = statusBar.GetWindowRect().height();
    // QRect's right() and bottom() are the last pixel inside.
    const int maxW = rM.right() + 1 - r.left() - 2;
    const int maxH = rM.bottom() + 1 - hS - r.top() - 2;
    return QSize(cx <= maxW ? cx : maxW, cy <= maxH ? cy : maxH);
}

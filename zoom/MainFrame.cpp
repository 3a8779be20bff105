#include "zoom/MainFrame.h"

#include "platform/framework/Document.h"
#include "platform/framework/Ids.h"
#include "res/Ids.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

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

QSize MainFrame::ClampFrameSize(int cx, int cy, const QRect& frame) const
{
    QMainWindow* main = MainWindow();
    if (!main)
        return QSize(cx, cy);
    // The client area lies below the menu bar.
    const int menuHeight = main->menuBar() && main->menuBar()->isVisible() ? main->menuBar()->height() : 0;
    const QPoint topLeft = main->mapFromGlobal(frame.topLeft()) - QPoint(0, menuHeight);
    const QRect client(0, 0, main->width(), main->height() - menuHeight);
    const QStatusBar* bar = main->statusBar();
    // A hidden status bar keeps its height.
    const int statusHeight = bar ? (bar->isVisible() ? bar->height() : bar->sizeHint().height()) : 0;
    const int maxW = client.right() + 1 - topLeft.x() - 2;
    const int maxH = client.bottom() + 1 - statusHeight - topLeft.y() - 2;
    return QSize(cx <= maxW ? cx : maxW, cy <= maxH ? cy : maxH);
}

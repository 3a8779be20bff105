/*
 * When an image window is activated, puts its view's zoom factor into the main frame's zoom box;
 * if the active view is missing or of another type, the box stays as it is.
 */
#include "edit/ChildFrame.h"

#include "doc/TandrelView.h"
#include "platform/framework/Ids.h"
#include "zoom/MainFrame.h"

using namespace fw;

const MessageMap* ChildFrame::Map()
{
    static const MessageMap map{MDIChildWnd::Map(), {
        OnMessage(WM_CHILDACTIVATE, &ChildFrame::OnChildActivate),
    }};
    return &map;
}

void ChildFrame::OnChildActivate()
{
    // The framework has already made this window the active one.
    auto* view = dynamic_cast<TandrelView*>(GetActiveView());
    if (!view)
        return;
    if (auto* main = dynamic_cast<MainFrame*>(GetParentFrame()))
        main->UpdateZoomBox(view->zoomFactor);
}

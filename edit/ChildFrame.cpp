#include "edit/ChildFrame.h"

#include "platform/framework/Ids.h"

using namespace fw;

const MessageMap* ChildFrame::Map()
{
    static const MessageMap map{MDIChildWnd::Map(), {
        OnMessage(WM_CHILDACTIVATE, &ChildFrame::OnChildActivate),
    }};
    return &map;
}

// The zoom box that shows the activated window's factor comes with the zoom bar.
void ChildFrame::OnChildActivate() {}

#pragma once

#include "platform/framework/Wnd.h"

#include <functional>
#include <memory>
#include <vector>

namespace fw {

class ControlBar;
class DocTemplate;
class Document;
class View;

// Window style bits the frames understand.
enum FrameStyle : unsigned {
    WS_OVERLAPPED = 0x00000000,
    WS_MAXIMIZEBOX = 0x00010000,
    WS_MINIMIZEBOX = 0x00020000,
    WS_THICKFRAME = 0x00040000,
    WS_SYSMENU = 0x00080000,
    WS_CAPTION = 0x00C00000,
    WS_MAXIMIZE = 0x01000000,
    WS_VISIBLE = 0x10000000,
    WS_CHILD = 0x40000000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    FWS_ADDTOTITLE = 0x00008000,
};

struct CreateStruct {
    unsigned style = 0;
};

// What a new frame needs to build its view: the document and how to make the view.
struct CreateContext {
    Document* document = nullptr;
    DocTemplate* docTemplate = nullptr;
    std::function<std::unique_ptr<View>()> newView;
};

enum ShowCommand : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5, SW_SHOWDEFAULT = 10 };

// A frame: a window with a view or child windows, control bars and a title.
class FrameWnd : public Wnd {
public:
    ~FrameWnd() override;

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    virtual bool PreCreateWindow(CreateStruct& cs);
    virtual bool LoadFrame(int resourceId, unsigned style, FrameWnd* parent, CreateContext* context) = 0;

    virtual View* GetActiveView() const { return activeView_; }
    void SetActiveView(View* view) { activeView_ = view; }
    virtual Document* GetActiveDocument();
    virtual FrameWnd* GetActiveFrame() { return this; }

    virtual void ActivateFrame(int showCommand = -1) = 0;
    virtual void InitialUpdateFrame(Document* document, bool makeVisible);
    virtual void OnUpdateFrameTitle(bool addToTitle) = 0;
    // Destroys the window and this object; touch nothing of it afterwards.
    virtual void DestroyWindow() = 0;
    // The close box: asks the documents and closes.
    virtual void OnClose() = 0;

    void AddControlBar(ControlBar* bar);
    void RemoveControlBar(ControlBar* bar);
    ControlBar* GetControlBar(int id) const;
    const std::vector<ControlBar*>& ControlBars() const { return bars_; }
    void ShowControlBar(ControlBar* bar, bool show, bool delay = false);
    // Both pass a bar this frame does not have on along the route.
    bool OnBarCheck(int id);
    void OnUpdateControlBarMenu(CmdUI* ui);

protected:
    // The steps every LoadFrame starts with: the style through PreCreateWindow,
    // then the frame's widget (closed only by the frame) with the resource's icon.
    // Null when PreCreateWindow refuses.
    template <class Window, class Frame>
    Window* BeginLoadFrame(Frame* frame, int resourceId, unsigned style)
    {
        if (!PrepareStyle(style))
            return nullptr;
        auto* window = new Window;
        window->owner = frame;
        AdoptFrameWidget(window, resourceId);
        return window;
    }

    int resourceId_ = 0;
    unsigned style_ = 0;
    View* activeView_ = nullptr;
    std::vector<ControlBar*> bars_;

private:
    // Lets PreCreateWindow adjust the proposed style and keeps the result.
    bool PrepareStyle(unsigned style);
    void AdoptFrameWidget(QWidget* widget, int resourceId);
};

} // namespace fw

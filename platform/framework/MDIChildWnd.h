#pragma once

#include "platform/framework/FrameWnd.h"

#include <memory>

class QMdiSubWindow;

namespace fw {

class MDIFrameWnd;

// One document window inside the main window. Owned by the main frame; owns its view.
class MDIChildWnd : public FrameWnd {
public:
    MDIChildWnd();
    ~MDIChildWnd() override;

    static const MessageMap* Map();
    const MessageMap* GetMessageMap() const override { return Map(); }

    // parent must be the main frame; the context's view is created inside.
    bool LoadFrame(int resourceId, unsigned style, FrameWnd* parent, CreateContext* context) override;

    MDIFrameWnd* GetMDIFrame() const { return mdiFrame_; }
    FrameWnd* GetParentFrame() const override;
    void MDIActivate();
    void ActivateFrame(int showCommand = -1) override;
    void OnUpdateFrameTitle(bool addToTitle) override;
    void DestroyWindow() override;
    void OnClose() override;

    bool SetWindowPos(const Wnd* insertAfter, int x, int y, int cx, int cy, unsigned flags) override;

    QMdiSubWindow* SubWindow() const;
    int MenuId() const { return resourceId_; }

protected:
    QRect ClientArea() const override;

private:
    class Window;
    Window* window_ = nullptr;
    MDIFrameWnd* mdiFrame_ = nullptr;
    std::unique_ptr<View> view_;
};

} // namespace fw

#pragma once

#include "platform/framework/ControlBar.h"
#include "platform/framework/MDIFrameWnd.h"

#include <QRect>
#include <QSize>

// The program's main window.
class MainFrame : public fw::MDIFrameWnd {
public:
    MainFrame();
    ~MainFrame() override;

    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    bool PreCreateWindow(fw::CreateStruct& cs) override;

    // frame: the child window's rectangle in global coordinates.
    QSize ClampFrameSize(int cx, int cy, const QRect& frame) const;

    int OnCreate();
    void OnWindowCloseAll();

    fw::StatusBar statusBar;
};

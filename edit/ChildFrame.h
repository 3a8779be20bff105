/*
 * An MDI child window with its own message map and an activation handler.
 */
#pragma once

#include "platform/framework/MDIChildWnd.h"

// The window of one image.
class ChildFrame : public fw::MDIChildWnd {
public:
    static const fw::MessageMap* Map();
    const fw::MessageMap* GetMessageMap() const override { return Map(); }

    void OnChildActivate();
};

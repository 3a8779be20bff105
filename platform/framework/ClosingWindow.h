#pragma once

#include <QCloseEvent>

namespace fw {

// A frame's widget: the close box asks the frame, which decides whether the
// window goes and destroys it itself.
template <class Widget, class Frame>
class ClosingWindow : public Widget {
public:
    Frame* owner = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        if (owner)
            owner->OnClose();
    }
};

} // namespace fw

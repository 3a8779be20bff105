/*
 * Asks the X server for the state of three named keyboard indicators over a connection that the
 * first call opens and later calls reuse. Without a connection the result keeps its defaults, with
 * known false.
 */
#include "platform/framework/KeyLocks.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace fw {

namespace {

// A connection of our own: Qt does not say what the lock lights show.
class Keyboard {
public:
    Keyboard()
    {
        if (std::getenv("DISPLAY"))
            display_ = XOpenDisplay(nullptr);
        if (display_) {
            // False as the last argument creates a missing atom instead of returning none.
            caps_ = XInternAtom(display_, "Caps Lock", False);
            num_ = XInternAtom(display_, "Num Lock", False);
            scroll_ = XInternAtom(display_, "Scroll Lock", False);
        }
    }
    ~Keyboard()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    KeyLocks Read() const
    {
        KeyLocks locks;
        if (!display_)
            return locks;
        locks.known = true;
        locks.caps = On(caps_);
        locks.num = On(num_);
        locks.scroll = On(scroll_);
        return locks;
    }

private:
    bool On(Atom indicator) const
    {
        Bool on = False;
        // The call fails when the keyboard has no indicator of that name, and the lock then reads
        // as off.
        return XkbGetNamedIndicator(display_, indicator, nullptr, &on, nullptr, nullptr) && on;
    }

    Display* display_ = nullptr;
    Atom caps_ = 0;
    Atom num_ = 0;
    Atom scroll_ = 0;
};

} // namespace

KeyLocks ReadKeyLocks()
{
    // Built on the first call and closed at program exit; a failed connection is not tried again.
    static const Keyboard keyboard;
    return keyboard.Read();
}

} // namespace fw

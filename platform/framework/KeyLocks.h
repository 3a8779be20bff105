#pragma once

namespace fw {

// Caps Lock, Num Lock and Scroll Lock as the X keyboard reports them; known is
// false where no X display answers (another platform, or none at all).
struct KeyLocks {
    bool known = false;
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

KeyLocks ReadKeyLocks();

} // namespace fw

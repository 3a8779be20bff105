#pragma once

#include <cstdint>
#include <vector>

namespace fw {

// The ICC profile a colour manager has put on the X screen (the root window's _ICC_PROFILE),
// empty when there is none or the window system is not X11.
std::vector<std::uint8_t> ReadScreenProfile();

} // namespace fw

/*
 * Copies the colour profile bytes from the X root window, over Qt's own connection if it offers
 * one, else over a temporary one. No display, no property or an unexpected format all give an
 * empty vector.
 */
#include "platform/framework/ScreenProfile.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace fw {

namespace {

// Profiles run to a few hundred kilobytes; anything past this is not one.
constexpr long kMaxProfileBytes = 64L << 20;

std::vector<std::uint8_t> ReadRootProfile(Display* display)
{
    std::vector<std::uint8_t> icc;
    // True looks the atom up without creating it, so None means the property cannot exist.
    const Atom name = XInternAtom(display, "_ICC_PROFILE", True);
    if (name == None)
        return icc;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units whatever the format.
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), name, 0, kMaxProfileBytes / 4, False,
                                          XA_CARDINAL, &type, &format, &items, &after, &data);
    // Format 8 makes items a byte count; a nonzero after means the property exceeds the limit, and
    // a truncated profile is dropped.
    if (status == Success && type == XA_CARDINAL && format == 8 && after == 0 && data)
        icc.assign(data, data + items);
    // Xlib may allocate data even for a rejected property.
    if (data)
        XFree(data);
    return icc;
}

} // namespace

std::vector<std::uint8_t> ReadScreenProfile()
{
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    // This connection belongs to Qt and must stay open.
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        if (Display* display = x11->display())
            return ReadRootProfile(display);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    std::vector<std::uint8_t> icc = ReadRootProfile(display);
    XCloseDisplay(display);
    return icc;
}

} // namespace fw

#include "helpers/X11Atoms.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace x11test
{
namespace
{
    Display* keeperDisplay()
    {
        static Display* keeper = XOpenDisplay (nullptr);
        return keeper;
    }

    bool findShowing (Display* display, Window window, const char* name)
    {
        // The title may be stored as UTF-8 rather than Latin-1 text: compare its bytes.
        XTextProperty title {};
        if (XGetWMName (display, window, &title) != 0 && title.value != nullptr)
        {
            const bool match = title.nitems == std::strlen (name) && std::memcmp (title.value, name, title.nitems) == 0;
            XFree (title.value);
            XWindowAttributes attributes {};
            if (match && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
                return true;
        }

        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;

        bool found = false;
        for (unsigned int i = 0; i < count && ! found; ++i)
            found = findShowing (display, children[i], name);
        if (children != nullptr)
            XFree (children);
        return found;
    }
} // namespace

bool isWindowShowing (const char* name)
{
    auto* display = keeperDisplay();
    if (display == nullptr)
        return false;
    XSync (display, False);
    return findShowing (display, DefaultRootWindow (display), name);
}

void internWindowManagerAtoms()
{
    auto* keeper = keeperDisplay();
    if (keeper == nullptr)
        return;

    const char* const names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_MOTIF_WM_HINTS", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_ALLOWED_ACTIONS" };
    for (const auto* name : names)
        XInternAtom (keeper, name, False);
    XSync (keeper, False);
}
} // namespace x11test

#include "helpers/X11Atoms.h"

#include <X11/Xlib.h>

namespace x11test
{
void internWindowManagerAtoms()
{
    static Display* keeper = XOpenDisplay (nullptr);
    if (keeper == nullptr)
        return;

    const char* const names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_MOTIF_WM_HINTS", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_ALLOWED_ACTIONS" };
    for (const auto* name : names)
        XInternAtom (keeper, name, False);
    XSync (keeper, False);
}
} // namespace x11test

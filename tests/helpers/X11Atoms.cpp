/*
 * Asks the X server directly which windows are on screen and creates atoms on it, over one
 * connection that the functions here share. The two queries sync first, then walk the window tree
 * downwards with a test of their own and stop at the first match. Without a display they answer
 * false.
 */
#include "helpers/X11Atoms.h"

#include "ui/WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace x11test
{
namespace
{
    Display* keeperDisplay()
    {
        // Never closed, because a server may reset and forget its atoms when its last client
        // leaves. A failed open is kept too, so a display started later goes unnoticed.
        static Display* keeper = XOpenDisplay (nullptr);
        return keeper;
    }

    /** Whether matches (display, window) holds for any window below window, at any depth. */
    template <typename Matches>
    bool anyBelow (Display* display, Window window, const Matches& matches)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return false;

        // Depth first, without testing the starting window itself; a match ends the loop rather
        // than returning, so the child list is still freed.
        bool found = false;
        for (unsigned int i = 0; i < count && ! found; ++i)
            found = matches (display, children[i]) || anyBelow (display, children[i], matches);
        if (children != nullptr)
            XFree (children);
        return found;
    }

    bool isViewable (Display* display, Window window, XWindowAttributes& attributes)
    {
        // IsViewable also needs every ancestor mapped: a mapped child of a hidden window does not
        // count.
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }
} // namespace

bool isWindowShowing (const char* name)
{
    auto* display = keeperDisplay();
    if (display == nullptr)
        return false;
    XSync (display, False);
    return anyBelow (display, DefaultRootWindow (display), [name] (Display* d, Window window) {
        // The title may be stored as UTF-8 rather than Latin-1 text: compare its bytes.
        XTextProperty title {};
        if (XGetWMName (d, window, &title) == 0 || title.value == nullptr)
            return false;
        const bool match = title.nitems == std::strlen (name) && std::memcmp (title.value, name, title.nitems) == 0;
        XFree (title.value);
        XWindowAttributes attributes {};
        return match && isViewable (d, window, attributes);
    });
}

bool isShowingInside (unsigned long window, int width, int height)
{
    auto* display = keeperDisplay();
    if (display == nullptr)
        return false;
    XSync (display, False);
    return anyBelow (display, window, [width, height] (Display* d, Window child) {
        XWindowAttributes attributes {};
        return isViewable (d, child, attributes) && attributes.width == width && attributes.height == height;
    });
}

void internWindowManagerAtoms()
{
    auto* keeper = keeperDisplay();
    if (keeper == nullptr)
        return;

    // False creates an atom that is absent; True would only look the name up.
    for (const auto* name : WindowManagerAtoms::names)
        XInternAtom (keeper, name, False);
    XSync (keeper, False);
}
} // namespace x11test

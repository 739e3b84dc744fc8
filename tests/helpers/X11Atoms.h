#pragma once

namespace x11test
{
/** A bare X server (Xvfb without a window manager) has never heard of the window-manager atoms
    the framework looks up without creating them, and a window then fails with BadAtom. The
    plug-in creates them before its editor opens; a test's own windows (a host's, a component's
    shown without the editor) need this. It creates the plug-in's list of them on a connection
    that stays open for the life of the process, so the server keeps them. Call before the
    framework opens its display; does nothing without a display. */
void internWindowManagerAtoms();

/** Whether a window titled name is mapped on the display (searched through the whole tree). */
bool isWindowShowing (const char* name);

/** Whether a mapped window of the given size lies anywhere below the X window window. */
bool isShowingInside (unsigned long window, int width, int height);
} // namespace x11test

#pragma once

namespace x11test
{
/** A bare X server (Xvfb without a window manager) has never heard of the window-manager atoms
    the framework looks up without creating them, and a window then fails with BadAtom. This
    creates them on a connection that stays open for the life of the process, so the server
    keeps them. Call before the framework opens its display; does nothing without a display. */
void internWindowManagerAtoms();

/** Whether a window titled name is mapped on the display (searched through the whole tree). */
bool isWindowShowing (const char* name);
} // namespace x11test

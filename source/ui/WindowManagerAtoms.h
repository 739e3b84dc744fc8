#pragma once

/** JUCE 7's X11 window system looks these atoms up when it opens its display, without creating
    them (XInternAtom's only_if_exists), keeps the answers for as long as the display stays open,
    and then uses them unchecked: every window gets a WM_PROTOCOLS property, and asking whether a
    window is minimised reads WM_STATE. On an X server where no window manager has ever run they
    do not exist yet, the lookups answer None, and the first window fails with BadAtom, which
    Xlib's default error handler answers by ending the whole process (the host, for a plug-in).

    The list is the framework's cached set (XWindowSystemUtilities::Atoms); the atoms it looks up
    at each use are checked against None there and need nothing. Plain text, so a test can use
    the same list on a connection of its own. */
namespace WindowManagerAtoms
{
inline constexpr const char* names[] = {
    "WM_PROTOCOLS",
    "WM_TAKE_FOCUS",
    "WM_DELETE_WINDOW",
    "_NET_WM_PING",
    "WM_CHANGE_STATE",
    "WM_STATE",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_STATE",
    "_NET_WM_STATE_HIDDEN",
};

/** Creates the atoms on the display the framework will open ($DISPLAY, or ":0.0" without one),
    on a connection of our own that stays open until release(): an X server that loses its last
    client resets and forgets every atom, so the atoms must not be left alone on the server before
    the framework's own connection is open. The plug-in formats call this while their module
    loads: their framework code starts its window system (on its message thread) before any code
    of ours runs. Does nothing off Linux, without a display, or when it holds a connection already. */
void createAndHold();

/** Closes the connection createAndHold() opened, if it is open. */
void release();

/** Starts this module's window system with the atoms in place, for the first window of this
    module (the editor); call on the message thread just before it opens. When the window system
    runs already (in a plug-in format it starts while the module loads), it read its atoms then,
    after createAndHold(); otherwise this creates them now and starts it while the connection
    still holds the server. Either way the framework's connection is open afterwards, and ours is
    released. Does nothing off Linux or without a display. */
void prepareWindowSystem();
} // namespace WindowManagerAtoms

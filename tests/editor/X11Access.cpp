/*
 * Adds or removes one entry in the X server's access list over a short-lived connection of its
 * own. The outcome comes back through an error handler installed just for the request.
 */
#include "X11Access.h"

#include <X11/Xlib.h>

#include <cstring>
#include <string>

namespace x11test
{
namespace
{
    int lastError = 0;

    int recordError (Display*, XErrorEvent* event)
    {
        lastError = event->error_code;
        return 0;
    }
} // namespace

bool allowLocalUser (const char* userName, bool allow)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    std::string type ("localuser"), value (userName);
    XServerInterpretedAddress address {};
    address.type = type.data();
    address.typelength = static_cast<int> (type.size());
    address.value = value.data();
    address.valuelength = static_cast<int> (value.size());

    // The host entry only points at address, which points into the two strings, so all of them
    // must outlive the request.
    XHostAddress host {};
    host.family = FamilyServerInterpreted;
    host.length = sizeof (address);
    host.address = reinterpret_cast<char*> (&address);

    lastError = 0;
    auto* previous = XSetErrorHandler (recordError);
    if (allow)
        XAddHost (display, &host);
    else
        XRemoveHost (display, &host);
    // Xlib buffers requests and reports errors later. This round trip makes a refusal reach
    // recordError before the previous handler returns and lastError is read.
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return lastError == 0;
}
} // namespace x11test

#pragma once

namespace x11test
{
/** Lets the processes of a local user connect to this display (server-interpreted "localuser"
    access), or takes that away again; false when there is no display or the server refused. */
bool allowLocalUser (const char* userName, bool allow);
} // namespace x11test

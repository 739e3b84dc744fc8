// Built into the plug-in formats and the standalone app only (not the shared code the tools and
// tests link): creates the window-manager atoms while the module loads, before the framework's
// code in it opens its display. See WindowManagerAtoms.h.

#include "ui/WindowManagerAtoms.h"

namespace
{
[[maybe_unused]] const bool atomsCreated = (WindowManagerAtoms::createAndHold(), true);
} // namespace

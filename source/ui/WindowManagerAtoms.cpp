// The framework's X11 declarations (its window system and Xlib's types) come only with this switch,
// which is why this file is built without the shared precompiled header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/WindowManagerAtoms.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace WindowManagerAtoms
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** A connection to the display with the atoms created on it. libX11 is loaded at run time like
        the framework does (juce_linux_X11_Symbols.h), through a handle of our own that lives as
        long as the connection, whatever becomes of the framework's. */
    class HeldConnection
    {
    public:
        HeldConnection()
        {
            if (openDisplay == nullptr || internAtom == nullptr || sync == nullptr || closeDisplay == nullptr)
                return;

            // The display the framework opens (XWindowSystem::initialiseXDisplay).
            const char* name = std::getenv ("DISPLAY");
            display = openDisplay (name != nullptr && *name != '\0' ? name : ":0.0");
            if (display == nullptr)
                return;

            for (const auto* atomName : names)
                internAtom (display, atomName, False);
            sync (display, False);
        }

        ~HeldConnection()
        {
            if (display != nullptr)
                closeDisplay (display);
        }

        bool isOpen() const noexcept { return display != nullptr; }

    private:
        juce::DynamicLibrary x11 { "libX11.so.6" };
        const decltype (&XOpenDisplay) openDisplay = reinterpret_cast<decltype (&XOpenDisplay)> (x11.getFunction ("XOpenDisplay"));
        const decltype (&XInternAtom) internAtom = reinterpret_cast<decltype (&XInternAtom)> (x11.getFunction ("XInternAtom"));
        const decltype (&XSync) sync = reinterpret_cast<decltype (&XSync)> (x11.getFunction ("XSync"));
        const decltype (&XCloseDisplay) closeDisplay = reinterpret_cast<decltype (&XCloseDisplay)> (x11.getFunction ("XCloseDisplay"));
        ::Display* display = nullptr;

        JUCE_DECLARE_NON_COPYABLE (HeldConnection)
    };

    // Created while a plug-in's module loads and released on the message thread.
    std::mutex heldLock;
    std::unique_ptr<HeldConnection> held;
} // namespace
#endif

void createAndHold()
{
#if JUCE_LINUX || JUCE_BSD
    const std::lock_guard<std::mutex> lock (heldLock);
    if (held == nullptr)
        held = std::make_unique<HeldConnection>();
    if (! held->isOpen())
        held.reset();
#endif
}

void release()
{
#if JUCE_LINUX || JUCE_BSD
    const std::lock_guard<std::mutex> lock (heldLock);
    held.reset();
#endif
}

void prepareWindowSystem()
{
#if JUCE_LINUX || JUCE_BSD
    if (juce::XWindowSystem::getInstanceWithoutCreating() == nullptr)
    {
        createAndHold();
        juce::XWindowSystem::getInstance();
    }
    release();
#endif
}
} // namespace WindowManagerAtoms

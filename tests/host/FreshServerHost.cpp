// A host that opens the plug-in's editor and nothing else: what the fresh-server test starts on an
// X server no other client has used. It loads the plug-in before it connects to the display at
// all, so the plug-in's framework starts its window system on a server without the
// window-manager atoms; only then does the host create them for its own window, as a host's
// toolkit does, on a connection it keeps. The plug-in's window is then the one that needs what
// the plug-in did while it loaded. Usage: kelvo-fresh-server-host VST3|LV2, with DISPLAY and
// HOME set by the caller. Exit code 0 when the editor opened inside the host's window and closed.

#include <juce_audio_processors/juce_audio_processors.h>

#include "helpers/X11Atoms.h"
#include "host/HostLoading.h"

#include <cstdio>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

int fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "kelvo-fresh-server-host: %s %s\n", what, detail.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return fail ("usage: kelvo-fresh-server-host VST3|LV2");

    const juce::ScopedJuceInitialiser_GUI juceInit;
    auto loaded = kelvo::test::loadPluginUnderTest (argv[1], 48000.0, 512);
    if (loaded.instance == nullptr)
        return fail ("the plug-in did not load:", loaded.error);

    x11test::internWindowManagerAtoms();

    std::unique_ptr<juce::AudioProcessorEditor> editor (loaded.instance->createEditorIfNeeded());
    if (editor == nullptr)
        return fail ("the plug-in gave no editor");
    editor->setVisible (true);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    pump (500);

    auto* peer = editor->getPeer();
    if (peer == nullptr || ! x11test::isShowingInside (reinterpret_cast<unsigned long> (peer->getNativeHandle()), editor->getWidth(), editor->getHeight()))
        return fail ("the plug-in's window is not showing inside the host's");

    editor.reset();
    pump (200);
    loaded.instance.reset();
    return 0;
}

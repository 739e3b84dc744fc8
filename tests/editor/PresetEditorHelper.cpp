// Drives the editor's save command in a process of its own, so that the permission tests can run
// it as an ordinary user while the tests themselves run as root.
//
//   kelvo-editor-helper save NAME
//
// Opens a processor and its editor in a window, sets the ceiling to -7.5 dB, opens the save
// dialog, types NAME, clicks SAVE (and OVERWRITE when asked), then prints every dialog it saw as
// "dialog TITLE|MESSAGE" followed by "key KEY", "label LABEL", "ceiling DB" and "dirty 0|1".

#include "PresetDialogDriver.h"

#include "helpers/X11Atoms.h"
#include "processor/Parameters.h"

#include <iostream>

int main (int argc, char* argv[])
{
    x11test::internWindowManagerAtoms();
    const juce::ScopedJuceInitialiser_GUI juceInit;

    if (argc != 3 || juce::String (argv[1]) != "save")
    {
        std::cerr << "usage: kelvo-editor-helper save NAME\n";
        return 64;
    }

    namespace ids = kelvo::params::ids;
    const auto name = juce::String::fromUTF8 (argv[2]);
    int result = 0;
    {
        edtest::Window window;
        auto& editor = window.open();
        if (editor.getPeer() == nullptr)
        {
            std::cerr << "no window: cannot reach the display\n";
            return 69;
        }

        // After the start-up load's mute, so that the change counts.
        edtest::pumpUntil ([&window] { return ! window.processor->isDirtyTrackingMuted(); });
        window.setParameter (ids::clampCeilDb, -7.5f);
        edtest::pump (50);

        editor.showSavePresetDialog();
        edtest::pump (20);
        if (! edtest::typeIntoPrompt (window, name) || ! edtest::clickDialogButton (window, "SAVE"))
        {
            std::cerr << "the name prompt did not take the name\n";
            result = 70;
        }

        for (int i = 0; i < 4 && editor.getOpenDialogCount() > 0; ++i)
        {
            std::cout << "dialog " << edtest::topDialogText (editor) << "\n";
            if (! edtest::clickDialogButton (window, "OVERWRITE"))
                edtest::clickDialogButton (window, "OK");
        }

        edtest::pump (50);
        auto& processor = *window.processor;
        const auto slot = processor.activeSlotIndex.load();
        std::cout << "key " << processor.getSlotPresetKey (slot) << "\n"
                  << "label " << editor.controls().presetDisplay.getButtonText() << "\n"
                  << "ceiling " << window.parameter (ids::clampCeilDb) << "\n"
                  << "dirty " << (processor.isSlotDirty (slot) ? 1 : 0) << "\n";
    }
    edtest::pump (5);
    return result;
}

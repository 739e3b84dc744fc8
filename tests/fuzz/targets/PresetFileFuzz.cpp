// A preset file as the store loads it: the input is written to a file in a temporary folder and
// loaded through the store's file path, and as a user preset through the load command's key.
//
// Must hold: both ways give the same result; anything but a loaded preset leaves every parameter
// and both slots as they were; a loaded one leaves finite values within range, and saving it as
// a preset and loading that file into another instance gives the same values.

#include "FuzzSupport.h"

namespace
{
using namespace kelvo::fuzz;

struct Instances
{
    std::unique_ptr<KelvoAudioProcessor> subject = makeProcessor();
    std::unique_ptr<KelvoAudioProcessor> reloaded = makeProcessor();
    ScratchFolder scratch { "preset-fuzz" };
    juce::MemoryBlock startState;
};

Instances& instances()
{
    static Instances shared;
    return shared;
}

void restart (KelvoAudioProcessor& processor)
{
    restoreState (processor, instances().startState);
}

juce::String describe (PresetLoadResult result)
{
    switch (result)
    {
        case PresetLoadResult::loaded:
            return "loaded";
        case PresetLoadResult::notFound:
            return "not found";
        case PresetLoadResult::tooLarge:
            return "too large";
        case PresetLoadResult::malformed:
            return "malformed";
    }
    return "?";
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    auto& shared = instances();
    auto& state = shared.subject->getValueTreeState();
    state.getParameter (kelvo::params::ids::outGainDb)->setValueNotifyingHost (0.3f);
    state.getParameter (kelvo::params::ids::inputHpf)->setValueNotifyingHost (0.5f);
    state.getParameter (kelvo::params::ids::warm)->setValueNotifyingHost (1.0f);
    shared.subject->getStateInformation (shared.startState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& shared = instances();
    auto& subject = *shared.subject;
    auto& store = subject.getPresetStore();

    const auto input = shared.scratch.get().getChildFile ("Input.tav");
    KELVO_FUZZ_CHECK (input.replaceWithData (data, size), "cannot write the input file");

    restart (subject);
    const auto before = takePicture (subject);
    const auto result = store.loadPresetFile (input);
    checkSane (subject, "after loading the file");
    const auto afterFile = takePicture (subject);
    if (result != PresetLoadResult::loaded)
    {
        KELVO_FUZZ_CHECK (afterFile == before, describe (result) + " file changed the state: " + afterFile.describeDifference (before));
    }
    else
    {
        // Saved as a preset, the state loads back the same in another instance.
        const auto saved = shared.scratch.get().getChildFile ("Saved.tav");
        KELVO_FUZZ_CHECK (store.writePresetFile (saved).wasOk(), "a loaded preset cannot be saved");
        auto& reloaded = *shared.reloaded;
        restart (reloaded);
        const auto reloadResult = reloaded.getPresetStore().loadPresetFile (saved);
        KELVO_FUZZ_CHECK (reloadResult == PresetLoadResult::loaded, "the re-saved preset is " + describe (reloadResult));
        const auto again = takePicture (reloaded);
        KELVO_FUZZ_CHECK (again.values == afterFile.values, "the re-saved preset loads differently: " + again.describeDifference (afterFile));
    }

    // The load command, by key, from the user folder.
    const auto userFile = store.userFolder().getChildFile ("Fuzz Input.tav");
    KELVO_FUZZ_CHECK (userFile.replaceWithData (data, size), "cannot write the user preset");
    restart (subject);
    const auto byKey = subject.loadPresetByKey ("User/Fuzz Input");
    checkSane (subject, "after loading by key");
    KELVO_FUZZ_CHECK (byKey == result, "by key: " + describe (byKey) + ", by file: " + describe (result));
    if (byKey != PresetLoadResult::loaded)
    {
        const auto after = takePicture (subject);
        KELVO_FUZZ_CHECK (after == before, describe (byKey) + " preset key changed the state: " + after.describeDifference (before));
    }
    else
    {
        KELVO_FUZZ_CHECK (subject.getSlotPresetKey (0) == "User/Fuzz Input", "the load command did not record the preset");
        KELVO_FUZZ_CHECK (! subject.isSlotDirty (0), "a freshly loaded preset is dirty");
    }
    return 0;
}

// The session state a host hands back: setStateInformation with the binary form (a KelvoState
// document or a bare parameter tree behind the header); plain XML text is wrapped in the header.
//
// Must hold: a refused document leaves every parameter and both slots as they were; whatever is
// accepted leaves finite values within range, re-saves, and a second instance restoring that
// save ends up with the same values, slots and flags; from then on save and restore change
// nothing at all.

#include "FuzzSupport.h"

#include "state/StateFormat.h"
#include "state/XmlSafety.h"

namespace
{
using namespace kelvo::fuzz;

struct Instances
{
    std::unique_ptr<KelvoAudioProcessor> subject = makeProcessor();
    std::unique_ptr<KelvoAudioProcessor> reloaded = makeProcessor();
    juce::MemoryBlock startState;
};

Instances& instances()
{
    static Instances shared;
    return shared;
}

/** True when the restore reads the document at all: a well-formed blob of one of our two roots. */
bool isKnownDocument (const juce::MemoryBlock& blob)
{
    const auto xml = kelvo::state::parseXmlBlob (blob.getData(), blob.getSize());
    return xml != nullptr && (xml->hasTagName (kelvo::state::format::sessionTag) || xml->hasTagName (kelvo::state::format::paramsTag));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    auto& shared = instances();
    // A state off the defaults, so a restore that silently resets shows.
    auto& state = shared.subject->getValueTreeState();
    state.getParameter (kelvo::params::ids::inGainDb)->setValueNotifyingHost (0.75f);
    state.getParameter (kelvo::params::ids::tube)->setValueNotifyingHost (1.0f);
    shared.subject->switchToB();
    state.getParameter (kelvo::params::ids::releaseMs)->setValueNotifyingHost (0.2f);
    shared.subject->getStateInformation (shared.startState);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& shared = instances();
    auto& subject = *shared.subject;
    subject.setStateInformation (shared.startState.getData(), static_cast<int> (shared.startState.getSize()));
    const auto before = takePicture (subject);

    const auto blob = asBinaryXmlBlob (data, size);
    subject.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    checkSane (subject, "after the restore");
    const auto after = takePicture (subject);

    if (! isKnownDocument (blob))
    {
        KELVO_FUZZ_CHECK (after == before, "a refused document changed the state: " + after.describeDifference (before));
        return 0;
    }

    // Accepted (perhaps in part, with the documented fallbacks): the state survives a save and a
    // restore into another instance unchanged.
    juce::MemoryBlock saved;
    subject.getStateInformation (saved);
    KELVO_FUZZ_CHECK (takePicture (subject) == after, "saving changed the state");

    auto& reloaded = *shared.reloaded;
    reloaded.setStateInformation (shared.startState.getData(), static_cast<int> (shared.startState.getSize()));
    reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    checkSane (reloaded, "after restoring the re-saved state");
    const auto again = takePicture (reloaded);
    KELVO_FUZZ_CHECK (again.sameMeaning (after), "the re-saved state restores differently: " + again.describeDifference (after, false));

    // From there on the state is in its own spelling: saved again, it comes back byte for byte.
    juce::MemoryBlock savedAgain;
    reloaded.getStateInformation (savedAgain);
    subject.setStateInformation (savedAgain.getData(), static_cast<int> (savedAgain.getSize()));
    const auto third = takePicture (subject);
    KELVO_FUZZ_CHECK (third == again, "a state in its own spelling restores differently: " + third.describeDifference (again));
    return 0;
}

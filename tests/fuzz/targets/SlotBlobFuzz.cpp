// A slot blob as the A/B state clipboard and the session restore decode it: the input is the blob
// (plain XML text is wrapped in the binary header), pasted into each slot from the clipboard and
// carried as a slot's STATE_A text inside a session document.
//
// Must hold: the clipboard offers to paste exactly the blobs that decode to a parameter tree; a
// refused paste changes nothing; an accepted one leaves finite values within range and a
// readable slot; a session carrying the blob sets the live parameters as pasting it into the
// active slot does, and survives a save and restore into another instance unchanged.

#include "FuzzSupport.h"

#include "state/SlotClipboard.h"
#include "state/StateFormat.h"

namespace
{
using namespace kelvo::fuzz;
namespace format = kelvo::state::format;

struct Instances
{
    std::unique_ptr<KelvoAudioProcessor> subject = makeProcessor();
    std::unique_ptr<KelvoAudioProcessor> reloaded = makeProcessor();
    juce::MemoryBlock startState;
    juce::MemoryBlock startSlotB;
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

juce::MemoryBlock sessionCarrying (const juce::MemoryBlock& slotA, const juce::MemoryBlock& slotB)
{
    juce::XmlElement root (format::sessionTag);
    root.setAttribute (format::isStateAAttribute, 1);
    root.setAttribute (format::presetAAttribute, "User/Pasted");
    root.createNewChildElement (format::stateATag)->addTextElement (slotA.toBase64Encoding());
    root.createNewChildElement (format::stateBTag)->addTextElement (slotB.toBase64Encoding());
    juce::MemoryBlock session;
    juce::AudioProcessor::copyXmlToBinary (root, session);
    return session;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    auto& shared = instances();
    auto& state = shared.subject->getValueTreeState();
    state.getParameter (kelvo::params::ids::clampCeilDb)->setValueNotifyingHost (0.4f);
    state.getParameter (kelvo::params::ids::grit)->setValueNotifyingHost (1.0f);
    shared.subject->getStateInformation (shared.startState);
    shared.subject->readSlotSnapshot (1, shared.startSlotB);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& shared = instances();
    auto& subject = *shared.subject;

    kelvo::state::SlotClipboardEntry entry;
    entry.slotData = asBinaryXmlBlob (data, size);
    entry.presetKey = "User/Pasted";
    entry.wasDirty = true;
    entry.hadBaseline = true;
    entry.baseline.assign (kelvo::state::numTracked, 0.5f);

    const auto decodes = kelvo::state::decodeSlotBlob (entry.slotData, juce::Identifier (format::paramsTag)).isValid();
    auto& clipboard = kelvo::state::SlotClipboard::instance();
    clipboard.store (entry);
    KELVO_FUZZ_CHECK (clipboard.canPaste() == decodes, "the clipboard's paste check disagrees with the decoder");

    std::vector<float> valuesPastedIntoActive;
    for (int slot = 0; slot < 2; ++slot)
    {
        restart (subject);
        const auto before = takePicture (subject);
        const auto pasted = subject.pasteSlotState (slot, clipboard.copy());
        KELVO_FUZZ_CHECK (pasted == decodes, "paste result " + juce::String ((int) pasted) + " for a blob that decodes: " + juce::String ((int) decodes));
        if (! pasted)
        {
            const auto after = takePicture (subject);
            KELVO_FUZZ_CHECK (after == before, "a refused paste changed the state: " + after.describeDifference (before));
            continue;
        }

        checkSane (subject, "after a paste");
        juce::MemoryBlock readBack;
        KELVO_FUZZ_CHECK (subject.readSlotSnapshot (slot, readBack), "a pasted slot cannot be read back");
        KELVO_FUZZ_CHECK (subject.getSlotPresetKey (slot) == entry.presetKey, "a pasted slot lost its preset key");
        if (slot == 0)
            valuesPastedIntoActive = takePicture (subject).values;
        else
            KELVO_FUZZ_CHECK (takePicture (subject).values == before.values, "pasting into the inactive slot changed the live parameters");
    }

    // The same blob as the active slot of a saved session.
    restart (subject);
    const auto session = sessionCarrying (entry.slotData, shared.startSlotB);
    subject.setStateInformation (session.getData(), static_cast<int> (session.getSize()));
    checkSane (subject, "after restoring a session carrying the blob");
    const auto restored = takePicture (subject);
    if (decodes)
        KELVO_FUZZ_CHECK (restored.values == valuesPastedIntoActive, "the session restore and the paste set different values");

    juce::MemoryBlock saved;
    subject.getStateInformation (saved);
    auto& reloaded = *shared.reloaded;
    restart (reloaded);
    reloaded.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    const auto again = takePicture (reloaded);
    KELVO_FUZZ_CHECK (again.sameMeaning (restored), "the re-saved session restores differently: " + again.describeDifference (restored, false));
    return 0;
}

// The A/B state menu: its content, and its actions: copy to the other slot, copy and paste through
// the process-wide clipboard, and reset.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "state/SlotClipboard.h"
#include "state/SlotState.h"
#include "ui/StateMenu.h"

// Each action captures the slot given here and passes it to its member function. Whether paste is
// offered is read once, while the menu is built, so a later copy does not change the value this
// menu was given.
std::unique_ptr<juce::Component> KelvoAudioProcessorEditor::createStateMenuContent (int slot)
{
    slot = juce::jlimit (0, 1, slot);
    // A callback that runs after the editor is gone finds a null pointer here and does nothing.
    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    const auto action = [safeThis, slot] (void (KelvoAudioProcessorEditor::*member) (int)) {
        return [safeThis, slot, member] {
            if (safeThis != nullptr)
                (safeThis.getComponent()->*member) (slot);
        };
    };

    TavStateMenu::Actions actions;
    actions.copyToOther = action (&KelvoAudioProcessorEditor::copySlotToOther);
    actions.copy = action (&KelvoAudioProcessorEditor::copyStateToClipboard);
    actions.paste = action (&KelvoAudioProcessorEditor::pasteStateFromClipboard);
    actions.reset = action (&KelvoAudioProcessorEditor::resetSlot);
    actions.close = [safeThis] {
        if (safeThis != nullptr)
            safeThis->closeStateMenu();
    };

    return std::make_unique<TavStateMenu> (slot == 0 ? "Copy A to B" : "Copy B to A",
                                           kelvo::state::SlotClipboard::instance().canPaste(),
                                           std::move (actions));
}

void KelvoAudioProcessorEditor::copySlotToOther (int slot)
{
    if (destroying)
        return;

    slot = juce::jlimit (0, 1, slot);
    // 1 - slot turns 0 into 1 and 1 into 0, which holds only because slot was limited to 0..1
    // first. It is the target slot that flashes.
    if (! processor.copySlot (slot, 1 - slot))
        return;

    refreshPresetLabel();
    repaint();
    flashSlotButton (1 - slot);
}

void KelvoAudioProcessorEditor::copyStateToClipboard (int slot)
{
    if (destroying)
        return;

    // Snapshot, key, dirty flag and baseline are read together under the slot model's lock, so a
    // change in between cannot pair one slot's sound with another moment's key or baseline.
    slot = juce::jlimit (0, 1, slot);
    kelvo::state::SlotClipboardEntry entry;
    if (! processor.copySlotState (slot, entry))
        return;

    // Stored only after the entry was filled, so a failed copy leaves the earlier clipboard
    // contents in place.
    kelvo::state::SlotClipboard::instance().store (entry);
    flashSlotButton (slot);
}

void KelvoAudioProcessorEditor::pasteStateFromClipboard (int slot)
{
    if (destroying)
        return;

    slot = juce::jlimit (0, 1, slot);
    // One local copy is both checked and pasted, so a store into the clipboard in between cannot
    // swap in an unchecked entry.
    const auto entry = kelvo::state::SlotClipboard::instance().copy();
    const auto liveType = processor.getValueTreeState().state.getType();
    // An empty blob, or one that does not decode to a valid state against the live type, is
    // dropped before the slot is touched, and nothing flashes.
    if (entry.slotData.isEmpty() || ! kelvo::state::decodeSlotBlob (entry.slotData, liveType).isValid())
        return;

    if (! processor.pasteSlotState (slot, entry))
        return;

    refreshPresetLabel();
    repaint();
    flashSlotButton (slot);
}

void KelvoAudioProcessorEditor::resetSlot (int slot)
{
    if (destroying)
        return;

    slot = juce::jlimit (0, 1, slot);
    if (! processor.resetSlotToDefaults (slot))
        return;

    refreshPresetLabel();
    repaint();
    flashSlotButton (slot);
}

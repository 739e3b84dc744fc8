// The A/B state menu's actions: copy to the other slot, copy and paste through the process-wide
// clipboard, and reset.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

void KelvoAudioProcessorEditor::copySlotToOther (int) {}

void KelvoAudioProcessorEditor::copyStateToClipboard (int) {}

void KelvoAudioProcessorEditor::pasteStateFromClipboard (int) {}

void KelvoAudioProcessorEditor::resetSlot (int) {}

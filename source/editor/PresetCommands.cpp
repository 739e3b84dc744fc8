// The header's preset commands: loading by key, stepping, saving and deleting.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "state/PresetKeys.h"
#include "state/PresetStore.h"
#include "state/SlotState.h"

std::vector<juce::String> KelvoAudioProcessorEditor::presetBrowseOrder()
{
    if (! presetListLoaded)
        refreshPresetList();

    std::vector<juce::String> keys;
    keys.reserve (presetList.size());
    for (const auto& entry : presetList)
        keys.push_back (entry.key);

    return kelvo::state::presetBrowseOrder (keys);
}

void KelvoAudioProcessorEditor::loadPreset (const juce::String& key)
{
    if (destroying.load())
        return;

    processor.loadPresetByKey (key);
    refreshPresetLabel();
}

void KelvoAudioProcessorEditor::stepPreset (int) {}

void KelvoAudioProcessorEditor::showSavePresetDialog() {}

void KelvoAudioProcessorEditor::savePresetNamed (const juce::String&) {}

void KelvoAudioProcessorEditor::deleteCurrentPreset() {}

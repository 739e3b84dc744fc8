#pragma once

#include "ui/PresetCallout.h"

#include <vector>

namespace kelvo::editor
{
/** The preset browser's rows for a list of keys: a header and the presets of "Factory" and of every
    other folder but "User"; the "User" header (always, even when the folder is empty) with its
    presets and the keys without a folder; then a separator, "Save Preset" and "Delete Current
    Preset". Keys without a folder that carry a factory preset's name are left out. The row whose
    key equals currentKey gets the tick.
*/
std::vector<TavDialog::PresetRow> makePresetBrowserRows (const std::vector<juce::String>& keys, const juce::String& currentKey);
} // namespace kelvo::editor

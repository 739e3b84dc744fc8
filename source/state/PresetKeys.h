#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace kelvo::state
{
/** A preset key split at its slashes: "Factory/Smash N Grab" gives "Factory" and "Smash N Grab". */
struct PresetKeyParts
{
    juce::String folder, name;
};

/** The folder is the text before the first '/', the name the text after the last one; a key with
    no '/', a leading or trailing one, or an empty part does not split. */
std::optional<PresetKeyParts> splitPresetKey (const juce::String& key);

/** What the header and the browser show for a key: its name part, or the whole key when it does
    not split. */
juce::String presetDisplayName (const juce::String& key);

/** The order preset names are sorted in everywhere: natural (digit runs by value) and ignoring case. */
int comparePresetNames (const juce::String& a, const juce::String& b);

/** Keys grouped the way the browser lists them. */
struct PresetGroup
{
    juce::String folder;
    std::vector<juce::String> keys;
};

struct PresetGrouping
{
    /** "Factory" first (with "Factory/Default" at its top), then the other folders in plain string
        order, "User" last; only folders that hold a key. Keys within a folder by display name. */
    std::vector<PresetGroup> groups;
    /** Keys without a folder, in name order. */
    std::vector<juce::String> loose;
};

PresetGrouping groupPresetKeys (const std::vector<juce::String>& keys);

/** The order "<" and ">" step through: the groups one after another, then the loose keys; the
    single key "Factory/Default" when there is nothing at all. */
std::vector<juce::String> presetBrowseOrder (const std::vector<juce::String>& keys);
} // namespace kelvo::state

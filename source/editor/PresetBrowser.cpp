// The preset browser: its rows from the editor's preset list, and the call-out content the editor
// opens under the preset display.

#include "editor/PresetBrowser.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "state/PresetKeys.h"
#include "state/PresetStore.h"
#include "state/SlotState.h"

#include <algorithm>

namespace kelvo::editor
{
namespace
{
    // Turns the editor's cached preset list into browser rows and wraps them in call-out content
    // whose callbacks lead back into the editor. The row builder works from its two arguments
    // alone, and the order in which it pushes rows is the order of the list. The content builder
    // takes presetList as it stands and does not fill it, so the list has to be loaded beforehand.
    // Its callbacks run later, on a user's action, and reach the editor through a safe pointer.
    const juce::String factoryFolder { "Factory" };
    const juce::String userFolder { "User" };
} // namespace

std::vector<TavDialog::PresetRow> makePresetBrowserRows (const std::vector<juce::String>& keys, const juce::String& currentKey)
{
    using Row = TavDialog::PresetRow;

    const auto grouping = kelvo::state::groupPresetKeys (keys);
    std::vector<Row> rows;

    const auto addHeader = [&rows] (const juce::String& folder) {
        rows.push_back ({ Row::folderHeader, folder, folder.toUpperCase(), folder, false, false });
    };
    // The tick compares whole keys, folder included, so presets of the same name in two folders
    // are not both ticked.
    const auto addPreset = [&rows, &currentKey] (const juce::String& key, const juce::String& folder) {
        rows.push_back ({ Row::preset, key, kelvo::state::presetDisplayName (key), folder, key == currentKey, PresetStore::isFactoryKey (key) });
    };

    // Filled while the "Factory" group is walked and read in the pass over the loose keys, which
    // therefore has to come after the groups. The match there is case-sensitive.
    juce::StringArray factoryNames;
    const std::vector<juce::String>* userKeys = nullptr;

    for (const auto& group : grouping.groups)
    {
        if (group.folder == userFolder)
        {
            // Remembered for later, so that "User" follows the other folders wherever the grouping
            // put it. The pointer leads into grouping, which must stay alive and unchanged until
            // the rows are built.
            userKeys = &group.keys;
            continue;
        }

        addHeader (group.folder);
        for (const auto& key : group.keys)
        {
            addPreset (key, group.folder);
            if (group.folder == factoryFolder)
                factoryNames.add (kelvo::state::presetDisplayName (key));
        }
    }

    addHeader (userFolder);
    if (userKeys != nullptr)
        for (const auto& key : *userKeys)
            addPreset (key, userFolder);

    // A stray file in the root named like a factory preset would show as its double: it is left
    // out. The other loose keys sit under "User", as saved presets once did.
    for (const auto& key : grouping.loose)
        if (! factoryNames.contains (key))
            addPreset (key, userFolder);

    rows.push_back ({ Row::separator, {}, {}, {}, false, false });
    rows.push_back ({ Row::saveAction, {}, "Save Preset", {}, false, false });
    rows.push_back ({ Row::deleteAction, {}, "Delete Current Preset", {}, false, false });
    return rows;
}
} // namespace kelvo::editor

std::unique_ptr<juce::Component> KelvoAudioProcessorEditor::createPresetBrowserContent()
{
    const int slot = processor.isStateA.load() ? 0 : 1;
    const auto slotKey = processor.getSlotPresetKey (slot).trim();
    // An empty key shows as the default preset, as on the preset display.
    const auto current = slotKey.isNotEmpty() ? slotKey : juce::String (kelvo::state::defaultPresetKey);

    std::vector<juce::String> keys;
    keys.reserve (presetList.size());
    for (const auto& entry : presetList)
        keys.push_back (entry.key);

    // The callbacks hold a safe pointer instead of this, because they are kept by the content and
    // may be called once the editor is gone.
    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    TavDialog::PresetCalloutContent::Callbacks callbacks;
    // Nothing is closed here, since loadPreset() closes the browser itself once it has a file to
    // load. It also reports a refused file in its own dialog, so its result can be dropped.
    callbacks.onPresetChosen = [safeThis] (const juce::String& key) {
        if (safeThis != nullptr)
            safeThis->loadPreset (key);
    };
    callbacks.onSave = [safeThis] {
        if (safeThis == nullptr)
            return;
        safeThis->closePresetBrowser();
        safeThis->showSavePresetDialog();
    };
    callbacks.onDelete = [safeThis] {
        if (safeThis == nullptr)
            return;
        safeThis->closePresetBrowser();
        safeThis->deleteCurrentPreset();
    };
    callbacks.onDismiss = [safeThis] {
        if (safeThis != nullptr)
            safeThis->closePresetBrowser();
    };

    // The third argument is worked out from the slot's own key, not from the default that stands
    // in for an empty one. The folder states go in by address because the map belongs to the
    // editor and has to last from one opening to the next.
    return std::make_unique<TavDialog::PresetCalloutContent> (kelvo::editor::makePresetBrowserRows (keys, current),
                                                              std::move (callbacks),
                                                              ! PresetStore::isFactoryKey (slotKey),
                                                              &browserFolderStates);
}

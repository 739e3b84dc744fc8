// The header's preset commands: loading by key, stepping, saving and deleting; the cached preset
// list and the preset display's text.

#include "editor/PluginEditor.h"
#include "editor/PresetNameContent.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "state/PresetKeys.h"
#include "state/PresetStore.h"
#include "state/SlotState.h"
#include "ui/Fonts.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace ids = kelvo::params::ids;

// Carries out the preset commands on the active slot and keeps the cached list and the display
// text in step with the result. Stepping, saving and deleting all end in loadPreset(), which finds
// a file for the key, hands it to the processor and then refreshes the header. The list is read
// from the store on first need and again after a save or a confirmed delete, before the load that
// follows. Dialog answers arrive after the command has returned, so they reach the editor through
// a safe pointer and check that it is not being destroyed.
const juce::String defaultKey { kelvo::state::defaultPresetKey };
const juce::String invalidNameText { "That preset name is not valid on macOS/Windows. Remove reserved characters or trailing dots/spaces." };

/** Title and message of the dialog that reports a failed save; the store's own message stays
    internal. */
std::pair<juce::String, juce::String> saveFailureTexts (PresetSaveResult::Status status)
{
    using Status = PresetSaveResult::Status;
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a status added later. The return after the switch covers ok and gives an empty message.
    switch (status)
    {
        case Status::invalidName:
            return { "Invalid Name", invalidNameText };
        case Status::folderError:
            return { "Preset Folder Error", "The preset folder could not be created." };
        case Status::noWriteAccess:
            return { "No Write Access", "This preset location is not writable. Check folder permissions." };
        case Status::tempFileError:
            return { "Temporary File Error", "A temporary preset file could not be created." };
        case Status::writeError:
            return { "Write Error", "The preset data could not be written to disk." };
        case Status::commitError:
            return { "Commit Error", "The preset file could not replace the target file." };
        case Status::serialiseError:
            return { "Save Failed", "The preset could not be saved." };
        case Status::ok:
            break;
    }
    return { "Save Failed", {} };
}

/** The preset display's text: the name between spaces, with " *" after it while the slot has
    changes. A name too wide for the display is shortened and ends in "..." before the mark, so the
    mark always shows; the shortened text keeps the margins the display gives a text too wide. */
juce::String presetLabelText (const juce::String& name, bool isDirty, const juce::Font& font, int displayWidth)
{
    // Has to stay equal to the margin BarButton uses; otherwise the shortened text is measured
    // against a different width from the one it is drawn in.
    constexpr int overflowMargin = 8; // BarButton::getTextBounds() for the preset display
    const juce::String mark (isDirty ? " *" : "");
    const auto full = " " + name + mark + " ";
    if (displayWidth <= 0 || font.getStringWidthFloat (full) <= static_cast<float> (displayWidth))
        return full; // fits, or not laid out yet: resized() sets the text again

    // A display 150 pixels wide leaves 150 - 2 * 8 = 134 for a shortened text, while the full text
    // above may use all 150.
    const auto room = static_cast<float> (displayWidth - 2 * overflowMargin);
    // Tries the longest cut first, so the first one that fits keeps the most of the name. It
    // starts one character short because the whole name has already failed.
    for (auto kept = name.length() - 1; kept > 0; --kept)
    {
        // trimEnd() drops a space left at the cut: "Warm Bus" cut to five characters gives
        // "Warm...", not "Warm ...".
        const auto shortened = " " + name.substring (0, kept).trimEnd() + "..." + mark + " ";
        if (font.getStringWidthFloat (shortened) <= room)
            return shortened;
    }
    // Reached when not even one character fits; this text is returned without being measured.
    return " ..." + mark + " ";
}
} // namespace

//==============================================================================
namespace TavDialog
{
PresetNameContent::PresetNameContent (const juce::String& title, const juce::String& prompt, const juce::String& initialName)
    : TextInputContent (title, prompt, initialName, true)
{
    promptLabel.setFont (montserrat (15.0f));
    confirmButton.setButtonText ("SAVE");
    // Set last, because a change of size calls resized(), which places the children set up above.
    setSize (contentWidth, contentHeight);
}

void PresetNameContent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The lower limits keep the header's sizes from going negative while the component is still
    // tiny or has no size.
    const int e = juce::jmax (w - 24, 0);
    const int hb = juce::jmin (h, 48);
    const int lh = juce::jmax (hb - 12, 0);

    // The brand takes its measured width, rounded up so that its last letter is not cut, but no
    // more than the header has. The title gets the rest, which may be zero.
    const int g = juce::jmin (e, static_cast<int> (std::ceil (montserratBold (16.0f).getStringWidthFloat (brandText))));
    brandLabel.setBounds (12, 6, g, lh);
    titleLabel.setBounds (12 + g, 6, e - g, lh);

    // The prompt, the field and the buttons (122 pixels together) sit centred under the header.
    const int t = juce::jmax ((h - hb - 122) / 2, 0);
    promptLabel.setBounds (12, t + hb - 10, w - 24, 16);
    editor.setBounds (24, t + hb + 20, w - 48, 32);

    // 276 is two buttons of 128 with a gap of 20. At a width of 400 the first starts at 62 and the
    // second at 210, ending at 338, which leaves 62 on the right as well.
    const int x0 = (w - 276) / 2;
    confirmButton.setBounds (x0, h - 54, 128, 32);
    cancelButton.setBounds (x0 + 148, h - 54, 128, 32);
}
} // namespace TavDialog

//==============================================================================
void KelvoAudioProcessorEditor::refreshPresetList()
{
    presetList.clear();

    if (presetStore != nullptr)
        for (const auto& key : presetStore->listPresetKeys())
            presetList.push_back ({ key, PresetStore::isFactoryKey (key) });

    // Natural order compares runs of digits as numbers and here ignores case, so "Bass 2" comes
    // before "Bass 10".
    std::sort (presetList.begin(), presetList.end(), [] (const PresetListEntry& a, const PresetListEntry& b) {
        return a.key.compareNatural (b.key, false) < 0;
    });

    // With no store, or a store that lists nothing, the default preset stands in, so the browser
    // and the step buttons have an entry to work with.
    if (presetList.empty())
        presetList.push_back ({ kelvo::state::defaultPresetKey, true });

    // Set even when the store gave nothing, so that callers which load the list on demand do not
    // scan again each time.
    presetListLoaded = true;
}

void KelvoAudioProcessorEditor::refreshPresetLabel()
{
    const int slot = processor.isStateA.load() ? 0 : 1;
    auto key = processor.getSlotPresetKey (slot).trim();
    if (key.isEmpty())
        key = kelvo::state::defaultPresetKey;

    // Until the list has been loaded the key is shown unchecked, which spares a look at the disk.
    if (presetListLoaded)
    {
        const auto found = std::find_if (presetList.begin(), presetList.end(), [&key] (const PresetListEntry& e) { return e.key == key; });
        // The disk is asked only about a key the list lacks, so a preset written since the last
        // scan still shows its name. Falling back to the default changes the shown text alone; the
        // slot keeps its key.
        if (found == presetList.end() && (presetStore == nullptr || ! presetStore->resolvePresetFile (key).existsAsFile()))
            key = kelvo::state::defaultPresetKey;
    }

    presetDisplay.setButtonText (presetLabelText (kelvo::state::presetDisplayName (key), processor.isSlotDirty (slot), presetDisplay.getFont(), presetDisplay.getWidth()));
}

//==============================================================================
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

bool KelvoAudioProcessorEditor::loadPreset (const juce::String& key)
{
    // Returns true although nothing was loaded: false is kept for a refused file, which
    // stepPreset() has to remember.
    if (destroying || presetStore == nullptr)
        return true;

    // Tests only that the file exists. A damaged one passes here and is refused later by the
    // processor.
    const auto isLoadable = [this] (const juce::String& k) { return presetStore->resolvePresetFile (k).existsAsFile(); };

    // A key without a file falls back to the start-up preset, then a bare "Default", then the first
    // listed preset that still has a file.
    auto k = key.trim();
    if (k.isEmpty())
        k = defaultKey;

    if (! isLoadable (k))
    {
        juce::String fallback;
        // The order is the priority: once a candidate has been taken, fallback is no longer empty
        // and the next is not tried.
        for (const auto* candidate : { kelvo::state::defaultPresetKey, "Default" })
            if (fallback.isEmpty() && isLoadable (candidate))
                fallback = candidate;

        if (fallback.isEmpty())
        {
            if (! presetListLoaded)
                refreshPresetList();
            for (const auto& entry : presetList)
                if (isLoadable (entry.key))
                {
                    fallback = entry.key;
                    break;
                }
        }

        // Without any preset file only the key and a fresh baseline are recorded.
        if (fallback.isEmpty())
        {
            processor.markPresetLoaded (processor.activeSlotIndex.load(), defaultKey);
            refreshPresetLabel();
            return true;
        }
        k = fallback;
    }

    // From here on the code uses k, its own copy, so closing the browser cannot take the name away
    // even if key refers to a string held there.
    closePresetBrowser();

    // The processor's load keeps bypass, sets the start-up preset's stages and link and records the
    // key with a fresh baseline; a file the store refuses changes nothing, the key included.
    const auto result = processor.loadPresetByKey (k);
    if (result != PresetLoadResult::loaded)
    {
        refreshPresetLabel();
        TavDialog::showConfirmation (this,
                                     "Load Failed",
                                     "The preset \"" + kelvo::state::presetDisplayName (k) + "\" could not be loaded. Its file is damaged or is not a preset file.",
                                     "OK",
                                     {},
                                     nullptr);
        // refusedStep is left alone here; stepPreset() knows the entry it tried and records it
        // when it sees false.
        return false;
    }

    // Any successful load, from the browser or a save as well as a step, ends the memory of a
    // refused one.
    refusedStep.reset();
    flashPresetDisplay();
    // Sets these buttons at once from the loaded values instead of waiting for the flags that
    // parameterChanged() raises.
    refreshModeButton (rawValue (ids::mode, 0.0f));
    refreshLimiterButton (rawValue (ids::safeLimiterMode, 0.0f));
    refreshLinkButton();
    presetDisplay.animateHoverTo (0.0f);
    refreshPresetLabel();
    return true;
}

void KelvoAudioProcessorEditor::stepPreset (int direction)
{
    if (destroying || presetStore == nullptr)
        return;

    const auto order = presetBrowseOrder();
    if (order.empty())
        return;

    const auto slot = processor.activeSlotIndex.load();
    auto current = processor.getSlotPresetKey (slot).trim();
    if (current.isEmpty())
        current = defaultKey;

    // A refused file leaves the slot's key where it was; starting again from that key would land
    // on the same file, so the step goes on from the entry it tried.
    auto from = current;
    // The record counts only while the slot and its key are the ones it was made for. With presets
    // One, Two and Three, the slot on One and Two damaged, the first ">" tries Two and is refused;
    // the next starts from Two and reaches Three.
    if (refusedStep.has_value() && refusedStep->slot == slot && refusedStep->keptKey == current)
        from = refusedStep->triedKey;
    refusedStep.reset();

    const auto found = std::find (order.begin(), order.end(), from);
    const auto n = static_cast<int> (order.size());
    // A key missing from the order counts as the first entry, so ">" goes to the second and "<" to
    // the last.
    const auto position = found == order.end() ? 0 : static_cast<int> (std::distance (order.begin(), found));
    // The % operator keeps the sign of a negative left side, hence the added n. With five entries,
    // "<" from position 0 gives (-1 % 5 + 5) % 5 = 4, the last one.
    const auto next = ((position + direction) % n + n) % n;

    // A reference into order, which is a local copy, so it stays valid even if loadPreset()
    // rebuilds presetList.
    const auto& target = order[static_cast<size_t> (next)];
    if (! loadPreset (target))
        refusedStep = RefusedStep { slot, current, target };
    refreshPresetLabel();
}

void KelvoAudioProcessorEditor::showSavePresetDialog()
{
    if (destroying)
        return;

    if (! presetListLoaded)
        refreshPresetList();

    juce::String initialName ("My Preset");
    const auto activeKey = processor.getSlotPresetKey (processor.activeSlotIndex.load()).trim();
    // The default preset's name is not offered; it and an empty key leave "My Preset" as the
    // suggestion.
    if (activeKey.isNotEmpty() && activeKey != defaultKey)
        initialName = kelvo::state::presetDisplayName (activeKey);

    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    TavDialog::showTextPrompt<TavDialog::PresetNameContent> (
        this,
        [initialName] { return std::make_unique<TavDialog::PresetNameContent> ("Save Preset", "Enter a name for the new preset", initialName); },
        [safeThis] (int result, const juce::String& text) {
            auto* self = safeThis.getComponent();
            if (self == nullptr || self->destroying)
                return;

            if (result == TavDialog::confirmed)
            {
                juce::String cleanName, error;
                // From here on cleanName is used instead of the typed text, so the test for an
                // existing file, the question and the save all concern the same name.
                if (self->presetStore == nullptr || ! PresetStore::sanitisePresetName (text, cleanName, error))
                {
                    const auto message = self->presetStore == nullptr || error.isEmpty() ? invalidNameText : error;
                    TavDialog::showConfirmation (self, "Invalid Name", message, "OK", {}, nullptr);
                }
                else if (self->presetStore->userPresetFile (cleanName).exists())
                {
                    // Captures safeThis instead of self, because this answer comes after the outer
                    // callback has returned and the editor may have gone by then.
                    TavDialog::showConfirmation (self, "Overwrite Preset", "\"" + cleanName + "\" already exists. Overwrite it?", "OVERWRITE", "CANCEL", [safeThis, cleanName] (int answer) {
                        if (auto* editor = safeThis.getComponent(); editor != nullptr && ! editor->destroying)
                        {
                            if (answer == TavDialog::confirmed)
                                editor->savePresetNamed (cleanName);
                            editor->repaint();
                        }
                    });
                }
                else
                {
                    self->savePresetNamed (cleanName);
                }
            }
            self->repaint();
        });
}

// Asks nothing about an existing file; a caller has to settle that first, as
// showSavePresetDialog() does.
void KelvoAudioProcessorEditor::savePresetNamed (const juce::String& name)
{
    if (destroying)
        return;

    juce::String savedKey;
    const auto result = presetStore != nullptr ? presetStore->saveUserPreset (name, savedKey)
                                               : PresetSaveResult { PresetSaveResult::Status::invalidName, {} };
    if (result.wasOk())
    {
        // The list is read before the load so that it already holds the new key. Loading the saved
        // file then makes it the slot's current preset with a fresh baseline.
        refreshPresetList();
        loadPreset (savedKey);
        return;
    }

    const auto [title, message] = saveFailureTexts (result.status);
    TavDialog::showConfirmation (this, title, message, "OK", {}, nullptr);
}

void KelvoAudioProcessorEditor::deleteCurrentPreset()
{
    if (destroying)
        return;

    if (! presetListLoaded)
        refreshPresetList();

    const auto key = processor.getSlotPresetKey (processor.activeSlotIndex.load()).trim();
    if (key.isEmpty())
    {
        TavDialog::showConfirmation (this, "Delete Preset", "No preset selected. Select a preset to delete.", "OK", {}, nullptr);
        return;
    }

    // Turned away before the question is asked; the callback tests again because it reads the key
    // afresh.
    if (PresetStore::isFactoryKey (key))
    {
        TavDialog::showConfirmation (this, "Delete Preset", "Factory presets cannot be deleted.", "OK", {}, nullptr);
        return;
    }

    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    const auto message = "Are you sure you want to permanently delete\n\"" + kelvo::state::presetDisplayName (key) + "\"?";
    TavDialog::showConfirmation (this, "Delete Preset", message, "Delete", "Cancel", [safeThis] (int answer) {
        auto* self = safeThis.getComponent();
        if (self == nullptr || self->destroying)
            return;

        if (answer == TavDialog::confirmed)
        {
            // The key is read again: the slot may have changed while the question was open. Only a
            // file of the user's own folder goes; one that has vanished is no error.
            const auto current = self->processor.getSlotPresetKey (self->processor.activeSlotIndex.load()).trim();
            if (self->presetStore != nullptr && current.isNotEmpty() && ! PresetStore::isFactoryKey (current))
            {
                const auto file = self->presetStore->resolvePresetFile (current);
                if (self->presetStore->isDeletablePresetFile (file))
                    file.deleteFile();
            }

            // The list is read again first, so that a deleted preset is no longer in it if
            // loadPreset() has to search for a fallback.
            self->refreshPresetList();
            // Follows every confirmed answer, whether or not a file was removed, so the slot does
            // not stay on a key whose file has gone.
            self->loadPreset (defaultKey);
        }
        self->repaint();
    });
}

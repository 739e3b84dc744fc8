#pragma once

#include "ui/Dialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace TavDialog
{
/** One line of the preset browser. */
struct PresetRow
{
    enum Kind
    {
        folderHeader = 0,
        preset = 1,
        separator = 2,
        saveAction = 3,
        deleteAction = 4
    };

    int kind = preset;
    juce::String key; // the preset key (preset rows) or the folder name (headers)
    juce::String text; // what is drawn: the upper-cased folder name or the display name
    juce::String folder; // the header a preset row sits under; it is hidden while that folder is collapsed
    bool isCurrent = false;
    bool isFactory = false;
};

/** The content of the preset browser call-out: a list of folder headers that collapse and expand,
    preset rows with a tick on the current one, a separator and the "Save Preset" and
    "Delete Current Preset" actions. It is also the model of its list. Folder states live in a map
    the owner keeps between openings (a folder missing from it counts as expanded). Clicking a
    preset or an action calls its callback and then onDismiss. Message thread only.
*/
class PresetCalloutContent : public juce::Component
    , public juce::ListBoxModel
{
public:
    static constexpr int rowHeight = 28;
    static constexpr int margin = 4;
    static constexpr int maxVisibleRows = 14;
    static constexpr int maxHeight = rowHeight * maxVisibleRows + 2 * margin; // 400

    using FolderStates = std::map<juce::String, bool>;

    struct Callbacks
    {
        std::function<void (const juce::String& key)> onPresetChosen;
        std::function<void()> onSave;
        std::function<void()> onDelete;
        std::function<void()> onDismiss;
    };

    /** folderStates may be null: the content then keeps its own map. */
    PresetCalloutContent (std::vector<PresetRow> rows, Callbacks callbacks, bool canDelete, FolderStates* folderStates);
    ~PresetCalloutContent() override;

    /** 28 x the visible rows + 8, at most 400. */
    int getPreferredHeight() const noexcept;
    void setPreferredWidth (int width) noexcept { preferredWidth = width; }

    const std::vector<PresetRow>& getRows() const noexcept { return allRows; }
    const std::vector<PresetRow>& getVisibleRows() const noexcept { return visibleRows; }
    bool canDeleteCurrent() const noexcept { return canDelete; }
    bool isFolderExpanded (const juce::String& folder) const;
    HoverListBox& getList() noexcept { return list; }

    /** Index of a visible row, -1 when there is none: the first of a kind, or the one with a key. */
    int findVisibleRow (int kind, const juce::String& key = {}) const;

    /** The colour a row's text is drawn in. */
    static juce::Colour rowTextColour() noexcept;
    static juce::Colour dimmedTextColour() noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

private:
    void rebuildVisibleRows();
    void toggleFolder (int visibleRow);
    void resizeToVisibleRows();
    void dismiss();

    std::vector<PresetRow> allRows, visibleRows;
    Callbacks callbacks;
    bool canDelete;
    FolderStates ownFolderStates;
    FolderStates& folderStates;
    HoverListBox list { "PresetList", nullptr };
    int preferredWidth = 0;
    bool scrollToCurrentPending = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetCalloutContent)
};
} // namespace TavDialog

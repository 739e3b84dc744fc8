/*
 * Shows the presets as a list on a glass card, turns clicks into callbacks and resizes the
 * surrounding call-out as folders open and close. All rows are fixed at construction; a second,
 * filtered vector holds those now showing, and the list's row numbers index that one. After a
 * folder changes, the filtered rows are rebuilt first, then the list is updated, then the size is
 * set, because the list and the preferred height both read the filtered rows. Choosing a preset or
 * an action ends in the owner's dismiss callback, which may destroy this object.
 */
#include "ui/PresetCallout.h"

#include "ui/Fonts.h"
#include "ui/GlassPanel.h"
#include "ui/Palette.h"

namespace TavDialog
{
namespace
{
    constexpr float cardCornerRadius = 12.0f;
    constexpr float highlightCornerRadius = 6.0f;
    constexpr int highlightInsetX = 4;
    // Leaves a highlight of 28 - 2 x 2 = 24 pixels in a row, so neighbouring highlights do not
    // touch.
    constexpr int highlightInsetY = 2;
    constexpr int textX = 10;
    constexpr int tickX = 12;
    constexpr int tickBox = 16;
    constexpr int chevronSize = 10;
    // Measured to the middle of the chevron: the right point of an expanded one lies 14 - 5 = 9
    // pixels from the row's edge.
    constexpr int chevronRightMargin = 14;
    constexpr float expandedChevronAlpha = 0.9f;
    constexpr float collapsedChevronAlpha = 0.45f;
    constexpr int separatorInset = 8;
    // Copied during static initialisation, which works because the palette's inline constants are
    // defined earlier in this translation unit and so are set up first.
    const juce::Colour selectionColour = paletteGreyLine;
    const juce::Colour hoverColour = paletteCharcoal;
    const juce::Colour scrollTrackColour { 0xff383838 };

    // Preset names line up whether or not they carry the tick: two spaces after the tick box,
    // seven from the left edge without it.
    const juce::String tickedPrefix { "  " };
    const juce::String plainPrefix { "       " };
} // namespace

// folderStates is a reference: it binds to the owner's map, which must then outlive this object,
// or to the member map when states is null. Toggles are written straight into it, which is how the
// owner's map keeps them for the next opening.
PresetCalloutContent::PresetCalloutContent (std::vector<PresetRow> rows, Callbacks callbacksToUse, bool canDeleteCurrent, FolderStates* states)
    : allRows (std::move (rows)),
      callbacks (std::move (callbacksToUse)),
      canDelete (canDeleteCurrent),
      folderStates (states != nullptr ? *states : ownFolderStates)
{
    list.setModel (this);
    list.setRowHeight (rowHeight);
    // The glass card shows through: the list paints only its rows.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    auto& scrollBar = list.getVerticalScrollBar();
    scrollBar.setColour (juce::ScrollBar::thumbColourId, rowTextColour().withAlpha (static_cast<juce::uint8> (0x80)));
    scrollBar.setColour (juce::ScrollBar::trackColourId, scrollTrackColour);
    addAndMakeVisible (list);

    // Folders new to the map are entered as expanded; those already there keep the state of the
    // last opening.
    for (const auto& row : allRows)
        if (row.kind == PresetRow::folderHeader && folderStates.find (row.key) == folderStates.end())
            folderStates[row.key] = true;

    rebuildVisibleRows();
    list.updateContent();

    // The empty key asks for the ticked preset. There is none when no row is current or when its
    // folder is collapsed, and then nothing is selected.
    if (const int current = findVisibleRow (PresetRow::preset, {}); current >= 0)
        list.selectRow (current, true, true);

    // Only the height is settled here. The width of a new component is still 0, so resized() finds
    // an empty list area and leaves the scroll to the current preset pending.
    setSize (getWidth(), getPreferredHeight());
}

PresetCalloutContent::~PresetCalloutContent()
{
    // The list is a member and is destroyed after this body, so it must not keep a pointer to its
    // model.
    list.setModel (nullptr);
}

juce::Colour PresetCalloutContent::rowTextColour() noexcept
{
    return paletteCream;
}

juce::Colour PresetCalloutContent::dimmedTextColour() noexcept
{
    return paletteGreyMid;
}

bool PresetCalloutContent::isFolderExpanded (const juce::String& folder) const
{
    const auto found = folderStates.find (folder);
    return found == folderStates.end() || found->second;
}

// Only preset rows are filtered; headers, the separator and the actions always stay. A preset
// whose folder is not in the map is shown, since isFolderExpanded answers true for it.
void PresetCalloutContent::rebuildVisibleRows()
{
    visibleRows.clear();
    for (const auto& row : allRows)
        if (row.kind != PresetRow::preset || isFolderExpanded (row.folder))
            visibleRows.push_back (row);
}

int PresetCalloutContent::findVisibleRow (int kind, const juce::String& key) const
{
    for (size_t i = 0; i < visibleRows.size(); ++i)
    {
        const auto& row = visibleRows[i];
        if (row.kind != kind)
            continue;
        // Without a key, a preset row is looked for by its tick.
        const bool matches = key.isNotEmpty() ? row.key == key : (kind != PresetRow::preset || row.isCurrent);
        if (matches)
            return static_cast<int> (i);
    }
    return -1;
}

int PresetCalloutContent::getPreferredHeight() const noexcept
{
    const int rows = static_cast<int> (visibleRows.size());
    // Five rows need 5 x 28 + 8 = 148 pixels. Fifteen would need 428, so the height stops at 400
    // and the list scrolls.
    return juce::jmin (maxHeight, rowHeight * rows + 2 * margin);
}

void PresetCalloutContent::paint (juce::Graphics& g)
{
    auto style = defaultGlassStyle();
    style.cornerRadius = cardCornerRadius;
    drawGlassPanel (g, getLocalBounds().toFloat(), style);
}

void PresetCalloutContent::resized()
{
    list.setBounds (getLocalBounds().reduced (margin));

    // Scrolling makes sense only once the list has a real area. It is done a single time, so the
    // resizes caused by folder clicks leave the user's scroll position alone.
    if (scrollToCurrentPending && ! list.getBounds().isEmpty())
    {
        scrollToCurrentPending = false;
        // With the current preset at row 20 the view starts at 19 x 28 = 532; at row 0 jmax keeps
        // it at 0.
        if (const int current = findVisibleRow (PresetRow::preset, {}); current >= 0)
        {
            list.selectRow (current, true, true);
            // The row above the current one at the top, so the current one is not at the very edge.
            if (auto* viewport = list.getViewport())
                viewport->setViewPosition (0, juce::jmax (0, current - 1) * rowHeight);
        }
    }
}

int PresetCalloutContent::getNumRows()
{
    return static_cast<int> (visibleRows.size());
}

void PresetCalloutContent::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // A list box may ask for rows past the last one to fill its area, and those have no entry in
    // visibleRows.
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return;

    const auto& row = visibleRows[static_cast<size_t> (rowNumber)];
    const auto area = juce::Rectangle<int> (0, 0, width, height);

    const bool isAction = row.kind == PresetRow::saveAction || row.kind == PresetRow::deleteAction;
    if (row.kind == PresetRow::preset || isAction)
    {
        const bool canAct = row.kind != PresetRow::deleteAction || canDelete;
        // A preset gets the selected look from its tick, not from the list's selection, so
        // selecting another preset row does not highlight it. An action follows the selection,
        // except a delete row that cannot act.
        const bool selectedLook = row.isCurrent || (isAction && rowIsSelected && canAct);
        const bool hovered = list.getHoveredRow() == rowNumber;
        if (selectedLook || hovered)
        {
            // The selected colour wins when a row is both selected and under the mouse.
            g.setColour (selectedLook ? selectionColour : hoverColour);
            g.fillRoundedRectangle (area.reduced (highlightInsetX, highlightInsetY).toFloat(), highlightCornerRadius);
        }
    }

    // The text runs from x to 10 pixels before the right edge: in a row 200 wide, x = 28 leaves
    // 162. A very narrow row gives width 0, not a negative one.
    const auto textArea = [&] (int x) { return juce::Rectangle<int> (x, 0, juce::jmax (0, width - x - textX), height); };

    switch (row.kind)
    {
        case PresetRow::folderHeader:
        {
            g.setColour (rowTextColour());
            g.setFont (montserratBold (18.0f));
            g.drawText (row.text, textArea (textX), juce::Justification::centredLeft, true);

            const bool expanded = isFolderExpanded (row.key);
            const auto centre = juce::Point<float> (static_cast<float> (width - chevronRightMargin), static_cast<float> (height) * 0.5f);
            const float half = chevronSize * 0.5f;
            juce::Path chevron;
            if (expanded)
            {
                // Points down, 10 wide and 5 high; the collapsed form below is the same shape
                // turned to point right, 5 wide and 10 high.
                chevron.startNewSubPath (centre.x - half, centre.y - half * 0.5f);
                chevron.lineTo (centre.x, centre.y + half * 0.5f);
                chevron.lineTo (centre.x + half, centre.y - half * 0.5f);
            }
            else
            {
                chevron.startNewSubPath (centre.x - half * 0.5f, centre.y - half);
                chevron.lineTo (centre.x + half * 0.5f, centre.y);
                chevron.lineTo (centre.x - half * 0.5f, centre.y + half);
            }
            g.setColour (rowTextColour().withAlpha (expanded ? expandedChevronAlpha : collapsedChevronAlpha));
            g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            break;
        }

        case PresetRow::preset:
            g.setFont (montserrat (17.0f));
            g.setColour (rowTextColour());
            if (row.isCurrent)
            {
                // Centres the 16 pixel box in the row, at (28 - 16) / 2 = 6 from the top. The
                // tick's points are fractions of the box, so the shape follows its size.
                const auto box = juce::Rectangle<float> (static_cast<float> (tickX), (static_cast<float> (height) - tickBox) * 0.5f, tickBox, tickBox);
                juce::Path tick;
                tick.startNewSubPath (box.getRelativePoint (0.15f, 0.55f));
                tick.lineTo (box.getRelativePoint (0.40f, 0.80f));
                tick.lineTo (box.getRelativePoint (0.85f, 0.20f));
                g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                g.drawText (tickedPrefix + row.text, textArea (tickX + tickBox), juce::Justification::centredLeft, true);
            }
            else
            {
                g.drawText (plainPrefix + row.text, textArea (textX), juce::Justification::centredLeft, true);
            }
            break;

        case PresetRow::separator:
            g.setColour (rowTextColour().withAlpha (0.25f));
            g.drawHorizontalLine (height / 2, static_cast<float> (separatorInset), static_cast<float> (width - separatorInset));
            break;

        case PresetRow::saveAction:
        case PresetRow::deleteAction:
        {
            // The delete row stays in the list when it cannot act; only its text colour tells.
            const bool dimmed = row.kind == PresetRow::deleteAction && ! canDelete;
            g.setFont (montserrat (17.0f));
            g.setColour (dimmed ? dimmedTextColour() : rowTextColour());
            g.drawText (row.kind == PresetRow::saveAction ? "Save Preset" : "Delete Current Preset", textArea (textX), juce::Justification::centredLeft, true);
            break;
        }

        default:
            break;
    }
}

void PresetCalloutContent::listBoxItemClicked (int rowNumber, const juce::MouseEvent& e)
{
    if (rowNumber < 0 || rowNumber >= getNumRows() || e.mods.isPopupMenu())
        return;

    // A copy, not a reference: toggleFolder rebuilds visibleRows, and a callback may destroy this
    // object while it still reads the key.
    const auto row = visibleRows[static_cast<size_t> (rowNumber)];
    // A callback may close the call-out; nothing of this is touched once it is gone.
    juce::Component::SafePointer<PresetCalloutContent> safeThis (this);

    switch (row.kind)
    {
        case PresetRow::folderHeader:
            toggleFolder (rowNumber);
            break;

        case PresetRow::preset:
            if (callbacks.onPresetChosen != nullptr)
                callbacks.onPresetChosen (row.key);
            if (safeThis != nullptr)
                dismiss();
            break;

        case PresetRow::saveAction:
            if (callbacks.onSave != nullptr)
                callbacks.onSave();
            if (safeThis != nullptr)
                dismiss();
            break;

        case PresetRow::deleteAction:
            // On a dimmed delete row no callback runs, but the click still dismisses the call-out.
            if (canDelete && callbacks.onDelete != nullptr)
                callbacks.onDelete();
            if (safeThis != nullptr)
                dismiss();
            break;

        default:
            break;
    }
}

void PresetCalloutContent::toggleFolder (int visibleRow)
{
    // Copied because rebuildVisibleRows clears the vector this key lives in.
    const auto folder = visibleRows[static_cast<size_t> (visibleRow)].key;
    folderStates[folder] = ! isFolderExpanded (folder);

    auto* viewport = list.getViewport();
    // Read before the rows and the size change, as both can move the view. Restoring it
    // afterwards, and selecting without scrolling, keeps the clicked header from jumping away.
    const int scrollY = viewport != nullptr ? viewport->getViewPositionY() : 0;

    rebuildVisibleRows();
    list.updateContent();
    resizeToVisibleRows();

    if (viewport != nullptr)
        viewport->setViewPosition (0, scrollY);
    // Rows above a header never change with its folder, so it keeps its index.
    list.selectRow (visibleRow, true, true);
    list.repaint();
}

void PresetCalloutContent::resizeToVisibleRows()
{
    // A preferred width above 0 wins; otherwise the present width is kept, so a folder click
    // changes only the height.
    const int width = preferredWidth > 0 ? preferredWidth : getWidth();
    auto* box = findParentComponentOfClass<juce::CallOutBox>();
    // Taken before setSize, because the box places itself anew when its content changes size.
    // Outside a call-out box there is no position to keep, and only the size is set.
    const auto position = box != nullptr ? box->getPosition() : juce::Point<int>();

    // The call-out follows its content's size; it stays where it dropped down. A fade-in still
    // running would hold the box at the bounds it opened with, so it ends first.
    if (box != nullptr)
        juce::Desktop::getInstance().getAnimator().cancelAnimation (box, true);

    setSize (width, getPreferredHeight());

    if (box != nullptr)
    {
        box->setTopLeftPosition (position);
        // The position is set once more after the current message has been handled, in case the
        // box was moved in between. By then it may be closed, hence the safe pointer.
        juce::Component::SafePointer<juce::CallOutBox> safeBox (box);
        juce::MessageManager::callAsync ([safeBox, position] {
            if (safeBox != nullptr)
                safeBox->setTopLeftPosition (position);
        });
    }
}

// Only asks the owner to close; nothing is hidden or deleted here. The callback may destroy this
// object, so callers must not touch any member after it.
void PresetCalloutContent::dismiss()
{
    if (callbacks.onDismiss != nullptr)
        callbacks.onDismiss();
}
} // namespace TavDialog

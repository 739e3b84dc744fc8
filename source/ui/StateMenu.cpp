/*
 * Builds a column of four buttons whose clicks all go through run, which calls the chosen callback
 * and then the close callback. The constructor styles and wires the items first and sets the
 * menu's size last, and that size change makes JUCE call resized, which stacks them. Items,
 * corners and callbacks are paired by array index, so a new order has to be carried through the
 * whole constructor.
 */
#include "ui/StateMenu.h"

#include "ui/Fonts.h"

namespace
{
constexpr float itemCornerRadius = 12.0f;
constexpr int itemTextInset = 16;
} // namespace

TavStateMenu::TavStateMenu (const juce::String& copyToOtherText, bool canPaste, Actions actionsToRun)
    : actions (std::move (actionsToRun)),
      items { BarButton (copyToOtherText, montserrat (18.0f)),
              BarButton ("Copy state", montserrat (18.0f)),
              BarButton ("Paste state", montserrat (18.0f)),
              BarButton ("Reset to default", montserrat (18.0f)) }
{
    for (auto& item : items)
    {
        item.setHeaderLook (true);
        item.setLightText (true);
        item.setDrawOutline (false);
        item.setHoverRing (true);
        item.setJustification (juce::Justification::centredLeft);
        item.setTextInset (itemTextInset);
        item.setWantsKeyboardFocus (false);
        addAndMakeVisible (item);
    }

    // Rounded only at the menu's outer corners.
    items[0].setCornerRadius (itemCornerRadius, true, true, false, false);
    items[1].setCornerRadius (itemCornerRadius, false, false, false, false);
    items[2].setCornerRadius (itemCornerRadius, false, false, false, false);
    items[3].setCornerRadius (itemCornerRadius, false, false, true, true);

    items[2].setEnabled (canPaste);

    items[0].onClick = [this] { run (actions.copyToOther); };
    items[1].onClick = [this] { run (actions.copy); };
    items[2].onClick = [this] { run (actions.paste); };
    items[3].onClick = [this] { run (actions.reset); };

    setSize (menuWidth, menuHeight);
}

void TavStateMenu::resized()
{
    int y = 0;
    for (auto& item : items)
    {
        // Clips an item to the height that is left: in a menu 80 pixels high the items get 32, 32,
        // 16 and 0.
        const int h = juce::jmax (0, juce::jmin (getHeight() - y, itemHeight));
        item.setBounds (0, y, getWidth(), h);
        y += h;
    }
}

void TavStateMenu::run (const std::function<void()>& action)
{
    // The action may close the menu and delete it; the close callback is copied first.
    juce::Component::SafePointer<TavStateMenu> safeThis (this);
    const auto close = actions.close;
    // Copied because action refers into the actions member, which is destroyed with the menu if
    // the call deletes it.
    const auto toRun = action;

    if (toRun != nullptr)
        toRun();

    if (safeThis != nullptr && close != nullptr)
        close();
}

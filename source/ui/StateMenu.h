#pragma once

#include "ui/Buttons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

/** The small menu of a settings slot: copy to the other slot, copy and paste the slot's state, and
    reset it. Four header-look items stacked from the top, 32 pixels each; the paste item is
    enabled only when there is something to paste. A click runs the item's action and then, if the
    menu still exists, onClose. Message thread only.
*/
class TavStateMenu : public juce::Component
{
public:
    static constexpr int menuWidth = 160;
    static constexpr int menuHeight = 128;
    static constexpr int itemHeight = 32;

    struct Actions
    {
        std::function<void()> copyToOther, copy, paste, reset, close;
    };

    /** copyToOtherText is "Copy A to B" or "Copy B to A". */
    TavStateMenu (const juce::String& copyToOtherText, bool canPaste, Actions actions);

    void resized() override;

    BarButton& getCopyToOtherItem() noexcept { return items[0]; }
    BarButton& getCopyItem() noexcept { return items[1]; }
    BarButton& getPasteItem() noexcept { return items[2]; }
    BarButton& getResetItem() noexcept { return items[3]; }

private:
    void run (const std::function<void()>& action);

    Actions actions;
    std::array<BarButton, 4> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TavStateMenu)
};

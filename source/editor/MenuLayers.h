#pragma once

#include "ui/HoverFade.h"
#include "ui/LookAndFeels.h"
#include "ui/UiTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The invisible button over the logo that opens the menu panel. It animates a hover amount for
    TavLabHitboxLNF on the shared ticker: 150 ms towards 1 on enter and press, towards 0 on exit.
    Message thread only. */
class MenuToggleHitbox : public juce::TextButton
    , public TavUiTicker::Client
    , public HoverAmountSource
{
public:
    static constexpr int fadeMs = 150;

    MenuToggleHitbox();
    ~MenuToggleHitbox() override;

    float getHoverAmount() const noexcept override { return hoverFade.getAmount(); }
    bool isAnimating() const noexcept { return hoverFade.isAnimating(); }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void uiTick() override;

private:
    HoverFade hoverFade { *this, fadeMs };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuToggleHitbox)
};

/** A full-window click catcher under the open menu panel: clicks inside the visible panel pass
    through to it, any other click calls onDismiss. Message thread only. */
class MenuDismissLayer : public juce::Component
{
public:
    MenuDismissLayer();

    void setPanel (juce::Component* panelToPassThrough) { panel = panelToPassThrough; }

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& e) override;

    std::function<void()> onDismiss;

private:
    juce::Component::SafePointer<juce::Component> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MenuDismissLayer)
};

#pragma once

#include "ui/HoverFade.h"
#include "ui/RoundedCorners.h"
#include "ui/UiTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>

/** The custom-painted button of the header, the panels and the menus: plain, pill or header look,
    rounded corners chosen per corner, a 150 ms animated hover amount on the shared ticker, optional
    custom colours, and a right-click callback that never clicks or toggles the button. The
    callback runs on the right press, or on its release over the button when an open call-out took
    the press to close itself.

    Component properties read: "menuHoverLock" (keep the hover while a menu opened from the button
    shows) and "isPresetDisplay" (the preset name display). Message thread only.
*/
class BarButton : public juce::Button
    , public TavUiTicker::Client
{
public:
    static constexpr int hoverFadeMs = 150;

    BarButton (const juce::String& buttonText, const juce::Font& textFont);
    ~BarButton() override;

    std::function<void (const juce::MouseEvent&)> onRightClick;

    void setFont (const juce::Font& newFont);
    void setSelected (bool shouldBeSelected);
    void setDrawOutline (bool shouldDraw);
    void setLightText (bool shouldBeLight);
    /** Sets the radius and rounds all four corners when it is positive, none otherwise. */
    void setCornerRadius (float radius);
    void setCornerRadius (float radius, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);
    void setPillLook (bool shouldUsePill);
    void setHeaderLook (bool shouldUseHeader);
    void setHoverColour (std::optional<juce::Colour> colour);
    void setHoldHighlight (bool shouldHold);
    void setCustomColours (std::optional<std::pair<juce::Colour, juce::Colour>> fillAndText);
    void setHoverRing (bool shouldDrawRing);
    void setJustification (juce::Justification j);
    /** Pixels kept clear of the text on the left and on the right (0 by default). */
    void setTextInset (int pixels);

    const juce::Font& getFont() const noexcept { return font; }
    bool isSelected() const noexcept { return selected; }
    float getCornerRadius() const noexcept { return corners.radius; }
    /** The radius and which corners it rounds, so a flash over the button can take its shape. */
    const RoundedCorners& getCorners() const noexcept { return corners; }
    bool isPillLook() const noexcept { return pillLook; }
    bool isHeaderLook() const noexcept { return headerLook; }
    bool isHoldingHighlight() const noexcept { return holdHighlight; }
    float getHoverAmount() const noexcept { return hoverFade.getAmount(); }
    bool isAnimating() const noexcept { return hoverFade.isAnimating(); }
    int getTextInset() const noexcept { return textInset; }

    /** Animates the hover amount from where it is to target (0..1) over 150 ms. */
    void animateHoverTo (float target);
    void fadeHoverOut() { animateHoverTo (0.0f); }

    /** Where the text is drawn: the preset display gets 8-pixel margins when its text is too wide. */
    juce::Rectangle<int> getTextBounds() const;

    /** The fill and text colours the current state paints with. */
    std::pair<juce::Colour, juce::Colour> getPaintColours() const;

    /** The button's outline with its flagged corners rounded, inset by the given amount. */
    juce::Path getShape (float inset, float radius) const;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void uiTick() override;

private:
    float paintHoverAmount() const noexcept;

    juce::Font font;
    bool selected = false;
    bool drawOutline = false;
    bool lightText = false;
    RoundedCorners corners;
    bool pillLook = false;
    bool headerLook = false;
    std::optional<juce::Colour> hoverColour;
    bool holdHighlight = false;
    std::optional<std::pair<juce::Colour, juce::Colour>> customColours;
    bool hoverRing = true;
    juce::Justification justification { juce::Justification::centred };
    int textInset = 0;

    HoverFade hoverFade { *this, hoverFadeMs };
    bool rightClickPending = false;
    bool pressSeen = false; // a press of any button reached this button and its release has not

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarButton)
};

/** A text button drawn by KelvoButtonLAF whose fill and text colours cross-fade over 150 ms
    whenever its hover, press or toggle state changes. Subscribed to the shared ticker for its
    whole life. Message thread only. */
class AnimatedKelvoTextButton : public juce::TextButton
    , public TavUiTicker::Client
{
public:
    static constexpr int fadeMs = 150;

    explicit AnimatedKelvoTextButton (const juce::String& buttonText = {});
    ~AnimatedKelvoTextButton() override;

    juce::Colour getCurrentFillColour() const noexcept { return currentFill; }
    juce::Colour getCurrentTextColour() const noexcept { return currentText; }
    bool isAnimating() const noexcept { return animating; }

    /** The colours the current state fades toward. */
    std::pair<juce::Colour, juce::Colour> computeTargets() const;

    void uiTick() override;

private:
    juce::Colour currentFill, currentText;
    juce::Colour startFill, startText;
    juce::Colour targetFill, targetText;
    juce::uint32 animationStartMs = 0;
    bool animating = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnimatedKelvoTextButton)
};

/*
 * Draws and animates two kinds of button. BarButton's mouse handlers set the target of a hover
 * fade, uiTick advances it, and painting turns the current amount into a fill tint or a ring; the
 * handlers also keep right-clicks away from juce::Button, so they cannot toggle it.
 * AnimatedKelvoTextButton ignores mouse events and works out its wanted colours afresh on each
 * tick, cross-fading whenever they change. Both leave the shared ticker in their destructors.
 */
#include "ui/Buttons.h"

#include "ui/Palette.h"

namespace
{
// Hover amounts up to this count as none. At 0.001 the ring's alpha would be 0.255, which rounds
// to 0, so nothing visible is lost.
constexpr float hoverEpsilon = 0.001f;
}

BarButton::BarButton (const juce::String& buttonText, const juce::Font& f)
    : juce::Button (buttonText),
      font (f)
{
    setButtonText (buttonText);
}

BarButton::~BarButton()
{
    // Must happen before the object goes, so that no later tick reaches a destroyed button.
    TavUiTicker::instance().removeClient (this);
}

void BarButton::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void BarButton::setSelected (bool shouldBeSelected)
{
    if (selected != shouldBeSelected)
    {
        selected = shouldBeSelected;
        repaint();
    }
}

void BarButton::setDrawOutline (bool shouldDraw)
{
    drawOutline = shouldDraw;
    repaint();
}

void BarButton::setLightText (bool shouldBeLight)
{
    lightText = shouldBeLight;
    repaint();
}

void BarButton::setCornerRadius (float radius)
{
    corners.set (radius);
    repaint();
}

void BarButton::setCornerRadius (float radius, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    corners.set (radius, topLeft, topRight, bottomLeft, bottomRight);
    repaint();
}

void BarButton::setPillLook (bool shouldUsePill)
{
    pillLook = shouldUsePill;
    repaint();
}

void BarButton::setHeaderLook (bool shouldUseHeader)
{
    headerLook = shouldUseHeader;
    repaint();
}

// Takes effect in the pill look only; without a value the pill keeps its fill under the mouse.
void BarButton::setHoverColour (std::optional<juce::Colour> colour)
{
    hoverColour = colour;
    repaint();
}

// While held, the button paints as fully hovered and mouseExit starts no fade-out. Clearing the
// hold leaves the fade alone: the button then shows whatever amount hoverFade has reached.
void BarButton::setHoldHighlight (bool shouldHold)
{
    if (holdHighlight == shouldHold)
        return;

    holdHighlight = shouldHold;
    repaint();
}

// Read by the pill look only, where the pair replaces the default fill and text colours, the grey
// text of a disabled button included.
void BarButton::setCustomColours (std::optional<std::pair<juce::Colour, juce::Colour>> fillAndText)
{
    customColours = fillAndText;
    repaint();
}

void BarButton::setHoverRing (bool shouldDrawRing)
{
    hoverRing = shouldDrawRing;
    repaint();
}

void BarButton::setJustification (juce::Justification j)
{
    justification = j;
    repaint();
}

void BarButton::setTextInset (int pixels)
{
    // A negative inset would make the text area wider than the button.
    textInset = juce::jmax (0, pixels);
    repaint();
}

void BarButton::animateHoverTo (float target)
{
    hoverFade.animateTo (juce::jlimit (0.0f, 1.0f, target));
}

void BarButton::uiTick()
{
    if (hoverFade.advance())
        repaint();
}

void BarButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    animateHoverTo (1.0f);
}

void BarButton::mouseExit (const juce::MouseEvent& e)
{
    juce::Button::mouseExit (e);

    // The base class has already seen the exit; only the fade-out is skipped, so the button stays
    // lit while its menu is open or the highlight is held.
    if (static_cast<bool> (getProperties()["menuHoverLock"]) || holdHighlight)
        return;

    animateHoverTo (0.0f);
}

void BarButton::mouseDown (const juce::MouseEvent& e)
{
    // Set for either mouse button and ahead of the early return, because mouseUp uses it to tell a
    // normal release from one whose press went elsewhere.
    pressSeen = true;

    if (e.mods.isRightButtonDown())
    {
        // A right-click opens a menu; it must never click or toggle the button.
        rightClickPending = true;
        animateHoverTo (1.0f);

        if (onRightClick != nullptr)
            onRightClick (e);
        return;
    }

    // A right-click whose release never came (a host or a popup took it) must not swallow the
    // release of this press.
    rightClickPending = false;

    juce::Button::mouseDown (e);
    animateHoverTo (1.0f);
}

void BarButton::mouseUp (const juce::MouseEvent& e)
{
    // Reading and clearing in one step ties the flag to a single release; it must come before the
    // returns below, or a stale press would hide the next release that arrives alone.
    const bool sawPress = std::exchange (pressSeen, false);

    // The menu callback already ran on the press, and juce::Button never saw that press, so it
    // must not see the release either.
    if (rightClickPending)
    {
        rightClickPending = false;
        return;
    }

    // An open call-out takes a press on the button it belongs to for closing itself, so that press
    // never arrives here; its release does, once the call-out has gone, and does what the press
    // would have done.
    if (! sawPress && e.mods.isRightButtonDown() && getLocalBounds().contains (e.getPosition()))
    {
        animateHoverTo (1.0f);
        if (onRightClick != nullptr)
            onRightClick (e);
        return;
    }

    juce::Button::mouseUp (e);
}

float BarButton::paintHoverAmount() const noexcept
{
    // The hold overrides the fade without changing it.
    return holdHighlight ? 1.0f : juce::jlimit (0.0f, 1.0f, hoverFade.getAmount());
}

juce::Path BarButton::getShape (float inset, float radius) const
{
    const auto area = getLocalBounds().toFloat().reduced (inset);
    juce::Path p;
    corners.addTo (p, area.withSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight())), radius);
    return p;
}

// The pill look wins over the header look when both are set, and a button with neither gets fixed
// colours. The outline and the hover ring are not covered here; paintButton adds them.
std::pair<juce::Colour, juce::Colour> BarButton::getPaintColours() const
{
    const float h = paintHoverAmount();

    if (pillLook)
    {
        auto fill = customColours ? customColours->first : paletteDark;
        const auto textColour = customColours ? customColours->second : (isEnabled() ? paletteWhite : paletteGreyText);

        if (hoverColour && h > hoverEpsilon)
            fill = fill.interpolatedWith (*hoverColour, h);

        // Light text beats both the custom text colour and the disabled grey.
        return { fill, lightText ? paletteWhite : textColour };
    }

    if (headerLook)
    {
        // A disabled header button shows no hover tint, even with the highlight held.
        const float amount = isEnabled() ? h : 0.0f;
        const auto fill = paletteCharcoal.interpolatedWith (paletteGreyLine, amount);
        juce::Colour textColour = paletteInk;

        if (isEnabled() && (lightText || getToggleState() || selected))
            textColour = paletteCream;

        return { fill, textColour };
    }

    return { paletteDark, paletteWhite };
}

juce::Rectangle<int> BarButton::getTextBounds() const
{
    int inset = textInset;

    // A preset display ignores textInset. At a width of 100, text 104 wide gets no inset, while
    // text 105 wide gets 8 on each side, leaving 84.
    if (static_cast<bool> (getProperties()["isPresetDisplay"]))
        inset = font.getStringWidthFloat (getButtonText()) > static_cast<float> (getWidth() + 4) ? 8 : 0;

    return { inset, 0, juce::jmax (0, getWidth() - 2 * inset), getHeight() };
}

// The base class's highlighted and down flags are ignored: hover comes from the fade, and a press
// has no look of its own.
void BarButton::paintButton (juce::Graphics& g, bool, bool)
{
    const float h = paintHoverAmount();
    const auto [fillColour, textColour] = getPaintColours();

    g.setColour (fillColour);
    g.fillPath (getShape (0.0f, corners.radius));

    g.setFont (font);
    g.setColour (textColour);
    const bool presetDisplay = static_cast<bool> (getProperties()["isPresetDisplay"]);
    g.drawText (getButtonText(), getTextBounds(), presetDisplay ? juce::Justification::centred : justification, true);

    if (drawOutline)
    {
        // A 2-pixel line is centred on its path, so an inset of 1 keeps it inside the bounds; the
        // radius shrinks by the same amount to follow the outer corner.
        g.setColour (paletteInk);
        g.strokePath (getShape (1.0f, juce::jmax (0.0f, corners.radius - 1.0f)), juce::PathStrokeType (2.0f));
    }

    if (hoverRing && h > hoverEpsilon && ! pillLook && ! headerLook)
    {
        // Alpha follows the fade: an amount of 0.2 gives 51 of 255.
        g.setColour (paletteWhite.withAlpha (static_cast<juce::uint8> (juce::roundToInt (h * 255.0f))));
        g.strokePath (getShape (0.5f, juce::jmax (0.0f, corners.radius - 0.5f)), juce::PathStrokeType (1.0f));
    }
}

//==============================================================================
AnimatedKelvoTextButton::AnimatedKelvoTextButton (const juce::String& buttonText)
    : juce::TextButton (buttonText)
{
    // Start, current and target colours all begin equal, so the first paint has its final colours
    // and no fade runs until a state changes. They are set before joining the ticker because
    // uiTick compares against them.
    std::tie (targetFill, targetText) = computeTargets();
    currentFill = startFill = targetFill;
    currentText = startText = targetText;
    TavUiTicker::instance().addClient (this);
}

AnimatedKelvoTextButton::~AnimatedKelvoTextButton()
{
    TavUiTicker::instance().removeClient (this);
}

std::pair<juce::Colour, juce::Colour> AnimatedKelvoTextButton::computeTargets() const
{
    const bool active = isMouseOver (true) || isDown();

    if (getToggleState())
        return active ? std::pair { paletteWhite, palettePink } : std::pair { palettePink, paletteWhite };

    return active ? std::pair { paletteWhite, paletteInk } : std::pair { paletteDark, paletteGreyText };
}

void AnimatedKelvoTextButton::uiTick()
{
    const auto [fillTarget, textTarget] = computeTargets();

    // Polling catches hover, press and toggle changes alike. A new fade starts from the colours
    // now on show, so a change halfway through another fade causes no jump.
    if (fillTarget != targetFill || textTarget != targetText)
    {
        startFill = currentFill;
        startText = currentText;
        targetFill = fillTarget;
        targetText = textTarget;
        animationStartMs = UiClock::nowMs();
        animating = true;
    }

    if (! animating)
        return;

    // Progress follows the clock rather than the number of ticks, so late ticks do not lengthen
    // the fade.
    const auto elapsed = static_cast<float> (UiClock::nowMs() - animationStartMs);
    const float t = juce::jlimit (0.0f, 1.0f, elapsed / static_cast<float> (fadeMs));
    const float e = smoothStep (t);
    currentFill = startFill.interpolatedWith (targetFill, e);
    currentText = startText.interpolatedWith (targetText, e);

    // Lands on the exact targets and stops, so later ticks return early without repainting.
    if (t >= 1.0f)
    {
        currentFill = targetFill;
        currentText = targetText;
        animating = false;
    }

    repaint();
}

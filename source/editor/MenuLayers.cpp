#include "editor/MenuLayers.h"

//==============================================================================
MenuToggleHitbox::MenuToggleHitbox()
    : juce::TextButton (juce::String())
{
}

MenuToggleHitbox::~MenuToggleHitbox()
{
    TavUiTicker::instance().removeClient (this);
}

void MenuToggleHitbox::animateTo (float target)
{
    animationFrom = hoverAmount;
    animationTo = target;
    animationStartMs = UiClock::nowMs();
    if (! animating)
    {
        animating = true;
        TavUiTicker::instance().addClient (this);
    }
}

void MenuToggleHitbox::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    animateTo (1.0f);
}

void MenuToggleHitbox::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    animateTo (0.0f);
}

void MenuToggleHitbox::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    animateTo (1.0f);
}

void MenuToggleHitbox::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
}

void MenuToggleHitbox::uiTick()
{
    if (! animating)
        return;

    const float t = juce::jlimit (0.0f, 1.0f, static_cast<float> (UiClock::nowMs() - animationStartMs) / static_cast<float> (fadeMs));
    hoverAmount = animationFrom + smoothStep (t) * (animationTo - animationFrom);

    if (t >= 1.0f)
    {
        hoverAmount = animationTo;
        animating = false;
        TavUiTicker::instance().removeClient (this);
    }

    repaint();
}

//==============================================================================
MenuDismissLayer::MenuDismissLayer()
{
    setOpaque (false);
    setVisible (false);
}

bool MenuDismissLayer::hitTest (int x, int y)
{
    if (panel != nullptr && panel->isVisible() && panel->getBounds().contains (x + getX(), y + getY()))
        return false;
    return true;
}

void MenuDismissLayer::mouseDown (const juce::MouseEvent&)
{
    if (onDismiss != nullptr)
        onDismiss();
}

/*
 * Feeds mouse events into a hover fade, and turns clicks outside an open menu panel into a dismiss
 * call. The mouse handlers just set the fade's target; uiTick moves the amount along and asks for
 * a repaint while it still changes.
 */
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

void MenuToggleHitbox::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    hoverFade.animateTo (1.0f);
}

void MenuToggleHitbox::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    hoverFade.animateTo (0.0f);
}

void MenuToggleHitbox::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    hoverFade.animateTo (1.0f);
}

void MenuToggleHitbox::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
}

void MenuToggleHitbox::uiTick()
{
    if (hoverFade.advance())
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
    // x and y are local to this layer but the panel's bounds are in its parent's space, so the
    // layer's position is added; this needs both to share a parent. A hidden or deleted panel lets
    // no click through.
    if (panel != nullptr && panel->isVisible() && panel->getBounds().contains (x + getX(), y + getY()))
        return false;
    return true;
}

void MenuDismissLayer::mouseDown (const juce::MouseEvent&)
{
    if (onDismiss != nullptr)
        onDismiss();
}

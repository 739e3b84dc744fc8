#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/UiTicker.h"

namespace uitest
{
/** A synthetic mouse event on a component, as the framework would deliver it. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = {}, juce::Point<float> downPos = {}, int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             pos,
                             mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &c,
                             &c,
                             juce::Time::getCurrentTime(),
                             downPos,
                             juce::Time::getCurrentTime(),
                             clicks,
                             false);
}

inline juce::ModifierKeys leftButton (bool shift = false)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | (shift ? juce::ModifierKeys::shiftModifier : 0));
}

inline juce::ModifierKeys rightButton()
{
    return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
}

/** Renders a component (and its children) into a fresh ARGB image. */
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

/** Advances the manual clock and delivers ticks of the shared ticker, 16 ms apart. */
inline void tickFor (UiClock::ScopedManual& clock, int ticks)
{
    for (int i = 0; i < ticks; ++i)
    {
        clock.advance (TavUiTicker::intervalMs);
        TavUiTicker::instance().timerCallback();
    }
}

/** Advances the manual clock and calls one timer's callback, `ticks` times. */
template <typename T>
void timerFor (UiClock::ScopedManual& clock, T& timer, int ticks, int stepMs = 16)
{
    for (int i = 0; i < ticks; ++i)
    {
        clock.advance (static_cast<juce::uint32> (stepMs));
        timer.timerCallback();
    }
}
} // namespace uitest

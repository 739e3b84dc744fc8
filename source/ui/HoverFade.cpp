/*
 * Moves a hover amount by elapsed time rather than by tick count, so late ticks do not lengthen
 * the fade.
 */
#include "ui/HoverFade.h"

void HoverFade::animateTo (float target)
{
    from = amount;
    to = target;
    startMs = UiClock::nowMs();

    // A new target in mid-fade only resets the start values, because the owner is already
    // subscribed.
    if (! animating)
    {
        animating = true;
        TavUiTicker::instance().addClient (&owner);
    }
}

bool HoverFade::advance()
{
    if (! animating)
        return false;

    const auto elapsed = static_cast<float> (UiClock::nowMs() - startMs);
    const float t = juce::jlimit (0.0f, 1.0f, elapsed / static_cast<float> (durationMs));
    amount = from + smoothStep (t) * (to - from);

    if (t >= 1.0f)
    {
        amount = to;
        animating = false;
        TavUiTicker::instance().removeClient (&owner);
    }

    return true;
}

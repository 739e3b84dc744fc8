#pragma once

#include "ui/UiTicker.h"

/** A hover amount that fades from where it is towards 0 or 1 over a fixed time, eased by
    smoothStep(), on the shared ticker. The owning control is the ticker client: animateTo()
    subscribes it, and its uiTick() calls advance(), which unsubscribes it once the fade has ended.
    The owner still unsubscribes itself in its destructor. Message thread only. */
class HoverFade
{
public:
    HoverFade (TavUiTicker::Client& tickerClient, int fadeDurationMs) noexcept
        : owner (tickerClient),
          durationMs (fadeDurationMs)
    {
    }

    float getAmount() const noexcept { return amount; }
    bool isAnimating() const noexcept { return animating; }

    /** Fades from the current amount to target, starting now. */
    void animateTo (float target);

    /** One tick of the fade; false when none is running, so the owner has nothing to repaint. */
    bool advance();

private:
    TavUiTicker::Client& owner;
    const int durationMs;
    float amount = 0.0f;
    float from = 0.0f;
    float to = 0.0f;
    juce::uint32 startMs = 0;
    bool animating = false;

    JUCE_DECLARE_NON_COPYABLE (HoverFade)
};

#pragma once

#include "ui/RoundedCorners.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's background picture stretched over the whole component, with a grain texture that
    cross-fades over it (150 ms, linear, on its own timer). Message thread only. */
class GritBackgroundLayer : public juce::Component
    , public juce::Timer
{
public:
    static constexpr int fadeMs = 150;

    GritBackgroundLayer() = default;
    GritBackgroundLayer (juce::Image background, juce::Image grit);

    void setImages (juce::Image background, juce::Image grit);

    /** Shows or hides the grain: faded from the current opacity, or at once. */
    void setGritVisible (bool visible, bool animate);

    float getGritOpacity() const noexcept { return gritOpacity; }

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    juce::Image backgroundImage;
    juce::Image gritImage;
    juce::Image scaledBackground, scaledGrit;
    float scaledScale = 0.0f;
    float gritOpacity = 0.0f;
    float fadeStart = 0.0f;
    float fadeTarget = 0.0f;
    juce::uint32 fadeStartMs = 0;
    int fadeDurationMs = fadeMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GritBackgroundLayer)
};

/** A click-through rectangle that flashes (rise to a peak, fall, once or several times) or dims
    (rise and hold until released). Its timer adds 1/60 s per tick whatever the real interval, so a
    flash always runs the same number of frames. Message thread only. */
class EphemeralOverlay : public juce::Component
    , public juce::Timer
{
public:
    EphemeralOverlay();

    void setFillColour (juce::Colour colour);
    void setCornerRadius (float radius);
    void setCornerRadius (float radius, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight);
    void setGlassLook (bool shouldUseGlass);

    /** Starts a flash from opacity 0: rises over riseMs to peakAlpha, then falls over fallMs, for
        the given number of pulses; with holdAtPeak it stays at the peak until release(). */
    void startFlash (float peak, int riseTimeMs, int fallTimeMs, int pulses = 1, bool hold = false);

    /** Fades a held overlay out over its fall time and hides it. */
    void release();

    /** Rises from the current opacity (0 when hidden) to peak over riseTimeMs and holds there. */
    void riseFromCurrent (float peak, int riseTimeMs);

    /** Falls from the current opacity to 0 over fallTimeMs and hides; hides at once when it is
        hidden already or (almost) transparent. */
    void fallFromCurrent (int fallTimeMs);

    /** Stops any run and shows the given opacity at once, held; 0 hides the overlay. */
    void showAt (float alpha);

    bool isHoldingAtPeak() const noexcept { return holdAtPeak; }
    bool isFalling() const noexcept { return falling; }
    int getPulsesLeft() const noexcept { return pulsesLeft; }
    juce::Colour getFillColour() const noexcept { return fillColour; }

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    void applyOpacity (float alpha);

    bool holdAtPeak = false;
    int riseMs = 50;
    int fallMs = 300;
    float peakAlpha = 0.2f;
    float startAlpha = 0.0f;
    float elapsed = 0.0f;
    bool falling = false;
    int pulsesLeft = 0;
    RoundedCorners corners;
    bool glassLook = false;
    juce::Colour fillColour { 0x33ffffff };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EphemeralOverlay)
};

/** A container that paints the glass card behind a group of secondary controls. The card is
    drawn into an image once per size and display scale. */
class InfoPanel : public juce::Component
{
public:
    InfoPanel() = default;
    void paint (juce::Graphics& g) override;

private:
    juce::Image card;
    float cardScale = 0.0f;
};

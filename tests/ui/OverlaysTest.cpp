/*
 * Checks the flash overlay and the grit background layer by calling their timer callbacks
 * directly, so no message loop has to run. The overlay advances per tick, so its tests count
 * ticks: milliseconds turn into whole ticks at 60 per second, and the timer stops when the pulses
 * end or a held peak is reached. The background layer goes by the clock instead, so its fade test
 * puts a manual clock in place and advances it by known steps.
 */
#include "ui/Overlays.h"
#include "ui/Palette.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
/** Ticks an overlay until its timer stops; returns the number of ticks. */
int runUntilStopped (EphemeralOverlay& overlay, int limit = 200)
{
    // The limit keeps a timer that never stops from hanging the test run.
    int ticks = 0;
    while (overlay.isTimerRunning() && ticks < limit)
    {
        overlay.timerCallback();
        ++ticks;
    }
    return ticks;
}
} // namespace

TEST (EphemeralOverlay, SinglePulseRisesFallsAndHides)
{
    juce::Component parent;
    EphemeralOverlay overlay;
    parent.addChildComponent (overlay);
    EXPECT_FALSE (overlay.isVisible());
    bool clicksSelf = true, clicksChildren = true;
    overlay.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf || clicksChildren);

    // The arguments are peak alpha, rise and fall in milliseconds, and the number of pulses. 60 ms
    // is 3.6 ticks and becomes 4; 260 ms is 15.6 and becomes 16.
    overlay.startFlash (0.4f, 60, 260, 1);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 0.0f);

    for (int i = 0; i < 3; ++i)
        overlay.timerCallback();
    EXPECT_LT (overlay.getAlpha(), 0.4f);
    overlay.timerCallback(); // fourth tick: at the peak
    // Component stores its alpha in 8 bits, so the comparison allows half a step of 1/255.
    EXPECT_NEAR (overlay.getAlpha(), 0.4f, 0.5f / 255.0f);
    EXPECT_TRUE (overlay.isFalling());

    EXPECT_EQ (runUntilStopped (overlay), 16);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 0.0f);
}

TEST (EphemeralOverlay, TwoPulsesStayVisibleBetweenThem)
{
    juce::Component parent;
    EphemeralOverlay overlay;
    parent.addChildComponent (overlay);
    overlay.startFlash (0.5f, 60, 110, 2);

    int ticks = 0, peaks = 0;
    float previous = 0.0f;
    bool rising = true;
    while (overlay.isTimerRunning() && ticks < 200)
    {
        overlay.timerCallback();
        ++ticks;
        const float a = overlay.getAlpha();
        // A peak is counted at the first drop after a rise, and a new rise arms the next count.
        // Equal values change nothing, so neighbouring ticks that round to the same alpha do no
        // harm.
        if (rising && a < previous)
        {
            ++peaks;
            rising = false;
        }
        if (! rising && a > previous)
            rising = true;
        previous = a;
        // The last tick stops the timer and hides the overlay, so visibility is only required
        // while the timer runs, including the low point between the pulses.
        if (overlay.isTimerRunning())
        {
            EXPECT_TRUE (overlay.isVisible()) << ticks;
        }
    }
    EXPECT_EQ (peaks, 2);
    // 60 ms gives 4 ticks and 110 ms gives 7, with no pause between the pulses: 22 in all.
    EXPECT_EQ (ticks, 2 * (4 + 7));
    EXPECT_FALSE (overlay.isVisible());
}

TEST (EphemeralOverlay, HeldOverlayStaysAtPeakUntilReleased)
{
    juce::Component parent;
    EphemeralOverlay overlay;
    parent.addChildComponent (overlay);
    overlay.setFillColour (juce::Colours::black);
    // The last argument holds the overlay: the timer stops at the peak, and the 300 ms fall waits
    // for release.
    overlay.startFlash (0.8f, 150, 300, 1, true);

    EXPECT_NEAR (runUntilStopped (overlay), 9, 1); // 150 ms at 60 ticks per second
    EXPECT_NEAR (overlay.getAlpha(), 0.8f, 0.5f / 255.0f);
    EXPECT_TRUE (overlay.isVisible());

    overlay.release();
    EXPECT_NEAR (runUntilStopped (overlay), 18, 1);
    EXPECT_FALSE (overlay.isVisible());

    // A new flash restarts from zero.
    overlay.startFlash (0.2f, 50, 300, 1);
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 0.0f);
    EXPECT_TRUE (overlay.isVisible());
}

TEST (EphemeralOverlay, PaintsItsColourWithFlaggedCorners)
{
    EphemeralOverlay overlay;
    overlay.setBounds (0, 0, 40, 40);
    overlay.setFillColour (juce::Colour (0x66ffffff));
    // The second flag rounds the top right corner: (39, 0) lies outside its 12-pixel arc and stays
    // clear, while the square top left corner gets the full fill.
    overlay.setCornerRadius (12.0f, false, true, false, true);
    const auto image = uitest::render (overlay);
    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0x66);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0x66);
    EXPECT_EQ (image.getPixelAt (39, 0).getAlpha(), 0);
}

TEST (GritBackgroundLayer, FadesReversesAndSnapsWithoutAnimation)
{
    // Declared before the layer, so the clock stays manual until the layer is gone.
    UiClock::ScopedManual clock;
    GritBackgroundLayer layer;

    layer.setGritVisible (true, true);
    EXPECT_TRUE (layer.isTimerRunning());
    // A full fade takes 150 ms, so 5 steps of 15 ms bring it half-way.
    uitest::timerFor (clock, layer, 5, 15); // 75 ms
    EXPECT_NEAR (layer.getGritOpacity(), 0.5f, 1e-4f);

    layer.setGritVisible (true, true); // mid-fade: carries on from where it is, without a jump
    EXPECT_NEAR (layer.getGritOpacity(), 0.5f, 1e-4f);
    // The second call started a new 150 ms fade from 0.5, so 15 ms add a tenth of the remaining
    // 0.5. The old fade would have reached 0.6.
    uitest::timerFor (clock, layer, 1, 15);
    EXPECT_NEAR (layer.getGritOpacity(), 0.55f, 1e-4f);

    layer.setGritVisible (false, true); // reverses from where it is
    EXPECT_NEAR (layer.getGritOpacity(), 0.55f, 1e-4f);
    // One step of 75 ms halves 0.55: progress depends on the time passed, not on the number of
    // callbacks.
    uitest::timerFor (clock, layer, 1, 75);
    EXPECT_NEAR (layer.getGritOpacity(), 0.275f, 1e-4f);
    uitest::timerFor (clock, layer, 1, 75);
    EXPECT_FLOAT_EQ (layer.getGritOpacity(), 0.0f);
    EXPECT_FALSE (layer.isTimerRunning());

    layer.setGritVisible (true, false);
    EXPECT_FLOAT_EQ (layer.getGritOpacity(), 1.0f);
    EXPECT_FALSE (layer.isTimerRunning());
    layer.setGritVisible (true, true); // within 0.0001 of the target: nothing happens
    EXPECT_FALSE (layer.isTimerRunning());
}

TEST (GritBackgroundLayer, PaintsInkWithoutPicturesAndBlendsTheGrain)
{
    GritBackgroundLayer layer;
    layer.setBounds (0, 0, 80, 48);
    EXPECT_EQ (uitest::render (layer).getPixelAt (40, 24), paletteInk);

    juce::Image background (juce::Image::ARGB, 160, 96, true), grit (juce::Image::ARGB, 160, 96, true);
    background.clear (background.getBounds(), juce::Colours::white);
    grit.clear (grit.getBounds(), juce::Colours::black);
    // Both pictures are opaque and of one colour, so the centre pixel tells which one shows: the
    // background at grit opacity 0, the grit at 1.
    layer.setImages (background, grit);
    EXPECT_EQ (uitest::render (layer).getPixelAt (40, 24), juce::Colours::white);

    layer.setGritVisible (true, false);
    EXPECT_EQ (uitest::render (layer).getPixelAt (40, 24), juce::Colours::black);
}

TEST (EphemeralOverlay, DimmingRisesAndFallsFromWhereItIs)
{
    juce::Component parent;
    EphemeralOverlay overlay;
    parent.addChildComponent (overlay);

    // Shown at once, held.
    overlay.showAt (0.8f);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_NEAR (overlay.getAlpha(), 0.8f, 0.5f / 255.0f);
    EXPECT_FALSE (overlay.isTimerRunning());
    overlay.showAt (0.0f);
    EXPECT_FALSE (overlay.isVisible());

    // Rise from 0, interrupted half-way by a fall that starts where the rise got to.
    overlay.riseFromCurrent (0.8f, 150);
    for (int i = 0; i < 4; ++i)
        overlay.timerCallback();
    const float halfway = overlay.getAlpha();
    EXPECT_GT (halfway, 0.2f);
    EXPECT_LT (halfway, 0.6f);

    overlay.fallFromCurrent (150);
    overlay.timerCallback();
    // The fall has nine ticks, so the first takes off only a little. The upper bound catches a
    // jump to the peak, the lower one a drop straight to 0.
    EXPECT_LT (overlay.getAlpha(), halfway);
    EXPECT_GT (overlay.getAlpha(), halfway - 0.15f);
    for (int i = 0; i < 3; ++i)
        overlay.timerCallback();
    const float falling = overlay.getAlpha();

    // And a rise again from there, held at the peak.
    overlay.riseFromCurrent (0.8f, 150);
    overlay.timerCallback();
    EXPECT_GT (overlay.getAlpha(), falling);
    runUntilStopped (overlay);
    EXPECT_NEAR (overlay.getAlpha(), 0.8f, 0.5f / 255.0f);
    EXPECT_TRUE (overlay.isVisible());

    overlay.fallFromCurrent (150);
    runUntilStopped (overlay);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FLOAT_EQ (overlay.getAlpha(), 0.0f);

    // Falling when already hidden just stays hidden.
    overlay.fallFromCurrent (150);
    EXPECT_FALSE (overlay.isTimerRunning());
    EXPECT_FALSE (overlay.isVisible());
}

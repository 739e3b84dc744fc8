/*
 * Draws and times three layers of the editor: a background picture with fading grain, a rectangle
 * that flashes or dims, and a glass card. The two layers that draw images keep copies at the
 * display's physical pixel size and rebuild them when the size or the scale differs. The grain
 * fade works its opacity out from the clock, while the flash counts timer ticks. Each method that
 * starts a flash or a fade sets the start opacity, elapsed time and direction before it starts the
 * timer; the timer callback then carries the run forward and stops itself at the end.
 */
#include "ui/Overlays.h"

#include "ui/GlassPanel.h"
#include "ui/Palette.h"
#include "ui/UiTicker.h"

#include <utility>

namespace
{
constexpr float overlayTickSeconds = 1.0f / 60.0f;
constexpr float panelCornerRadius = 12.0f;
} // namespace

GritBackgroundLayer::GritBackgroundLayer (juce::Image background, juce::Image grit)
{
    setImages (std::move (background), std::move (grit));
}

void GritBackgroundLayer::setImages (juce::Image background, juce::Image grit)
{
    backgroundImage = std::move (background);
    gritImage = std::move (grit);
    // Dropping the scaled copies makes the next paint build new ones. paint compares only size and
    // scale, so without this new pictures would stay unseen until the window changed.
    scaledBackground = {};
    scaledGrit = {};
    repaint();
}

void GritBackgroundLayer::setGritVisible (bool visible, bool animate)
{
    const float target = visible ? 1.0f : 0.0f;

    if (! animate)
    {
        // The timer stops first, or a fade still running would overwrite the opacity on its next
        // tick.
        stopTimer();
        gritOpacity = target;
        fadeTarget = target;
        repaint();
        return;
    }

    if (std::abs (gritOpacity - target) <= 0.0001f)
        return;

    // A fade turned round midway starts where it stands, so nothing jumps: from 0.4 back to 0 it
    // still takes the full 150 ms.
    fadeStart = gritOpacity;
    fadeTarget = target;
    fadeStartMs = UiClock::nowMs();
    fadeDurationMs = fadeMs;
    startTimer (16);
}

namespace
{
/** The physical pixels per component pixel the context paints with (2 on a doubled display). */
/** The size in physical pixels of a component's bounds at the given display scale. */
std::pair<int, int> pixelSize (juce::Rectangle<int> bounds, float scale)
{
    // Rounds to whole pixels: a width of 333 at scale 1.25 is 416.25, so the image is 416 wide.
    return { juce::roundToInt (static_cast<float> (bounds.getWidth()) * scale), juce::roundToInt (static_cast<float> (bounds.getHeight()) * scale) };
}

float physicalScale (juce::Graphics& g)
{
    // The lower limit keeps the 1 / scale in drawAtScale finite.
    return juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

/** Draws an image made for a physical scale at the component's own size. */
void drawAtScale (juce::Graphics& g, const juce::Image& image, float scale)
{
    // The inverse scale cancels the display's own, so one image pixel lands on one physical pixel
    // and the picture is not resampled to another size.
    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}
} // namespace

void GritBackgroundLayer::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (bounds.isEmpty())
        return;

    // The pictures are scaled to the window's pixels once, not on every repaint.
    const float scale = physicalScale (g);
    const auto [w, h] = pixelSize (bounds, scale);
    if (scaledBackground.getWidth() != w || scaledBackground.getHeight() != h || scaledScale != scale)
    {
        scaledScale = scale;
        scaledBackground = backgroundImage.isValid() ? backgroundImage.rescaled (w, h, juce::Graphics::highResamplingQuality) : juce::Image();
        scaledGrit = gritImage.isValid() ? gritImage.rescaled (w, h, juce::Graphics::highResamplingQuality) : juce::Image();
    }

    if (scaledBackground.isValid())
        drawAtScale (g, scaledBackground, scale);
    else
        g.fillAll (paletteInk);

    // The image takes its opacity from the graphics state, so it is set inside a saved state and
    // does not leak into later drawing.
    if (scaledGrit.isValid() && gritOpacity > 0.001f)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOpacity (juce::jlimit (0.0f, 1.0f, gritOpacity));
        drawAtScale (g, scaledGrit, scale);
    }
}

void GritBackgroundLayer::timerCallback()
{
    const auto elapsed = static_cast<float> (UiClock::nowMs() - fadeStartMs);
    // Progress comes from the clock, so late ticks do not lengthen the fade: 75 ms into 150 gives
    // t = 0.5. The clamp makes the last tick end on the target however late it comes.
    const float t = juce::jlimit (0.0f, 1.0f, elapsed / static_cast<float> (juce::jmax (1, fadeDurationMs)));
    gritOpacity = fadeStart + (fadeTarget - fadeStart) * t;

    if (t >= 1.0f)
        stopTimer();

    repaint();
}

//==============================================================================
EphemeralOverlay::EphemeralOverlay()
{
    setInterceptsMouseClicks (false, false);
    setVisible (false);
    setAlpha (0.0f);
}

void EphemeralOverlay::setFillColour (juce::Colour colour)
{
    fillColour = colour;
    repaint();
}

void EphemeralOverlay::setCornerRadius (float radius)
{
    corners.set (radius);
    repaint();
}

void EphemeralOverlay::setCornerRadius (float radius, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    corners.set (radius, topLeft, topRight, bottomLeft, bottomRight);
    repaint();
}

void EphemeralOverlay::setGlassLook (bool shouldUseGlass)
{
    glassLook = shouldUseGlass;
    repaint();
}

void EphemeralOverlay::startFlash (float peak, int riseTimeMs, int fallTimeMs, int pulses, bool hold)
{
    holdAtPeak = hold;
    riseMs = riseTimeMs;
    fallMs = fallTimeMs;
    peakAlpha = peak;
    pulsesLeft = pulses;
    startAlpha = 0.0f;
    elapsed = 0.0f;
    falling = false;
    // The opacity is cleared before the overlay is shown, so what an earlier run left behind never
    // appears. A flash started during another one begins again from 0.
    applyOpacity (0.0f);
    setVisible (true);
    // Brings the overlay above its siblings without taking the keyboard focus.
    toFront (false);
    startTimer (16);
}

void EphemeralOverlay::release()
{
    // The fall starts at peakAlpha, not at the present opacity, so this suits an overlay that has
    // reached its peak; fallFromCurrent serves one still on its way. holdAtPeak is left as it is,
    // and while it is set timerCallback hides the overlay after this one fall, whatever pulsesLeft
    // says.
    startAlpha = peakAlpha;
    elapsed = 0.0f;
    falling = true;
    startTimer (16);
}

void EphemeralOverlay::riseFromCurrent (float peak, int riseTimeMs)
{
    holdAtPeak = true;
    riseMs = riseTimeMs;
    peakAlpha = peak;
    pulsesLeft = 1;
    // A hidden overlay may still carry an old opacity, so visibility decides whether that value
    // counts.
    startAlpha = isVisible() ? getAlpha() : 0.0f;
    elapsed = 0.0f;
    falling = false;
    applyOpacity (startAlpha);
    setVisible (true);
    toFront (false);
    startTimer (16);
}

void EphemeralOverlay::fallFromCurrent (int fallTimeMs)
{
    fallMs = fallTimeMs;
    startAlpha = getAlpha();

    if (! isVisible() || startAlpha <= 0.001f)
    {
        // Stopping the timer also ends a rise that has only just begun, which would otherwise go
        // on after the overlay was hidden.
        stopTimer();
        applyOpacity (0.0f);
        setVisible (false);
        return;
    }

    // Here the flag means that no further pulse follows: timerCallback hides the overlay at the
    // end of the fall. isHoldingAtPeak() therefore also answers true during this fall.
    holdAtPeak = true;
    elapsed = 0.0f;
    falling = true;
    startTimer (16);
}

void EphemeralOverlay::showAt (float alpha)
{
    stopTimer();
    holdAtPeak = true;
    falling = false;
    elapsed = 0.0f;
    // Remembered so that a later release() falls from the opacity shown here.
    peakAlpha = alpha;
    applyOpacity (alpha);
    setVisible (alpha > 0.0f);
}

// For example 0.25 becomes 64/255, about 0.251. Values outside 0 to 1 are clamped first.
void EphemeralOverlay::applyOpacity (float alpha)
{
    // The component's opacity is kept in 1/255 steps.
    setAlpha (static_cast<float> (juce::roundToInt (juce::jlimit (0.0f, 1.0f, alpha) * 255.0f)) / 255.0f);
}

void EphemeralOverlay::timerCallback()
{
    // Each tick counts as about 16.7 ms, so a 50 ms rise is a third done after the first tick and
    // complete after the third.
    elapsed += overlayTickSeconds;

    if (! falling)
    {
        const float t = juce::jlimit (0.0f, 1.0f, elapsed / (static_cast<float> (juce::jmax (riseMs, 1)) / 1000.0f));
        applyOpacity (startAlpha + (peakAlpha - startAlpha) * t);

        if (t >= 1.0f)
        {
            if (holdAtPeak)
            {
                // At the peak nothing moves any more, so the timer rests until another call starts
                // a run.
                stopTimer();
            }
            else
            {
                // The fall begins from the peak with its own time count; its first step comes on
                // the next tick.
                startAlpha = peakAlpha;
                falling = true;
                elapsed = 0.0f;
            }
        }
    }
    else
    {
        const float t = juce::jlimit (0.0f, 1.0f, elapsed / (static_cast<float> (juce::jmax (fallMs, 1)) / 1000.0f));
        applyOpacity ((1.0f - t) * startAlpha);

        if (t >= 1.0f)
        {
            // The count before the decrement decides. With two pulses the first fall sees 2 and
            // starts another rise, and the second sees 1 and hides the overlay.
            const int before = pulsesLeft--;

            if (holdAtPeak || before < 2)
            {
                stopTimer();
                setVisible (false);
            }
            else
            {
                holdAtPeak = false;
                elapsed = 0.0f;
                falling = false;
                startAlpha = 0.0f;
                applyOpacity (0.0f);
            }
        }
    }

    repaint();
}

void EphemeralOverlay::paint (juce::Graphics& g)
{
    const auto cornerRadius = corners.radius;
    const bool allCorners = corners.all();
    const bool anyCorner = corners.any();
    const auto bounds = getLocalBounds().toFloat();

    // Glass needs a radius above 0 and all four corners rounded; any other shape falls through to
    // the flat fill below.
    if (glassLook && cornerRadius > 0.0f && allCorners)
    {
        auto style = defaultGlassStyle();
        style.cornerRadius = cornerRadius;
        drawGlassPanel (g, bounds, style);
        return;
    }

    g.setColour (fillColour);

    if (cornerRadius > 0.0f && allCorners)
    {
        g.fillRoundedRectangle (bounds, cornerRadius);
    }
    else if (cornerRadius > 0.0f && anyCorner)
    {
        // A rounded rectangle fill would round all four corners, so a mixture of round and square
        // ones needs a path.
        juce::Path p;
        corners.addTo (p, bounds, cornerRadius);
        g.fillPath (p);
    }
    else
    {
        g.fillRect (bounds);
    }
}

void InfoPanel::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (bounds.isEmpty())
        return;

    // The card is drawn once per size; repaints of what lies under it only copy it.
    const float scale = physicalScale (g);
    const auto [w, h] = pixelSize (bounds, scale);
    if (card.getWidth() != w || card.getHeight() != h || cardScale != scale)
    {
        cardScale = scale;
        // The image starts out clear, so the area outside the rounded corners stays transparent.
        card = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics cardGraphics (card);
        // With this transform the panel is laid out in component pixels but drawn in physical
        // ones: at scale 2 the corner radius of 12 covers 24 image pixels.
        cardGraphics.addTransform (juce::AffineTransform::scale (scale));
        auto style = defaultGlassStyle();
        style.cornerRadius = panelCornerRadius;
        drawGlassPanel (cardGraphics, bounds.toFloat(), style);
    }

    drawAtScale (g, card, scale);
}

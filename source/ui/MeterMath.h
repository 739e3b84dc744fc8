#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

/** The arithmetic shared by the two dot meters: layout, ballistics and dot brightness. */
namespace meter
{
constexpr int numDots = 15;
constexpr float levelFloorDb = -100.0f;
constexpr float levelCeilingDb = 6.0f;
constexpr float levelFallPerTickDb = 1.3125f; // about 82 dB per second at 16 ms ticks
constexpr float reductionRecoveryPerTickDb = 0.6f;
constexpr float reductionFloorDb = -60.0f;
constexpr int staleTickLimit = 5; // six ticks (about 100 ms) without a new block is silence
constexpr float riseSmoothing = 0.45f;
constexpr float fallSmoothing = 0.15f;
constexpr float changedThreshold = 0.003f;
constexpr float unlitAlpha = 230.0f / 255.0f;

/** Brightness of a partly reached dot: eased, a dark gap below 8 %, then 10 % to 92 %. */
inline float segmentLight (float x) noexcept
{
    const float c = juce::jlimit (0.0f, 1.0f, x);
    const float s = c * c * (3.0f - 2.0f * c);
    if (s < 0.08f)
        return 0.0f;
    return juce::jlimit (0.0f, 0.92f, (s - 0.08f) / 0.92f * 0.82f + 0.1f);
}

/** Dot squares of both columns; dot 0 at the bottom when risingUp, else at the top. */
inline void layoutDots (std::array<std::array<juce::Rectangle<float>, numDots>, 2>& rects, int width, int height, bool risingUp) noexcept
{
    const float ih = static_cast<float> (juce::jmax (height - 2, 0));
    const float k = juce::jmin (ih / 276.0f, 1.0f);
    const float d = 17.0f * k;
    const float g = 1.5f * k;
    const float pitch = d + g;
    const float leftX = (static_cast<float> (juce::jmax (width - 2, 0)) - (2.0f * d + g)) / 2.0f + 1.0f;
    const float top = (ih - (14.0f * g + 15.0f * d)) / 2.0f + 1.0f;

    for (size_t column = 0; column < 2; ++column)
    {
        const float x = leftX + static_cast<float> (column) * (d + g);
        for (size_t dot = 0; dot < static_cast<size_t> (numDots); ++dot)
        {
            const auto slot = risingUp ? static_cast<float> (numDots - 1 - static_cast<int> (dot)) : static_cast<float> (dot);
            rects[column][dot] = { x, top + slot * pitch, d, d };
        }
    }
}

/** Target brightness of dot k of the level meter for displayed level v (dB). */
inline float levelTarget (const std::array<float, numDots>& thresholds, size_t k, float v) noexcept
{
    if (v >= thresholds[k])
        return 1.0f;
    if (k > 0 && v > thresholds[k - 1] && v < thresholds[k])
        return segmentLight ((v - thresholds[k - 1]) / juce::jmax (thresholds[k] - thresholds[k - 1], 0.001f));
    return 0.0f;
}

/** Target brightness of dot k of the reduction meter for displayed reduction v (dB, at most 0). */
inline float reductionTarget (const std::array<float, numDots>& thresholds, size_t k, float v) noexcept
{
    if (v <= thresholds[k])
        return 1.0f;
    if (k > 0 && v < thresholds[k - 1] && v > thresholds[k])
        return segmentLight ((thresholds[k - 1] - v) / juce::jmax (thresholds[k - 1] - thresholds[k], 0.001f));
    return 0.0f;
}

/** Moves a brightness toward its target (fast up, slow down); returns true when it changed visibly. */
inline bool smoothBrightness (float& brightness, float target) noexcept
{
    const float old = brightness;
    float next = old + (target - old) * (target > old ? riseSmoothing : fallSmoothing);
    if (std::abs (next - target) < 0.002f)
        next = target;
    brightness = juce::jlimit (0.0f, 1.0f, next);
    return std::abs (brightness - old) > changedThreshold;
}

/** Paints the dots of both columns: the unlit dot, then the lit colour at the brightness. */
template <typename ColourForDot>
void paintDots (juce::Graphics& g, const std::array<std::array<juce::Rectangle<float>, numDots>, 2>& rects, const std::array<std::array<float, numDots>, 2>& brightness, juce::Colour offColour, ColourForDot&& litColour)
{
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    for (size_t column = 0; column < 2; ++column)
    {
        for (size_t dot = 0; dot < static_cast<size_t> (numDots); ++dot)
        {
            const auto& r = rects[column][dot];
            const juce::Rectangle<float> ellipse (r.getX() + 0.08f, r.getY() + 0.08f, juce::jmax (0.0f, r.getWidth() - 0.16f), juce::jmax (0.0f, r.getHeight() - 0.16f));

            g.setColour (offColour.withAlpha (static_cast<juce::uint8> (230)));
            g.fillEllipse (ellipse);

            const float b = brightness[column][dot];
            if (b > 0.001f)
            {
                g.setColour (litColour (dot).withAlpha (static_cast<juce::uint8> (juce::roundToInt (b * 255.0f))));
                g.fillEllipse (ellipse);
            }
        }
    }
}
} // namespace meter

#pragma once

#include <juce_graphics/juce_graphics.h>

/** How a glass card is drawn: two blurred inner shadows, a vertical fill gradient, a sheen at the
    top, a shade at the bottom and a thin border. */
struct GlassPanelStyle
{
    juce::Colour shadow1Colour;
    int shadow1Blur = 0;
    float shadow1Spread = 0.0f;
    float shadow1OffsetY = 0.0f;
    juce::Colour shadow2Colour;
    int shadow2Blur = 0;
    float shadow2Spread = 0.0f;
    float shadow2OffsetY = 0.0f;
    juce::Colour fillTop;
    juce::Colour fillBottom;
    juce::Colour borderColour;
    juce::Colour sheenColour;
    juce::Colour shadeColour;
    float cornerRadius = 18.0f;
    float borderThickness = 1.0f;
};

/** The dark card behind overlays, dialogs and the preset browser. */
GlassPanelStyle defaultGlassStyle();

/** A card tinted with an accent colour. */
GlassPanelStyle tintedGlassStyle (juce::Colour accent);

/** Draws a glass card into bounds, clipped to its rounded outline. Message thread only: the
    blurred shadows come from a process-wide cache and are made once per size and colour. */
void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const GlassPanelStyle& style);

/** Blurs all four channels of an ARGB image in place with the Stack Blur algorithm; the radius is
    clamped to 2..254. */
void applyStackBlur (juce::Image& image, int radius);

/** Number of distinct shadow images made so far (each is blurred once and reused). */
size_t getGlassShadowCacheSize();

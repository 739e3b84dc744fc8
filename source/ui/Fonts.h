#pragma once

#include <juce_graphics/juce_graphics.h>

/** The four embedded faces, each created once per process from the compiled-in font data on first
    use and kept until the module unloads. Thread-safe creation; never empty. */
enum class KelvoFace
{
    montserratBold,
    montserratMedium,
    montserratLight,
    jostBlack
};

juce::Typeface::Ptr getEmbeddedTypeface (KelvoFace face);

/** Fonts of the given height whose typeface is the matching embedded face. */
juce::Font montserratBold (float size);
juce::Font montserrat (float size);
juce::Font montserratLight (float size);
juce::Font jost (float size);

/** The typeface every look-and-feel of the program returns for a font: Montserrat Light, Bold or
    Medium for a family containing "montserrat" (case-insensitive), Jost for one containing "jost",
    and Montserrat Medium for anything else. */
juce::Typeface::Ptr mapTypeface (const juce::Font& font);

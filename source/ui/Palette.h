/*
 * Holds the interface's opaque colours as inline constants, one object each for the whole program
 * however many files include them. Each value starts with ff, full alpha; where a fainter shade is
 * wanted, the painting code derives it with withAlpha, as the preset list does for its separator.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

/** The fixed colours of the interface (ARGB). */
inline const juce::Colour paletteWhite { 0xffffffff };
inline const juce::Colour paletteBlack { 0xff000000 };
inline const juce::Colour palettePink { 0xffea7993 };
inline const juce::Colour palettePinkLight { 0xffe893af };
inline const juce::Colour palettePinkPale { 0xffeeaec3 };
inline const juce::Colour paletteMagenta { 0xffd368ac };
inline const juce::Colour paletteMagentaLight { 0xffdc91c2 };
inline const juce::Colour paletteMagentaMeter { 0xffd864ac };
inline const juce::Colour paletteRed { 0xffc01c2c };
inline const juce::Colour paletteDark { 0xff2d2d2d };
inline const juce::Colour paletteInk { 0xff1c1c1c };
inline const juce::Colour paletteCharcoal { 0xff383838 };
inline const juce::Colour paletteGreyLine { 0xff4c4c4c };
inline const juce::Colour paletteGreyMid { 0xff8e8e8e };
inline const juce::Colour paletteGreyText { 0xff6d6e71 };
inline const juce::Colour paletteCream { 0xfff2f0e9 };

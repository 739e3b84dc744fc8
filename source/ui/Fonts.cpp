#include "ui/Fonts.h"

#include "BinaryData.h"

namespace
{
juce::Typeface::Ptr loadFace (const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
}

juce::Font fontWithFace (KelvoFace face, const juce::String& family, int styleFlags, float size)
{
    // The font keeps the embedded typeface, so it draws the same face under any look-and-feel.
    juce::Font font (getEmbeddedTypeface (face));
    font.setHeight (size);
    juce::ignoreUnused (family, styleFlags);
    return font;
}
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface (KelvoFace face)
{
    switch (face)
    {
        case KelvoFace::montserratBold:
        {
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::MontserratBold_ttf, BinaryData::MontserratBold_ttfSize);
            return typeface;
        }
        case KelvoFace::montserratLight:
        {
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::MontserratLight_ttf, BinaryData::MontserratLight_ttfSize);
            return typeface;
        }
        case KelvoFace::jostBlack:
        {
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::JostBlack_ttf, BinaryData::JostBlack_ttfSize);
            return typeface;
        }
        case KelvoFace::montserratMedium:
        default:
        {
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::MontserratMedium_ttf, BinaryData::MontserratMedium_ttfSize);
            return typeface;
        }
    }
}

juce::Font montserratBold (float size) { return fontWithFace (KelvoFace::montserratBold, "Montserrat", juce::Font::bold, size); }
juce::Font montserrat (float size) { return fontWithFace (KelvoFace::montserratMedium, "Montserrat", juce::Font::plain, size); }
juce::Font montserratLight (float size) { return fontWithFace (KelvoFace::montserratLight, "Montserrat Light", juce::Font::plain, size); }
juce::Font jost (float size) { return fontWithFace (KelvoFace::jostBlack, "Jost", juce::Font::plain, size); }

juce::Typeface::Ptr mapTypeface (const juce::Font& font)
{
    const auto family = font.getTypefaceName().toLowerCase();

    if (family.contains ("montserrat"))
    {
        if (family.contains ("light"))
            return getEmbeddedTypeface (KelvoFace::montserratLight);

        return getEmbeddedTypeface (font.isBold() ? KelvoFace::montserratBold : KelvoFace::montserratMedium);
    }

    if (family.contains ("jost"))
        return getEmbeddedTypeface (KelvoFace::jostBlack);

    return getEmbeddedTypeface (KelvoFace::montserratMedium);
}

/*
 * Turns compiled-in font data into typefaces that carry the program's own family names, and builds
 * sized fonts on top of them. The font helpers and mapTypeface both end in getEmbeddedTypeface,
 * which loads a face on its first request and hands out that same object afterwards. The helpers
 * start from a known face, while mapTypeface starts from a font's family name and bold flag.
 */
#include "ui/Fonts.h"

#include "BinaryData.h"

namespace
{
/** An embedded face under the family and style names the program asks for it by. The font files
    name their families in their own way ("Montserrat" with the style "Light", for example), while
    the program's fonts and mapTypeface work with "Montserrat Light"; this keeps both in step. */
class NamedTypeface : public juce::Typeface
{
public:
    // The base class gets the program's names, so lookups by name see those, while the metrics and
    // outlines still come from the wrapped face.
    NamedTypeface (juce::Typeface::Ptr faceToUse, const juce::String& familyName, const juce::String& styleName)
        : juce::Typeface (familyName, styleName),
          face (std::move (faceToUse))
    {
    }

    // These calls must all go to the same face: the glyph numbers that getGlyphPositions hands out
    // only mean something to the face that made them.
    float getAscent() const override { return face->getAscent(); }
    float getDescent() const override { return face->getDescent(); }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return face->getStringWidth (text); }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override { face->getGlyphPositions (text, glyphs, xOffsets); }
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override { return face->getOutlineForGlyph (glyphNumber, path); }
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override { return face->getEdgeTableForGlyph (glyphNumber, transform, fontHeight); }
    bool isHinted() const override { return face->isHinted(); }

private:
    juce::Typeface::Ptr face;
};

// The returned reference-counted pointer takes ownership of the new wrapper, which in turn keeps
// the loaded face alive.
juce::Typeface::Ptr loadFace (const char* data, int size, const char* family, const char* style)
{
    auto face = juce::Typeface::createSystemTypefaceFor (data, static_cast<size_t> (size));
    return new NamedTypeface (face, family, style);
}

juce::Font fontWithFace (KelvoFace face, float size)
{
    // The font keeps the embedded typeface, so it draws the same face under any look-and-feel.
    juce::Font font (getEmbeddedTypeface (face));
    // A font built from a typeface starts at a default height, so the requested one is set
    // afterwards.
    font.setHeight (size);
    return font;
}
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface (KelvoFace face)
{
    switch (face)
    {
        case KelvoFace::montserratBold:
        {
            // A static inside the case is initialised when this case first runs, so asking for one
            // face does not load the others.
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::MontserratBold_ttf, BinaryData::MontserratBold_ttfSize, "Montserrat", "Bold");
            return typeface;
        }
        case KelvoFace::montserratLight:
        {
            // Light is a family of its own here, not a style of Montserrat.
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::MontserratLight_ttf, BinaryData::MontserratLight_ttfSize, "Montserrat Light", "Regular");
            return typeface;
        }
        case KelvoFace::jostBlack:
        {
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::JostBlack_ttf, BinaryData::JostBlack_ttfSize, "Jost", "Regular");
            return typeface;
        }
        case KelvoFace::montserratMedium:
        // Sharing the medium case means an out-of-range value still returns a face.
        default:
        {
            static const juce::Typeface::Ptr typeface = loadFace (BinaryData::MontserratMedium_ttf, BinaryData::MontserratMedium_ttfSize, "Montserrat", "Regular");
            return typeface;
        }
    }
}

juce::Font montserratBold (float size) { return fontWithFace (KelvoFace::montserratBold, size); }
juce::Font montserrat (float size) { return fontWithFace (KelvoFace::montserratMedium, size); }
juce::Font montserratLight (float size) { return fontWithFace (KelvoFace::montserratLight, size); }
juce::Font jost (float size) { return fontWithFace (KelvoFace::jostBlack, size); }

juce::Typeface::Ptr mapTypeface (const juce::Font& font)
{
    const auto family = font.getTypefaceName().toLowerCase();

    if (family.contains ("montserrat"))
    {
        // Light is tested before the bold flag, so a bold "Montserrat Light" font still gets the
        // light face.
        if (family.contains ("light"))
            return getEmbeddedTypeface (KelvoFace::montserratLight);

        return getEmbeddedTypeface (font.isBold() ? KelvoFace::montserratBold : KelvoFace::montserratMedium);
    }

    if (family.contains ("jost"))
        return getEmbeddedTypeface (KelvoFace::jostBlack);

    return getEmbeddedTypeface (KelvoFace::montserratMedium);
}

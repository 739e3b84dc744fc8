/*
 * Checks the look of the interface by drawing into off-screen images and reading single pixels
 * back, so no window is needed. The font tests compare typeface pointers, which shows that the
 * embedded faces are used and not a system fallback. The resource test decodes the embedded
 * pictures and compares their sizes. The remaining tests cover the glass panel with its shadow
 * cache, the blur, and the look-and-feel classes for knob, thumb and hitbox, with positions worked
 * out from the geometry of small test images.
 */
#include "ui/Fonts.h"
#include "ui/GlassPanel.h"
#include "ui/LookAndFeels.h"
#include "ui/Palette.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
juce::Image solidImage (int w, int h, juce::Colour c)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (c);
    return image;
}

/** Centre of the pixels whose red channel dominates: where a red marker ended up. */
juce::Point<float> redCentroid (const juce::Image& image)
{
    // Averages pixel indices, not pixel centres, so a marker centred at 40 is reported as 39.5.
    // The low green limit keeps out white and pale edge pixels, and (-1, -1) means that no red
    // pixel was found.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 128 && c.getRed() > 200 && c.getGreen() < 80)
            {
                sx += x;
                sy += y;
                n += 1;
            }
        }
    return n > 0 ? juce::Point<float> (static_cast<float> (sx / n), static_cast<float> (sy / n)) : juce::Point<float> (-1.0f, -1.0f);
}
} // namespace

TEST (Fonts, FactoriesUseTheEmbeddedFaces)
{
    EXPECT_EQ (montserratBold (16.0f).getTypefacePtr(), getEmbeddedTypeface (KelvoFace::montserratBold));
    EXPECT_EQ (montserrat (16.0f).getTypefacePtr(), getEmbeddedTypeface (KelvoFace::montserratMedium));
    EXPECT_EQ (montserratLight (16.0f).getTypefacePtr(), getEmbeddedTypeface (KelvoFace::montserratLight));
    EXPECT_EQ (jost (26.0f).getTypefacePtr(), getEmbeddedTypeface (KelvoFace::jostBlack));
    EXPECT_FLOAT_EQ (jost (26.0f).getHeight(), 26.0f);

    // Family names and boldness as the program asks for them, whatever the font files call them.
    EXPECT_EQ (montserratBold (12.0f).getTypefaceName(), "Montserrat");
    EXPECT_TRUE (montserratBold (12.0f).isBold());
    EXPECT_EQ (montserrat (12.0f).getTypefaceName(), "Montserrat");
    EXPECT_FALSE (montserrat (12.0f).isBold());
    EXPECT_EQ (montserratLight (12.0f).getTypefaceName(), "Montserrat Light");
    EXPECT_EQ (jost (12.0f).getTypefaceName(), "Jost");
    // The light family has one face, so asking for bold leaves it unchanged, while plain
    // Montserrat switches from the medium to the bold face.
    EXPECT_EQ (mapTypeface (montserratLight (12.0f).boldened()), getEmbeddedTypeface (KelvoFace::montserratLight));
    EXPECT_EQ (mapTypeface (montserrat (12.0f).boldened()), getEmbeddedTypeface (KelvoFace::montserratBold));

    // Each face is loaded once and is a real font with glyphs.
    EXPECT_EQ (getEmbeddedTypeface (KelvoFace::jostBlack), getEmbeddedTypeface (KelvoFace::jostBlack));
    EXPECT_GT (montserrat (20.0f).getStringWidthFloat ("KELVO"), 20.0f);
    // Bold and light text of equal height must differ in width; equal widths would suggest that
    // both had fallen back to one font.
    EXPECT_NE (montserratBold (20.0f).getStringWidthFloat ("KELVO"), montserratLight (20.0f).getStringWidthFloat ("KELVO"));
}

TEST (Fonts, MapTypefaceFollowsFamilyAndBoldness)
{
    struct Case
    {
        const char* family;
        int style;
        KelvoFace expected;
    };
    // The family name is matched without regard to case. Boldness matters for Montserrat alone,
    // and an unknown family gets the medium face even when bold is asked for.
    const Case cases[] = {
        { "Montserrat Light", juce::Font::bold, KelvoFace::montserratLight },
        { "MONTSERRAT", juce::Font::bold, KelvoFace::montserratBold },
        { "montserrat", juce::Font::plain, KelvoFace::montserratMedium },
        { "Jost", juce::Font::plain, KelvoFace::jostBlack },
        { "jost", juce::Font::bold, KelvoFace::jostBlack },
        { "Arial", juce::Font::bold, KelvoFace::montserratMedium },
        { "", juce::Font::plain, KelvoFace::montserratMedium },
    };

    KelvoLookAndFeel laf;
    for (const auto& c : cases)
    {
        const juce::Font font (c.family, 14.0f, c.style);
        EXPECT_EQ (mapTypeface (font), getEmbeddedTypeface (c.expected)) << c.family;
        EXPECT_EQ (laf.getTypefaceForFont (font), getEmbeddedTypeface (c.expected)) << c.family;
    }
}

TEST (Resources, PicturesHaveTheirPixelSizes)
{
    struct Case
    {
        const char* name;
        int w, h;
    };
    const Case cases[] = {
        { "KELVO_BG_png", 1600, 960 },
        { "KELVO_BG_GRIT_png", 1600, 960 },
        { "KELVO_KNOB_WHITE_png", 192, 192 },
        { "KELVO_SLIDER_WHITE_png", 80, 80 },
        { "KELVO_SLIDER_PINK_png", 144, 80 },
        { "VURN_KNOB_WHITE_png", 128, 128 },
        { "KELVO_GRID_png", 2758, 1758 },
    };

    for (const auto& c : cases)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        // Stops here when the name is unknown, before the data is decoded. Data that is present
        // but can't be decoded gives an image of width 0, which the size checks below catch.
        ASSERT_NE (data, nullptr) << c.name;
        const auto image = juce::ImageCache::getFromMemory (data, size);
        EXPECT_EQ (image.getWidth(), c.w) << c.name;
        EXPECT_EQ (image.getHeight(), c.h) << c.name;
    }

    for (const auto* font : { "JostBlack_ttf", "MontserratBold_ttf", "MontserratMedium_ttf", "MontserratLight_ttf" })
    {
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (font, size), nullptr) << font;
        // The lower limit on the size catches a font resource that is present but empty or cut
        // short.
        EXPECT_GT (size, 10000) << font;
    }
}

TEST (GlassPanel, DrawsClippedCardWithBorderSheenAndShadeAndCachesShadows)
{
    juce::Image image (juce::Image::ARGB, 200, 120, true);
    // The shadow cache outlives a single draw, so the test counts what is added. One panel style
    // adds two entries, one for each of its shadows.
    const auto before = getGlassShadowCacheSize();
    {
        juce::Graphics g (image);
        auto style = defaultGlassStyle();
        style.cornerRadius = 12.0f;
        drawGlassPanel (g, { 0.0f, 0.0f, 200.0f, 120.0f }, style);
    }
    EXPECT_EQ (getGlassShadowCacheSize(), before + 2);

    // Outside the rounded corner nothing is drawn; inside the card is dark and mostly opaque.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    const auto middle = image.getPixelAt (100, 60);
    EXPECT_GT (middle.getAlpha(), 200);
    EXPECT_LT (middle.getBrightness(), 0.2f);

    // The border is lighter than the fill next to it; the sheen makes the top lighter than the bottom.
    EXPECT_GT (image.getPixelAt (100, 0).getBrightness(), image.getPixelAt (100, 4).getBrightness());
    EXPECT_GT (image.getPixelAt (100, 8).getBrightness(), image.getPixelAt (100, 110).getBrightness());

    // The same panel again reuses both shadows.
    {
        juce::Graphics g (image);
        auto style = defaultGlassStyle();
        style.cornerRadius = 12.0f;
        drawGlassPanel (g, { 0.0f, 0.0f, 200.0f, 120.0f }, style);
    }
    EXPECT_EQ (getGlassShadowCacheSize(), before + 2);

    // Degenerate sizes draw without failing.
    juce::Graphics g (image);
    // No result is checked for a panel without height or without any area; getting through both
    // calls is the test.
    drawGlassPanel (g, { 10.0f, 10.0f, 100.0f, 0.0f }, defaultGlassStyle());
    drawGlassPanel (g, { 10.0f, 10.0f, 0.0f, 0.0f }, tintedGlassStyle (palettePink));
}

TEST (GlassPanel, TintedStyleFollowsTheAccent)
{
    const auto s = tintedGlassStyle (palettePink); // EA 79 93
    // With the accent at 234, 121, 147, the top colour is a little lighter and the bottom is about
    // 0.8 of each channel, so 121 gives 97. The casts select the constructor with integer
    // channels, which makes 230 and 214 alphas out of 255.
    EXPECT_EQ (s.fillTop, juce::Colour (static_cast<juce::uint8> (236), 139, 161, static_cast<juce::uint8> (230)));
    EXPECT_EQ (s.fillBottom, juce::Colour (static_cast<juce::uint8> (188), 97, 118, static_cast<juce::uint8> (214)));
    EXPECT_EQ (s.shadow2Colour.getAlpha(), 36);
    EXPECT_EQ (defaultGlassStyle().fillTop, juce::Colour (static_cast<juce::uint8> (15), 15, 18, static_cast<juce::uint8> (222)));
}

TEST (StackBlur, SpreadsAPointAndKeepsAFlatImageFlat)
{
    auto flat = solidImage (32, 32, juce::Colour (0xff808080));
    // At the corner the blur window of radius 8 reaches outside the image. The colour stays the
    // same there only if nothing transparent or black is mixed in from beyond the edge.
    applyStackBlur (flat, 8);
    EXPECT_EQ (flat.getPixelAt (0, 0), juce::Colour (0xff808080));
    EXPECT_EQ (flat.getPixelAt (16, 16), juce::Colour (0xff808080));

    juce::Image point (juce::Image::ARGB, 41, 41, true);
    point.setPixelAt (20, 20, juce::Colours::white);
    applyStackBlur (point, 4);
    // The white point must lose alpha to its neighbours. With a radius of 4, a pixel 2 away
    // receives some of it and a pixel 10 away receives none.
    EXPECT_LT (point.getPixelAt (20, 20).getAlpha(), 255);
    EXPECT_GT (point.getPixelAt (22, 20).getAlpha(), 0);
    EXPECT_GT (point.getPixelAt (20, 20).getAlpha(), point.getPixelAt (22, 22).getAlpha());
    EXPECT_EQ (point.getPixelAt (30, 20).getAlpha(), 0);
}

TEST (KnobLook, MinimumAndMaximumAreDrawnAtTheirAnglesAboutTheBoxCentre)
{
    // A 40 x 40 cap with a red marker at the top; drawn into a wide 120 x 80 box it is scaled by
    // 2 and centred at (60, 40). With the range -90..+90 degrees the marker goes left, then right.
    auto cap = solidImage (40, 40, juce::Colours::white);
    {
        juce::Graphics g (cap);
        g.setColour (juce::Colours::red);
        g.fillRect (18, 2, 4, 4);
    }

    // The marker's centre is 16 px above the centre of the cap, or 32 px after scaling by 2.
    // Turned by -90 degrees it lands at 60 - 32 = 28, and by +90 degrees at 60 + 32 = 92. The
    // scaled cap covers x from 20 to 100, which leaves x = 5 transparent.
    for (const auto& [position, expectedX] : { std::pair { 0.0f, 28.0f }, std::pair { 1.0f, 92.0f } })
    {
        juce::Image box (juce::Image::ARGB, 120, 80, true);
        {
            juce::Graphics g (box);
            ASSERT_TRUE (KelvoKnobLAF::drawKnobImage (g, cap, 0, 0, 120, 80, position, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi));
        }
        const auto marker = redCentroid (box);
        EXPECT_NEAR (marker.x, expectedX, 1.5f) << position;
        EXPECT_NEAR (marker.y, 39.5f, 1.5f) << position;
        EXPECT_EQ (box.getPixelAt (5, 40).getAlpha(), 0); // outside the scaled cap
    }

    // Without an image the large knob draws nothing.
    juce::Image empty (juce::Image::ARGB, 50, 50, true);
    juce::Graphics g (empty);
    EXPECT_FALSE (KelvoKnobLAF::drawKnobImage (g, {}, 0, 0, 50, 50, 0.5f, 0.0f, 1.0f));
}

TEST (ThumbLook, ThumbTouchesTheBottomAtMinimumAndTheTopAtMaximum)
{
    KelvoThumbLAF laf (solidImage (40, 40, juce::Colours::red), { 0, 0, 40, 40 });
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (0.0, 1.0);

    auto rowsWithThumb = [&] (double value) {
        slider.setValue (value, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 60, 336, true);
        juce::Graphics g (image);
        // The three position arguments are 0 in each run, yet the thumb has to move, so its place
        // must come from the slider's own value.
        laf.drawLinearSlider (g, 0, 0, 60, 336, 0.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
        int first = -1, last = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (13, y).getAlpha() > 0)
            {
                if (first < 0)
                    first = y;
                last = y;
            }
        // Horizontally: left edge at (60 - 40) / 2 + 3 = 13.
        EXPECT_EQ (image.getPixelAt (12, (first + last) / 2).getAlpha(), 0);
        EXPECT_GT (image.getPixelAt (52, (first + last) / 2).getAlpha(), 0);
        return std::pair { first, last };
    };

    // The 40 px thumb has 336 - 40 = 296 px of travel. Its top row is 296 at the minimum, 0 at the
    // maximum and 148 half-way, and its last row is 39 further down.
    EXPECT_EQ (rowsWithThumb (0.0), (std::pair { 296, 335 }));
    EXPECT_EQ (rowsWithThumb (1.0), (std::pair { 0, 39 }));
    EXPECT_EQ (rowsWithThumb (0.5), (std::pair { 148, 187 }));
}

TEST (HitboxLook, DarkensOnlyWhileHighlighted)
{
    TavLabHitboxLNF laf;
    juce::TextButton button;
    button.setSize (40, 20);

    for (const auto& [highlighted, alpha] : { std::pair { false, 0 }, std::pair { true, 204 } })
    {
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (image);
        // The colour passed in is transparent and the button isn't pressed, so the alpha of 204,
        // which is 0.8 of 255, comes from the highlight alone.
        laf.drawButtonBackground (g, button, {}, highlighted, false);
        EXPECT_EQ (image.getPixelAt (20, 10).getAlpha(), alpha);
    }
}

// kelvo-art: draws the interface pictures with JUCE graphics and the embedded fonts, and writes
// them as PNG files. Reproducible: the grain comes from a fixed seed.
//
//   kelvo-art OUTPUT_FOLDER
//
// The pictures are drawn in editor units (800 x 480 for the backgrounds) at twice that resolution.

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
// Pixels per editor unit for the backgrounds, applied as a transform on the graphics context: 800
// x 480 units become 1600 x 960 pixels. The knobs, thumbs, grid and icon take their sizes in
// pixels and do not use it.
constexpr float pictureScale = 2.0f;
constexpr int editorWidth = 800;
constexpr int editorHeight = 480;
constexpr float headerHeight = 64.0f;

// Fader tracks, knob and frames, in editor units, where the editor places the controls over them.
constexpr float trackTop = 123.0f;
constexpr float trackBottom = 403.0f;
// drawBackground loops over exactly three entries and treats the middle one differently, so a
// change here needs one there.
constexpr float trackCentres[] = { 80.0f, 160.0f, 240.0f };
constexpr float knobCentreX = 360.0f;
constexpr float knobCentreY = 176.0f;
const juce::Rectangle<float> logotypeArea { 310.0f, 305.0f, 260.0f, 127.0f };
// Both frames share top and height so that they line up; 608 + 64 leaves a gap of 16 units before
// the output frame at 688.
const juce::Rectangle<float> reductionFrame { 608.0f, 112.0f, 64.0f, 319.0f };
const juce::Rectangle<float> outputFrame { 688.0f, 112.0f, 64.0f, 319.0f };

const juce::Colour fieldTop { 0xfff6dbe2 };
const juce::Colour fieldBottom { 0xffefc7d2 };
const juce::Colour gritField { 0xff141415 };
const juce::Colour headerTop { 0xff222225 };
const juce::Colour headerBottom { 0xff18181a };

// Returns false if the file cannot be opened or the encoder reports a failure; main turns either
// into an error exit.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream opens an existing file at its end, so without the delete a second run would
    // append the new picture to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

// Puts a thin space between letters but none after the last, so that centred text stays centred:
// "AB" becomes A, thin space, B. Empty text stays empty.
juce::String spaced (const juce::String& text)
{
    juce::String result;
    for (int i = 0; i < text.length(); ++i)
    {
        if (i > 0)
            result << juce::String::charToString (0x2009); // thin space between letters
        result << juce::String::charToString (text[i]);
    }
    return result;
}

// Adds noise to the picture in place. One delta serves all three colour channels, so a pixel gets
// lighter or darker with little change of hue. The numbers are drawn row by row from the caller's
// generator, so the same seed, size and arguments give the same grain; an extra draw or another
// loop order changes the whole pattern.
void addGrain (juce::Image& image, juce::Random& random, int amount, float sparkleChance)
{
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        for (int x = 0; x < data.width; ++x)
        {
            auto colour = data.getPixelColour (x, y);
            // nextInt excludes its upper bound: with amount 14 it gives 0 to 28, so delta runs
            // from -14 to 14.
            int delta = random.nextInt (2 * amount + 1) - amount;

            // Sparkles only brighten, by 0 to 39. With a chance of 0 the test never passes, since
            // nextFloat starts at 0, but the number is still drawn.
            if (random.nextFloat() < sparkleChance)
                delta += random.nextInt (40);

            // The sum is an int and is limited before the cast; 250 + 20 would otherwise wrap
            // round to 14.
            auto channel = [delta] (juce::uint8 c) { return static_cast<juce::uint8> (juce::jlimit (0, 255, c + delta)); };
            // Alpha is kept, so the header area, still transparent when the grain is added, stays
            // transparent.
            data.setPixelColour (x, y, juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()), colour.getAlpha()));
        }
    }
}

// Paints the top 64 units and a shadow reaching 10 units further down. The shadow has to fall on a
// finished field, so this runs after the field and its grain.
void drawHeader (juce::Graphics& g, bool grit)
{
    const juce::Rectangle<float> header (0.0f, 0.0f, static_cast<float> (editorWidth), headerHeight);
    g.setGradientFill (juce::ColourGradient (headerTop, 0.0f, 0.0f, headerBottom, 0.0f, headerHeight, false));
    g.fillRect (header);

    // A hairline of light along the lower edge, and a soft shadow onto the field below.
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    // Half a unit is one pixel at the picture's scale.
    g.fillRect (0.0f, headerHeight - 1.0f, static_cast<float> (editorWidth), 0.5f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (grit ? 0.5f : 0.18f), 0.0f, headerHeight, juce::Colours::transparentBlack, 0.0f, headerHeight + 10.0f, false));
    g.fillRect (0.0f, headerHeight, static_cast<float> (editorWidth), 10.0f);

    // The maker's logo: a pink mark and the wordmark, under the menu hit-box (32, 0, 128, 64).
    const juce::Rectangle<float> mark (44.0f, 20.0f, 24.0f, 24.0f);
    g.setColour (palettePink);
    g.fillRoundedRectangle (mark, 7.0f);
    // Two bars held apart: the clamp.
    g.setColour (paletteWhite);
    g.fillRoundedRectangle (juce::Rectangle<float> (14.0f, 3.2f).withCentre (mark.getCentre().translated (0.0f, -4.0f)), 1.6f);
    g.fillRoundedRectangle (juce::Rectangle<float> (14.0f, 3.2f).withCentre (mark.getCentre().translated (0.0f, 4.0f)), 1.6f);
    // The bars are centred 4 units above and below the middle and are 3.2 high, which leaves a gap
    // of 4.8; this 2-unit piece sits in it with 1.4 free on either side.
    g.fillRoundedRectangle (juce::Rectangle<float> (6.0f, 2.0f).withCentre (mark.getCentre()), 1.0f);

    g.setFont (montserratBold (19.0f));
    g.setColour (paletteCream);
    g.drawText ("tav", juce::Rectangle<float> (76.0f, 18.0f, 40.0f, 28.0f), juce::Justification::centredLeft, false);
    // The wordmark has two colours and so needs two calls. The second part starts where the first
    // one ends, measured in the same font; a change to one font size must be made to the others
    // too.
    const float tavWidth = montserratBold (19.0f).getStringWidthFloat ("tav");
    g.setColour (palettePink);
    g.drawText ("Lab", juce::Rectangle<float> (76.0f + tavWidth, 18.0f, 50.0f, 28.0f), juce::Justification::centredLeft, false);
}

// Draws one fader track around centreX. The wide flag moves the ticks further from the slot, from
// 14 to 22 units off the centre.
void drawTrack (juce::Graphics& g, float centreX, bool grit, bool wide)
{
    const juce::Rectangle<float> slot (centreX - 3.0f, trackTop, 6.0f, trackBottom - trackTop);

    // Ticks on both sides, every tenth of the travel, longer at the ends and the middle.
    const auto tickColour = grit ? juce::Colours::white.withAlpha (0.22f) : paletteDark.withAlpha (0.35f);
    g.setColour (tickColour);
    for (int i = 0; i <= 10; ++i)
    {
        // The ticks start and end 8 units inside the slot: from 131 to 395 in steps of 26.4, with
        // the middle one at 263, half-way along the track.
        const float y = trackTop + 8.0f + (trackBottom - trackTop - 16.0f) * static_cast<float> (i) / 10.0f;
        const bool major = i == 0 || i == 5 || i == 10;
        const float length = major ? 8.0f : 5.0f;
        const float gap = wide ? 22.0f : 14.0f;
        g.fillRect (centreX - gap - length, y - 0.5f, length, 1.0f);
        g.fillRect (centreX + gap, y - 0.5f, length, 1.0f);
    }

    // The slot: dark, rounded, with an inner shadow at the top and a highlight below.
    g.setColour (grit ? juce::Colour (0xff2a2a2c) : paletteDark);
    g.fillRoundedRectangle (slot, 3.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.45f), centreX, trackTop, juce::Colours::transparentBlack, centreX, trackTop + 24.0f, false));
    g.fillRoundedRectangle (slot, 3.0f);
    g.setColour (grit ? palettePink.withAlpha (0.35f) : juce::Colours::white.withAlpha (0.45f));
    // The outline runs half a unit outside the slot, so its radius is half a unit larger than the
    // slot's 3 to keep the corners parallel.
    g.drawRoundedRectangle (slot.expanded (0.5f), 3.5f, 0.5f);
}

void drawKnobBed (juce::Graphics& g, bool grit)
{
    // A soft round shadow under the release knob.
    const float radius = 62.0f;
    // A radial gradient whose second point lies one radius from the centre: the shadow reaches
    // zero exactly at the edge of the ellipse filled below, so no rim shows. Centre and radius
    // must match in both places.
    juce::ColourGradient shadow (juce::Colours::black.withAlpha (grit ? 0.55f : 0.22f), knobCentreX, knobCentreY + 5.0f, juce::Colours::transparentBlack, knobCentreX + radius, knobCentreY + 5.0f, true);
    // The extra stop keeps the shadow dark further out. At 62 % of the radius a plain fade from
    // 0.22 would be down to about 0.08; here it is still 0.13.
    shadow.addColour (0.62, juce::Colours::black.withAlpha (grit ? 0.35f : 0.13f));
    g.setGradientFill (shadow);
    g.fillEllipse (knobCentreX - radius, knobCentreY + 5.0f - radius, radius * 2.0f, radius * 2.0f);

    // Scale dots around the knob's travel.
    g.setColour (grit ? palettePink.withAlpha (0.7f) : paletteDark.withAlpha (0.45f));
    for (int i = 0; i <= 10; ++i)
    {
        // Eleven dots, 27 degrees apart, cover 270 degrees: -135 at the first, 0 at the sixth, 135
        // at the last.
        const float angle = juce::degreesToRadians (-135.0f + 27.0f * static_cast<float> (i));
        const float r = 57.0f;
        const float size = (i == 0 || i == 10) ? 3.2f : 2.2f;
        // Angles count clockwise from straight up, hence sine for x and minus cosine for y, which
        // grows downwards. Angle 0 gives (360, 119), right above the knob's centre.
        const float x = knobCentreX + r * std::sin (angle);
        const float y = knobCentreY - r * std::cos (angle);
        g.fillEllipse (x - size / 2.0f, y - size / 2.0f, size, size);
    }

    g.setColour (palettePink);
    g.setFont (jost (20.0f));
    g.drawText (spaced ("RELEASE"), juce::Rectangle<float> (knobCentreX - 80.0f, 237.0f, 160.0f, 24.0f), juce::Justification::centred, false);
}

void drawLogotype (juce::Graphics& g, bool grit)
{
    const juce::String letters ("KELVO");
    const float gap = 6.0f;
    // Five tiles and four gaps fill the area: (260 - 24) / 5 = 47.2 units each. The 4 and 5 follow
    // from the number of letters, so a different word needs both changed.
    const float tileWidth = (logotypeArea.getWidth() - gap * 4.0f) / 5.0f;

    for (int i = 0; i < letters.length(); ++i)
    {
        const juce::Rectangle<float> tile (logotypeArea.getX() + static_cast<float> (i) * (tileWidth + gap), logotypeArea.getY(), tileWidth, logotypeArea.getHeight());
        // Tiles 0, 2 and 4 are pink with white letters, 1 and 3 the reverse; the letter and the
        // small bar below it take the opposite colour of their tile.
        const bool pinkTile = (i % 2) == 0;

        // Drop shadow, tile, a faint sheen on the upper half.
        g.setColour (juce::Colours::black.withAlpha (grit ? 0.45f : 0.12f));
        g.fillRoundedRectangle (tile.translated (0.0f, 3.0f), 10.0f);
        g.setColour (pinkTile ? palettePink : paletteWhite);
        g.fillRoundedRectangle (tile, 10.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), 0.0f, tile.getY(), juce::Colours::transparentWhite, 0.0f, tile.getCentreY(), false));
        g.fillRoundedRectangle (tile, 10.0f);

        g.setColour (pinkTile ? paletteWhite : palettePink);
        g.setFont (jost (58.0f));
        // Trimming 14 units off the bottom moves the centred letter up by 7, which makes room for
        // the bar.
        g.drawText (letters.substring (i, i + 1), tile.withTrimmedBottom (14.0f), juce::Justification::centred, false);

        g.setColour ((pinkTile ? paletteWhite : palettePink).withAlpha (0.8f));
        g.fillRoundedRectangle (juce::Rectangle<float> (tile.getCentreX() - 7.0f, tile.getBottom() - 16.0f, 14.0f, 3.0f), 1.5f);
    }
}

void drawMeterFrames (juce::Graphics& g, bool grit)
{
    g.setColour (palettePink);
    // The stroke is centred on its path, so pulling the path in by half the 2-unit line keeps the
    // outer edge on the frame.
    g.drawRoundedRectangle (reductionFrame.reduced (1.0f), 12.0f, 2.0f);

    g.setColour (palettePink);
    g.fillRoundedRectangle (outputFrame, 12.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.14f), 0.0f, outputFrame.getY(), juce::Colours::transparentWhite, 0.0f, outputFrame.getY() + 80.0f, false));
    g.fillRoundedRectangle (outputFrame, 12.0f);

    g.setFont (jost (18.0f));
    g.setColour (palettePink);
    g.drawText ("GR", juce::Rectangle<float> (reductionFrame.getX(), 404.0f, reductionFrame.getWidth(), 22.0f), juce::Justification::centred, false);
    // This label stands on the filled pink frame and needs a contrasting colour; the other one
    // stands on the field and can be pink itself.
    g.setColour (grit ? paletteInk : paletteWhite);
    g.drawText ("OUT", juce::Rectangle<float> (outputFrame.getX(), 404.0f, outputFrame.getWidth(), 22.0f), juce::Justification::centred, false);
}

// Builds one full background in three passes that must keep their order: the field, the grain over
// it, then the artwork, which stays free of grain. The image starts out transparent, and the
// header pass fills the strip above the field.
juce::Image drawBackground (bool grit)
{
    const int w = static_cast<int> (editorWidth * pictureScale);
    const int h = static_cast<int> (editorHeight * pictureScale);
    juce::Image image (juce::Image::ARGB, w, h, true);

    {
        // The inner block ends this context before addGrain works on the pixels directly.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (pictureScale));
        const juce::Rectangle<float> field (0.0f, headerHeight, static_cast<float> (editorWidth), static_cast<float> (editorHeight) - headerHeight);

        if (grit)
        {
            g.setColour (gritField);
            g.fillRect (field);
            // Radial, from the middle of the field to its lower left corner about 452 units away.
            // The upper corners are about 450 units away, so all four corners end up almost
            // equally dark.
            juce::ColourGradient vignette (juce::Colours::transparentBlack, 400.0f, 270.0f, juce::Colours::black.withAlpha (0.55f), 0.0f, 480.0f, true);
            g.setGradientFill (vignette);
            g.fillRect (field);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (fieldTop, 0.0f, headerHeight, fieldBottom, 0.0f, static_cast<float> (editorHeight), false));
            g.fillRect (field);
        }
    }

    // Grain goes under the artwork: heavy on the grit field, a barely visible paper tooth otherwise.
    juce::Random random (grit ? 0x6a17 : 0x2b05);
    // The seeds are constants, one for each variant, so repeated runs give the same grain. An
    // amount of 2 shifts a channel by at most 2 steps out of 255.
    addGrain (image, random, grit ? 14 : 2, grit ? 0.015f : 0.0f);

    {
        juce::Graphics g (image);
        // A new context starts without a transform, so the scale has to be set again.
        g.addTransform (juce::AffineTransform::scale (pictureScale));
        drawHeader (g, grit);

        for (size_t i = 0; i < 3; ++i)
            drawTrack (g, trackCentres[i], grit, i != 1);

        drawKnobBed (g, grit);
        drawLogotype (g, grit);
        drawMeterFrames (g, grit);
    }

    return image;
}

// Draws a knob pointing straight up on a transparent square. Every measure is a share of size, so
// the look holds at other sizes; small gives a wider, longer pointer and leaves out the centre
// dot.
juce::Image drawKnob (int size, bool small)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const float s = static_cast<float> (size);
    const float c = s / 2.0f;
    // The radius leaves 4 % of the size free on each side, about 7.7 pixels at 192. The shadow is
    // shifted down by 1.2 %, so it still fits without being cut off.
    const float r = s * 0.46f;

    // Outer skirt with a slight bevel, then the cap with a top-lit gradient.
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    g.fillEllipse (c - r, c - r + s * 0.012f, r * 2.0f, r * 2.0f);

    juce::ColourGradient skirt (juce::Colour (0xffffffff), c, c - r, juce::Colour (0xffd9d6d2), c, c + r, false);
    g.setGradientFill (skirt);
    g.fillEllipse (c - r, c - r, r * 2.0f, r * 2.0f);

    // The cap covers 84 % of the radius and leaves the skirt visible as a ring around it.
    const float capR = r * 0.84f;
    juce::ColourGradient cap (juce::Colour (0xfffdfcfa), c - capR * 0.4f, c - capR, juce::Colour (0xffe8e5e0), c + capR * 0.3f, c + capR, false);
    g.setGradientFill (cap);
    g.fillEllipse (c - capR, c - capR, capR * 2.0f, capR * 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.08f));
    g.drawEllipse (c - capR, c - capR, capR * 2.0f, capR * 2.0f, s * 0.008f);

    // The pointer: a dark rounded bar from near the centre to the rim, readable at half size.
    const float pointerWidth = s * (small ? 0.075f : 0.06f);
    // Starts at 92 % of the radius above the centre and runs inwards, ending at 42 %, or at 37 %
    // for the small knob.
    const juce::Rectangle<float> pointer (c - pointerWidth / 2.0f, c - r * 0.92f, pointerWidth, r * (small ? 0.55f : 0.5f));
    g.setColour (paletteDark);
    g.fillRoundedRectangle (pointer, pointerWidth / 2.0f);

    if (! small)
    {
        g.setColour (palettePink);
        g.fillEllipse (c - s * 0.025f, c - s * 0.025f, s * 0.05f, s * 0.05f);
    }

    return image;
}

// Draws a fader thumb on a transparent ground. Height alone sets the scale of margins, corners and
// lines, while width only stretches the body and the grip.
juce::Image drawThumb (int width, int height, bool pink)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    const float w = static_cast<float> (width), h = static_cast<float> (height);
    const float unit = h / 80.0f;
    // The 6-unit margin leaves room for the shadow, which is moved down by 3. An 80 x 80 picture
    // gets a body of 68 x 68, a 144 x 80 one 132 x 68.
    const auto body = juce::Rectangle<float> (w, h).reduced (6.0f * unit);
    const float radius = 14.0f * unit;

    g.setColour (juce::Colours::black.withAlpha (0.22f));
    g.fillRoundedRectangle (body.translated (0.0f, 3.0f * unit), radius);

    const auto top = pink ? juce::Colour (0xfff08aa2) : juce::Colour (0xffffffff);
    const auto bottom = pink ? juce::Colour (0xffe06b87) : juce::Colour (0xffe4e1dc);
    g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle (body, radius);

    g.setColour (juce::Colours::white.withAlpha (pink ? 0.35f : 0.9f));
    // Inset by one unit with a radius one unit smaller, so the light edge runs parallel to the
    // body's corners.
    g.drawRoundedRectangle (body.reduced (1.0f * unit), radius - unit, 1.5f * unit);

    // Grip: a centre line (the value mark) and two fainter lines beside it.
    const auto line = pink ? paletteWhite : paletteDark;
    const float lineWidth = body.getWidth() * 0.62f;
    g.setColour (line);
    // The body is inset evenly, so this line lies exactly on the middle of the picture.
    g.fillRoundedRectangle (juce::Rectangle<float> (lineWidth, 5.0f * unit).withCentre (body.getCentre()), 2.5f * unit);
    g.setColour (line.withAlpha (0.35f));
    g.fillRoundedRectangle (juce::Rectangle<float> (lineWidth * 0.7f, 3.0f * unit).withCentre (body.getCentre().translated (0.0f, -12.0f * unit)), 1.5f * unit);
    g.fillRoundedRectangle (juce::Rectangle<float> (lineWidth * 0.7f, 3.0f * unit).withCentre (body.getCentre().translated (0.0f, 12.0f * unit)), 1.5f * unit);
    return image;
}

juce::Image drawGrid()
{
    // The layout grid: 8-unit cells over the editor, scaled to the picture's size.
    const int w = 2758, h = 1758;
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff101012));
    // The two axes scale differently: 2758 / 800 = 3.4475 and 1758 / 480 = 3.6625, so a cell is
    // about 27.6 x 29.3 pixels. The positions are scaled by hand instead of by a transform, which
    // keeps the lines one pixel thick.
    const float sx = static_cast<float> (w) / editorWidth;
    const float sy = static_cast<float> (h) / editorHeight;

    for (int x = 0; x <= editorWidth; x += 8)
    {
        // Every eighth line, at 0, 64, 128 and so on, is pink; the others are faint white.
        g.setColour (x % 64 == 0 ? palettePink.withAlpha (0.5f) : juce::Colours::white.withAlpha (0.08f));
        g.fillRect (static_cast<float> (x) * sx, 0.0f, 1.0f, static_cast<float> (h));
    }
    for (int y = 0; y <= editorHeight; y += 8)
    {
        g.setColour (y % 64 == 0 ? palettePink.withAlpha (0.5f) : juce::Colours::white.withAlpha (0.08f));
        g.fillRect (0.0f, static_cast<float> (y) * sy, static_cast<float> (w), 1.0f);
    }
    return image;
}

/** The application icon: the logotype's first tile, a pink "K" tile, on the header's dark ground. */
juce::Image drawIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const float s = static_cast<float> (size);

    const juce::Rectangle<float> ground (0.0f, 0.0f, s, s);
    g.setGradientFill (juce::ColourGradient (headerTop, 0.0f, 0.0f, headerBottom, 0.0f, s, false));
    g.fillRoundedRectangle (ground.reduced (s * 0.03f), s * 0.18f);

    // The tile is 60 % of the size wide and 72 % high, about 154 x 184 pixels at 256.
    const auto tile = ground.reduced (s * 0.2f, s * 0.14f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRoundedRectangle (tile.translated (0.0f, s * 0.02f), s * 0.07f);
    g.setColour (palettePink);
    g.fillRoundedRectangle (tile, s * 0.07f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.18f), 0.0f, tile.getY(), juce::Colours::transparentWhite, 0.0f, tile.getCentreY(), false));
    g.fillRoundedRectangle (tile, s * 0.07f);

    g.setColour (paletteWhite);
    g.setFont (jost (s * 0.6f));
    // Taking a tenth of the size off the bottom lifts the letter by half of that, clear of the bar
    // below, as in the logotype.
    g.drawText ("K", tile.withTrimmedBottom (s * 0.1f), juce::Justification::centred, false);
    g.setColour (paletteWhite.withAlpha (0.8f));
    g.fillRoundedRectangle (juce::Rectangle<float> (tile.getCentreX() - s * 0.06f, tile.getBottom() - s * 0.11f, s * 0.12f, s * 0.025f), s * 0.0125f);
    return image;
}
} // namespace

// Exit codes: 2 for wrong usage, 1 when the folder or a picture cannot be written, 0 when all
// pictures are on disk.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: kelvo-art OUTPUT_FOLDER\n";
        return 2;
    }

    // Declared before the pictures, so JUCE is set up before the first font or image is used and
    // shut down only after the images are gone.
    const juce::ScopedJuceInitialiser_GUI juceInit;
    // A relative argument is taken from the working directory; getChildFile uses an absolute path
    // as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // An existing folder counts as success, so the tool can be run again on the same one.
    if (! folder.createDirectory())
    {
        std::cerr << "kelvo-art: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // All pictures are drawn while this array is filled, before the first file is written. The
    // names are what ends up in the output folder.
    const std::pair<const char*, juce::Image> pictures[] = {
        { "KELVO_BG.png", drawBackground (false) },
        { "KELVO_BG_GRIT.png", drawBackground (true) },
        { "KELVO_KNOB_WHITE.png", drawKnob (192, false) },
        { "KELVO_SLIDER_WHITE.png", drawThumb (80, 80, false) },
        { "KELVO_SLIDER_PINK.png", drawThumb (144, 80, true) },
        { "VURN_KNOB_WHITE.png", drawKnob (128, true) },
        { "KELVO_GRID.png", drawGrid() },
        { "kelvo-icon.png", drawIcon (256) },
    };

    for (const auto& [name, image] : pictures)
    {
        const auto file = folder.getChildFile (name);
        // The first failure ends the run; files written before it stay in the folder.
        if (! writePng (image, file))
        {
            std::cerr << "kelvo-art: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << " " << image.getWidth() << "x" << image.getHeight() << "\n";
    }

    return 0;
}

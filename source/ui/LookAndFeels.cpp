/*
 * Paints the plug-in's custom controls: capsule buttons, image-based faders and knobs, hover
 * shading over a background picture, bare call-out boxes and dialog text fields. The framework
 * calls these overrides during painting with the component's geometry and mouse state, and
 * colours, angles and positions are worked out afresh on each call. The only state kept here is
 * the thumb or cap image, plus the thumb's area, so those must be set before anything shows.
 * Animated buttons are recognised by dynamic_cast and supply their own colours or hover amount.
 */
#include "ui/LookAndFeels.h"

#include "BinaryData.h"
#include "ui/Buttons.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
// Shared by the button fills, the hover shade and the dialog fields, so a change here rounds them
// all alike.
constexpr float capsuleRadius = 12.0f;

bool isMouseOverButtonOrChild (juce::Button& button)
{
    return button.isMouseOver (true);
}

// Turns a hover amount into ink of matching opacity, replacing the palette colour's own alpha. An
// amount of 0.5 gives 0.8 * 0.5 = 0.4, so alpha 102; 1.0 gives 204, which lets the picture show
// through even at full hover. The clamp keeps out-of-range amounts from wrapping in the 8-bit
// cast.
juce::Colour hitboxShade (float amount)
{
    const float a = 0.8f * amount;
    const auto alpha = a <= 0.0f ? 0 : (a >= 1.0f ? 255 : juce::roundToInt (a * 255.0f));
    return paletteInk.withAlpha (static_cast<juce::uint8> (alpha));
}
} // namespace

juce::Typeface::Ptr KelvoLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return mapTypeface (font);
}

void KelvoButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    juce::Colour fill;

    // An animated button's current colour already reflects its state, so the flags are ignored for
    // it. For others, hover or press wins over the toggle state.
    if (auto* animated = dynamic_cast<AnimatedKelvoTextButton*> (&button))
        fill = animated->getCurrentFillColour();
    else if (highlighted || down || isMouseOverButtonOrChild (button))
        fill = paletteWhite;
    else
        fill = button.getToggleState() ? palettePink : paletteDark;

    g.setColour (fill);
    // Inset by one pixel on each side; jmax keeps the size from going negative on a tiny button.
    g.fillRoundedRectangle (juce::Rectangle<int> (1, 1, juce::jmax (0, button.getWidth() - 2), juce::jmax (0, button.getHeight() - 2)).toFloat(), capsuleRadius);
}

void KelvoButtonLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    juce::Colour text;

    if (auto* animated = dynamic_cast<AnimatedKelvoTextButton*> (&button))
    {
        text = animated->getCurrentTextColour();
    }
    else
    {
        const bool active = highlighted || down || isMouseOverButtonOrChild (button) || button.isDown();
        // Pairs with the fill chosen in drawButtonBackground: pink or ink text on the white hover
        // fill, white on pink when toggled on, grey on dark when off. Change the two together.
        if (button.getToggleState())
            text = active ? palettePink : paletteWhite;
        else
            text = active ? paletteInk : paletteGreyText;
    }

    g.setColour (text);
    g.setFont (montserrat (18.0f));
    // The box starts at 1 and is 4 shorter than the button, so text sits one pixel above the
    // middle: at height 30 its centre is 14, not 15.
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (6, 1, juce::jmax (0, button.getWidth() - 12), juce::jmax (0, button.getHeight() - 4)),
                juce::Justification::centred,
                true);
}

KelvoThumbLAF::KelvoThumbLAF (juce::Image thumb, juce::Rectangle<int> thumbArea)
{
    setThumb (std::move (thumb), thumbArea);
}

// Image and area belong together, as the area's size places the image. Nothing is repainted here;
// the caller must repaint sliders using this look.
void KelvoThumbLAF::setThumb (juce::Image thumb, juce::Rectangle<int> thumbArea)
{
    thumbImage = std::move (thumb);
    thumbRect = thumbArea;
}

void KelvoThumbLAF::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float, float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    if (! thumbImage.isValid())
        return;

    const int tw = thumbRect.getWidth();
    const int th = thumbRect.getHeight();
    // Position comes from the slider's value, including any skew, and not from the pixel positions
    // the framework passes in.
    const auto p = static_cast<float> (slider.valueToProportionOfLength (slider.getValue()));

    // Limits for the thumb's centre, half a thumb inside each end so it stays within the track.
    // With y 0, height 200 and a 40-pixel thumb, bottom is 180 and top is 20; p 0.25 puts the
    // centre at 140 and the top edge at 120.
    const float bottom = static_cast<float> (y + height) - static_cast<float> (th) / 2.0f;
    const float top = static_cast<float> (y) + static_cast<float> (th) / 2.0f;

    const int left = x + (width - tw) / 2 + 3;
    const int topEdge = juce::roundToInt (bottom + p * (top - bottom)) - th / 2;

    // Drawn at the image's own size, without scaling to thumbRect.
    g.drawImageAt (thumbImage, left, topEdge);
}

KelvoKnobLAF::KelvoKnobLAF (juce::Image knob)
    : knobImage (std::move (knob))
{
}

void KelvoKnobLAF::setKnobImage (juce::Image knob)
{
    knobImage = std::move (knob);
}

bool KelvoKnobLAF::drawKnobImage (juce::Graphics& g, const juce::Image& image, int x, int y, int width, int height, float position, float startAngle, float endAngle)
{
    if (! image.isValid() || image.getWidth() < 1 || image.getHeight() < 1)
        return false;

    const auto iw = static_cast<float> (image.getWidth());
    const auto ih = static_cast<float> (image.getHeight());
    const float angle = startAngle + position * (endAngle - startAngle);
    // The smaller ratio fits the whole image in the box without distorting it.
    const float s = juce::jmin (static_cast<float> (width) / iw, static_cast<float> (height) / ih);

    // The order matters: rotate about the centre in image pixels, then scale, then centre in the
    // box. A 100 x 100 image in a 50 x 80 box gets s 0.5 and offsets 0 and 15.
    const auto transform = juce::AffineTransform::rotation (angle, iw / 2.0f, ih / 2.0f)
                               .scaled (s)
                               .translated ((static_cast<float> (width) - s * iw) / 2.0f + static_cast<float> (x),
                                            (static_cast<float> (height) - s * ih) / 2.0f + static_cast<float> (y));
    g.drawImageTransformed (image, transform);
    return true;
}

void KelvoKnobLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle, float endAngle, juce::Slider&)
{
    drawKnobImage (g, knobImage, x, y, width, height, position, startAngle, endAngle);
}

KelvoSmallWhiteKnobLAF::KelvoSmallWhiteKnobLAF()
    : knobImage (juce::ImageCache::getFromMemory (BinaryData::VURN_KNOB_WHITE_png, BinaryData::VURN_KNOB_WHITE_pngSize))
{
}

KelvoSmallWhiteKnobLAF::KelvoSmallWhiteKnobLAF (juce::Image knob)
    : knobImage (std::move (knob))
{
}

void KelvoSmallWhiteKnobLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle, float endAngle, juce::Slider& slider)
{
    // The false result is what triggers the framework's own knob; KelvoKnobLAF ignores it and
    // draws nothing.
    if (! KelvoKnobLAF::drawKnobImage (g, knobImage, x, y, width, height, position, startAngle, endAngle))
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, position, startAngle, endAngle, slider);
}

juce::Typeface::Ptr TavGlobalLNF::getTypefaceForFont (const juce::Font& font)
{
    return mapTypeface (font);
}

void TransparentCalloutLaf_Global::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&)
{
}

int TransparentCalloutLaf_Global::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 0;
}

void TavLabHitboxLNF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted, bool down)
{
    float amount = 0.0f;

    if (auto* source = dynamic_cast<HoverAmountSource*> (&button))
    {
        // The button's own amount replaces the highlighted and down flags, so the shade can still
        // fade after the mouse leaves.
        amount = source->getHoverAmount();
        if (amount <= 0.001f)
            return;
    }
    else
    {
        if (! (highlighted || down))
            return;
        amount = 1.0f;
    }

    g.setColour (hitboxShade (amount));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), capsuleRadius);
}

// Left empty so a button's text is never painted over the picture.
void TavLabHitboxLNF::drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool)
{
}

namespace TavDialog
{
juce::Typeface::Ptr TavDialogLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return mapTypeface (font);
}

void TavDialogLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), capsuleRadius);
}

void TavDialogLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Passing true counts focus held by a child component as the editor's own.
    if (! editor.hasKeyboardFocus (true))
        return;

    g.setColour (paletteWhite);
    g.drawRoundedRectangle (juce::Rectangle<float> (0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f), capsuleRadius, 2.0f);
}
} // namespace TavDialog

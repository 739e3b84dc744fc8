#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that animates a hover amount of its own (0..1) for TavLabHitboxLNF to draw. */
class HoverAmountSource
{
public:
    virtual ~HoverAmountSource() = default;
    virtual float getHoverAmount() const noexcept = 0;
};

/** Base of the image-and-flat-colour look-and-feels: maps every font to the embedded faces. */
class KelvoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};

/** The character-stage switches: a filled rounded capsule with centred Montserrat text. */
class KelvoButtonLAF : public KelvoLookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

/** Faders: draws only the thumb image (the track is part of the background picture). */
class KelvoThumbLAF : public KelvoLookAndFeel
{
public:
    KelvoThumbLAF() = default;
    KelvoThumbLAF (juce::Image thumb, juce::Rectangle<int> thumbArea);

    void setThumb (juce::Image thumb, juce::Rectangle<int> thumbArea);

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;

private:
    juce::Image thumbImage;
    juce::Rectangle<int> thumbRect;
};

/** Large knobs: the cap image rotated about its centre and scaled into the knob's box. */
class KelvoKnobLAF : public KelvoLookAndFeel
{
public:
    KelvoKnobLAF() = default;
    explicit KelvoKnobLAF (juce::Image knob);

    void setKnobImage (juce::Image knob);

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** Draws image rotated for the position into the box; false (nothing drawn) without an image. */
    static bool drawKnobImage (juce::Graphics& g, const juce::Image& image, int x, int y, int width, int height, float position, float startAngle, float endAngle);

private:
    juce::Image knobImage;
};

/** The input-filter knobs: the small white cap, or the framework's knob without one. */
class KelvoSmallWhiteKnobLAF : public KelvoLookAndFeel
{
public:
    /** Loads "VURN_KNOB_WHITE_png" through the image cache. */
    KelvoSmallWhiteKnobLAF();
    explicit KelvoSmallWhiteKnobLAF (juce::Image knob);

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    juce::Image knobImage;
};

/** Base of the call-out look. */
class TavGlobalLNF : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};

/** Call-out boxes that show only their content: no background, no border. */
class TransparentCalloutLaf_Global : public TavGlobalLNF
{
public:
    void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox& box) override;
};

/** Invisible hit areas over the background picture that darken while hovered or pressed. */
class TavLabHitboxLNF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

namespace TavDialog
{
/** Dialog contents and their hosts: embedded fonts and rounded text fields with a focus outline. */
class TavDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
};
} // namespace TavDialog

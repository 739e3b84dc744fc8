#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

#include "ui/InlineInputCapsule.h"

/** Lenient number parsing for typed values: digits, at most one '.', at most one ',' (taken as the
    decimal point when there is no '.'), a sign only first, trailing spaces allowed; no units,
    nothing else. Returns false, leaving result untouched, for anything it does not accept. */
bool parseLenientNumber (const juce::String& text, double& result);

/** The knob and fader control: Shift for fine drags, a value read-out that shows while touched
    and fades afterwards (over the control or in a caption label that normally shows the name),
    typed entry on double-click, and value texts that plain numbers or functions given by the
    owner (a parameter's own texts) provide.

    The mouse wheel moves the value as the framework does and shows the read-out as a touch does.
    Alt+click is a plain click: the framework's click-to-default is left off.

    Runs on the message thread; its animation uses a private timer. Times come from UiClock.
*/
class InteractiveSlider : public juce::Slider
    , public juce::Timer
{
public:
    static constexpr int captionNameFadeOutMs = 100;
    static constexpr int captionValueFadeInMs = 50;
    static constexpr int captionHoldMs = 2500;
    static constexpr int captionValueFadeOutMs = 100;
    static constexpr int captionNameFadeInMs = 50;
    static constexpr int overlayHoldMs = 2500;
    static constexpr int overlayFadeMs = 500;
    static constexpr int overlayFadeTickMs = 33;
    static constexpr int captionTickMs = 16;

    /** The label used for typed entry directly over a slider without a caption. */
    class InlineEditLabel : public juce::Label
    {
    public:
        InlineEditLabel (juce::Colour textColour, float fontHeight, juce::String fontFamily, bool fontBold);

        juce::TextEditor* createEditorComponent() override;

        juce::Colour getTextColour() const noexcept { return colour; }

    private:
        juce::Colour colour;
        float height;
        juce::String family;
        bool bold;
    };

    /** The caption cross-fade, in the order it runs; the numbers are part of the contract. */
    enum class CaptionPhase
    {
        idle = 0,
        nameFadingOut = 1,
        valueFadingIn = 2,
        pressed = 3,
        holding = 4,
        valueFadingOut = 5,
        nameFadingIn = 6
    };

    /** Texts given by the owner in place of the plain number texts. toText shows a value;
        fromText reads trimmed, non-empty typed text, giving nothing to leave the value as it is.
        Without fromText, readNumber (when given) takes the lenient reader's place: it finds the
        number in trimmed typed text, which the slider then rounds and limits as its own. */
    struct ValueTextFunctions
    {
        std::function<juce::String (double)> toText;
        std::function<std::optional<double> (const juce::String&)> fromText;
        std::function<std::optional<double> (const juce::String&)> readNumber;
    };

    InteractiveSlider();
    ~InteractiveSlider() override;

    void setValueTextFunctions (ValueTextFunctions functions)
    {
        textFunctions = std::move (functions);
        repaint();
    }

    void setDragPixelsNormal (int pixels) { dragPixelsNormal = juce::jmax (1, pixels); }
    void setDragPixelsFine (int pixels) { dragPixelsFine = juce::jmax (1, pixels); }
    void setDecimalPlaces (int places) { decimalPlaces = juce::jlimit (0, 10, places); }
    void setIntegerDisplay (bool shouldBeInteger) { integerDisplay = shouldBeInteger; }
    void setShowValueOverlay (bool shouldShow)
    {
        showValueOverlay = shouldShow;
        repaint();
    }
    void setValueFontName (const juce::String& name)
    {
        valueFontName = name;
        repaint();
    }
    void setValueFontSize (float size)
    {
        valueFontSize = size;
        repaint();
    }
    void setValueFontBold (bool shouldBeBold)
    {
        valueFontBold = shouldBeBold;
        repaint();
    }

    /** Where the read-out is drawn: left edge x, top y, and bottom limit (the rectangle's bottom). */
    void setValueTextArea (std::optional<juce::Rectangle<int>> area)
    {
        valueTextArea = area;
        repaint();
    }

    /** Attaches the label that shows the name and, while touched, the value. */
    void setCaptionLabel (juce::Label* label);
    juce::Label* getCaptionLabel() const noexcept { return caption.getComponent(); }

    int getDragPixelsNormal() const noexcept { return dragPixelsNormal; }
    int getDragPixelsFine() const noexcept { return dragPixelsFine; }
    float getValueAlpha() const noexcept { return valueAlpha; }
    bool isEditing() const noexcept { return editing; }
    CaptionPhase getCaptionPhase() const noexcept { return captionPhase; }
    const juce::String& getSavedCaption() const noexcept { return savedCaption; }
    InlineInputCapsule* getOpenCapsule() const noexcept { return capsule.get(); }
    InlineEditLabel* getInlineEditLabel() const noexcept { return inlineLabel.get(); }

    /** The font of the value read-out: embedded Jost or Montserrat, or a system font. */
    juce::Font getReadoutFont() const { return resolveReadoutFont (valueFontName, valueFontSize, valueFontBold); }
    static juce::Font resolveReadoutFont (const juce::String& family, float size, bool bold);

    /** Closes any open typed-entry field without committing it. */
    void closeTypedEntry();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void valueChanged() override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    void timerCallback() override;

private:
    void showValueNow();
    void resetValueDisplay();
    void startCaptionDisplay();
    void enterPhase (CaptionPhase phase);
    void setCaptionAlpha (float alpha);
    void restoreSavedCaption();
    juce::String valueText();
    void openCapsuleEntry();
    void openInlineLabelEntry();
    void commitFromCapsule (const juce::String& text);
    void cancelFromCapsule();
    void commitFromInlineLabel (InlineEditLabel& label);
    void setValueFromTyping (double value);
    void updateDragExtent (const juce::ModifierKeys& mods);
    juce::MouseEvent continuousDragEvent (const juce::MouseEvent& e);

    int dragPixelsNormal = 500;
    int dragPixelsFine = 4000;
    int decimalPlaces = 2;
    bool integerDisplay = false;
    bool showValueOverlay = true;
    juce::String valueFontName { "Jost" };
    float valueFontSize = 26.0f;
    bool valueFontBold = true;
    std::optional<juce::Rectangle<int>> valueTextArea;
    juce::Component::SafePointer<juce::Label> caption;
    ValueTextFunctions textFunctions;

    juce::String savedCaption;
    float valueAlpha = 0.0f;
    bool editing = false;
    CaptionPhase captionPhase = CaptionPhase::idle;
    juce::uint32 phaseStartMs = 0;
    bool released = false;
    bool overlayFadeStarted = false;
    juce::int64 overlayFadeStartMs = 0;
    std::shared_ptr<InlineInputCapsule> capsule;
    std::unique_ptr<InlineEditLabel> inlineLabel;

    // Drag bookkeeping that keeps the value continuous when Shift changes the resolution mid-drag.
    juce::Point<float> dragStartPos;
    juce::Point<float> dragLastPos;
    double dragStartProportion = 0.0;
    double dragProportion = 0.0;
    int currentDragPixels = 500;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InteractiveSlider)
};

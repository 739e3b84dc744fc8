#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

/** Lenient number parsing for typed values: digits, at most one '.', at most one ',' (taken as the
    decimal point when there is no '.'), a sign only first, trailing spaces allowed; no units,
    nothing else. Returns false, leaving result untouched, for anything it does not accept. */
bool parseLenientNumber (const juce::String& text, double& result);

/** A small borderless text field that opens over a caption label for typed entry.

    It fades in and out over 50 ms on its own timer, commits on Return, cancels on Escape, loss of
    focus or any mouse press outside itself, and then calls onClosed once its fade-out ends. It is
    a global mouse listener while open. Message thread only.
*/
class InlineInputCapsule : public juce::Component
    , public juce::Timer
    , public std::enable_shared_from_this<InlineInputCapsule>
{
public:
    static constexpr int fadeInMs = 50;
    static constexpr int fadeOutMs = 50;
    static constexpr int capsuleWidth = 64;
    static constexpr int capsuleHeight = 32;

    enum class State
    {
        fadingIn,
        shown,
        closing
    };

    InlineInputCapsule();
    ~InlineInputCapsule() override;

    /** Adds the capsule to parent, centred on the anchor, and gives its text field the focus. */
    void show (juce::Component& parent, juce::Rectangle<int> anchor, juce::Colour textColour);

    void commit();
    void cancel();

    /** Closes at once without calling anything: stops listening, hides and leaves its parent. */
    void dismiss();

    State getState() const noexcept { return state; }
    juce::TextEditor& getEditor() noexcept { return editor; }

    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;

    std::function<void (const juce::String&)> onCommit;
    std::function<void()> onCancel;
    std::function<void()> onClosed;

private:
    void startClosing();

    juce::TextEditor editor;
    std::shared_ptr<InlineInputCapsule> selfReference;
    State state = State::fadingIn;
    juce::uint32 stateStartMs = 0;
    bool listeningGlobally = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InlineInputCapsule)
};

/** The knob and fader control: Shift for fine drags, a value read-out that shows while touched
    and fades afterwards (over the control or in a caption label that normally shows the name),
    typed entry on double-click, and value texts that know the two input filters' "OFF" positions
    (the component property "filterParam" names the filter: "inputHpf" or "inputLpf").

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

    InteractiveSlider();
    ~InteractiveSlider() override;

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
    int getCaptionPhase() const noexcept { return captionPhase; }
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
    void paint (juce::Graphics& g) override;
    void valueChanged() override;
    double getValueFromText (const juce::String& text) override;
    juce::String getTextFromValue (double value) override;

    void timerCallback() override;

private:
    void showValueNow();
    void resetValueDisplay();
    void startCaptionDisplay();
    void enterPhase (int phase);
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

    juce::String savedCaption;
    float valueAlpha = 0.0f;
    bool editing = false;
    int captionPhase = 0;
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

/*
 * Drives an InteractiveSlider by calling its mouse and timer handlers directly, then reads back
 * the value, caption text and phase, alpha and timer interval. The number tests go through
 * getTextFromValue and getValueFromText. The caption, overlay and entry tests first create a
 * UiClock::ScopedManual, so that time moves just when a test moves it; uitest::timerFor then
 * advances that clock and runs the component's timer, in 16 ms ticks unless a step is given. A
 * double-click opens a capsule over an attached caption or, with no caption, an inline label.
 */
#include "ui/InteractiveSlider.h"
#include "editor/SliderTexts.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
// The text editor's own message ids for Return and Escape (delivered asynchronously by the
// framework; the tests hand them over directly).
constexpr int textEditorReturnMessage = 0x10003002;
constexpr int textEditorEscapeMessage = 0x10003003;

// Both filter knobs share the range 0 to 20001, wider than the readable 10 to 20000 so that an end
// can stand for OFF. The text functions chosen by filterId decide which end: 0 for inputHpf, 20001
// for inputLpf.
void makeFilterKnob (InteractiveSlider& s, const char* filterId)
{
    s.setRange (0.0, 20001.0);
    s.setValueTextFunctions (filterTextFunctions (filterId));
    s.setIntegerDisplay (true);
    s.setDecimalPlaces (0);
}
} // namespace

TEST (InteractiveSliderText, FormatsValuesWithOffPositionsAndNoNegativeZero)
{
    InteractiveSlider plain, hpf, lpf;
    plain.setRange (-24.0, 24.0);
    makeFilterKnob (hpf, "inputHpf");
    makeFilterKnob (lpf, "inputLpf");

    // Two decimals are shown by default, and a value that rounds to zero loses its minus sign. In
    // integer display 2.5 reads 3, so a positive half goes up.
    EXPECT_EQ (plain.getTextFromValue (-3.456), "-3.46");
    EXPECT_EQ (plain.getTextFromValue (-0.001), "0.00");
    EXPECT_EQ (plain.getTextFromValue (12.0), "12.00");
    plain.setIntegerDisplay (true);
    EXPECT_EQ (plain.getTextFromValue (-0.4), "0");
    EXPECT_EQ (plain.getTextFromValue (2.5), "3");

    EXPECT_EQ (hpf.getTextFromValue (0.0), "OFF");
    // On display the OFF limit acts as if on the rounded value: 9.4 rounds to 9, below 10, and
    // reads OFF, while 9.6 reads 10. At the other end 20000.6 is nearer to 20001 and reads OFF.
    // Typed text is judged before rounding instead.
    EXPECT_EQ (hpf.getTextFromValue (9.4), "OFF");
    EXPECT_EQ (hpf.getTextFromValue (9.6), "10");
    EXPECT_EQ (lpf.getTextFromValue (20000.4), "20000");
    EXPECT_EQ (lpf.getTextFromValue (20000.6), "OFF");
    EXPECT_EQ (lpf.getTextFromValue (20001.0), "OFF");
}

TEST (InteractiveSliderText, TypedEntryTable)
{
    InteractiveSlider plain, hpf, lpf, withUnits;
    plain.setRange (-24.0, 24.0);
    // getValueFromText returns the current value for text it can't read, so the sliders start at
    // values that no accepted entry gives. An expected 7, 500 or 5000 in the table therefore means
    // that the text was rejected.
    plain.setValue (7.0);
    withUnits.setRange (-24.0, 24.0);
    withUnits.setValue (7.0);
    withUnits.setValueTextFunctions (plainNumberTextFunctions());
    makeFilterKnob (hpf, "inputHpf");
    makeFilterKnob (lpf, "inputLpf");
    hpf.setValue (500.0);
    lpf.setValue (5000.0);

    struct Case
    {
        InteractiveSlider* slider;
        const char* text;
        double expected;
    };
    // Filter entries are limited to 10 to 20000 unless they mean OFF: 25000 gives 20000 on the
    // inputHpf knob, but 20000.01 on the inputLpf knob is already past the limit and gives 20001.
    const Case cases[] = {
        { &hpf, "off", 0.0 },
        { &hpf, "OFF", 0.0 },
        { &hpf, " Off ", 0.0 },
        { &lpf, "off", 20001.0 },
        { &plain, "off", 7.0 }, // "off" means nothing to other sliders
        { &hpf, "9.99", 0.0 }, // tested before rounding
        { &hpf, "10.4", 10.0 },
        { &hpf, "25000", 20000.0 },
        { &lpf, "20000", 20000.0 },
        { &lpf, "20000.01", 20001.0 },
        { &lpf, "3", 10.0 },
        { &plain, "1,5", 1.5 },
        { &plain, "+3", 3.0 },
        { &plain, "-2.345", -2.35 },
        { &plain, "-0", 0.0 },
        { &plain, "99", 24.0 }, // clamped to the range
        { &plain, "-99", -24.0 },
        { &plain, "1.000,5", 7.0 },
        { &plain, "1..5", 7.0 },
        { &plain, "--2", 7.0 },
        { &plain, "2-", 7.0 },
        { &plain, "5 dB", 7.0 },
        { &plain, "", 7.0 },
        { &plain, "   ", 7.0 },
        { &plain, ".", 7.0 },
        { &plain, "1e3", 7.0 },
        { &plain, "inf", 7.0 },
        { &plain, "nan", 7.0 },
        // A parameter's own reader takes units; the slider still rounds and limits what it reads.
        { &withUnits, "5 dB", 5.0 },
        { &withUnits, "-2.345dB", -2.35 },
        { &withUnits, "99 dB", 24.0 },
        { &withUnits, "1e999", 24.0 },
        { &withUnits, "dB", 7.0 },
        { &withUnits, "nan", 7.0 },
        { &hpf, "300 ms", 300.0 },
        { &hpf, "2k", 500.0 },
        { &lpf, "120 Hz", 5000.0 },
    };

    // Reading text must not change the slider: rows after the one that gives 24 still expect the
    // preset 7 for rejected text.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (c.slider->getValueFromText (c.text), c.expected) << "'" << c.text << "'";

    // Spaces around the number and a missing leading digit are accepted. A 1 followed by 400 zeros
    // is beyond the largest double, about 1.8e308, and must be reported as a failure.
    double parsed = 0.0;
    EXPECT_TRUE (parseLenientNumber ("  .5 ", parsed));
    EXPECT_DOUBLE_EQ (parsed, 0.5);
    EXPECT_FALSE (parseLenientNumber ("1" + juce::String::repeatedString ("0", 400), parsed));
}

TEST (InteractiveSliderDrag, ShiftGivesFineResolutionAlsoWhenChangedMidDrag)
{
    InteractiveSlider s;
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setRange (0.0, 1.0);
    s.setBounds (0, 0, 96, 96);

    // Runs one press, drag and release from a value of 0 and returns the result. A step gives the
    // pixels moved up since the previous step and whether Shift is held. The y coordinate falls as
    // the pointer goes up, and the mouse-down position stays at start throughout.
    auto drag = [&] (bool shiftAtStart, std::initializer_list<std::pair<float, bool>> steps) {
        s.setValue (0.0, juce::dontSendNotification);
        const juce::Point<float> start (48.0f, 48.0f);
        s.mouseDown (uitest::mouseEvent (s, start, uitest::leftButton (shiftAtStart), start));
        float y = start.y;
        for (const auto& [up, shift] : steps)
        {
            y -= up;
            s.mouseDrag (uitest::mouseEvent (s, { start.x, y }, uitest::leftButton (shift), start));
        }
        s.mouseUp (uitest::mouseEvent (s, { start.x, y }, uitest::leftButton(), start));
        return s.getValue();
    };

    EXPECT_NEAR (drag (false, { { 250.0f, false } }), 0.5, 1e-6);
    // Fine mode needs 4000 px for the whole range instead of 500, so 250 px gives 0.0625.
    EXPECT_NEAR (drag (true, { { 250.0f, true } }), 250.0 / 4000.0, 1e-6);
    EXPECT_NEAR (drag (false, { { 500.0f, false } }), 1.0, 1e-6);

    // Pressing Shift half-way on: the first 250 px count at 1/500, the next 400 px at 1/4000.
    EXPECT_NEAR (drag (false, { { 250.0f, false }, { 400.0f, true } }), 0.5 + 0.1, 1e-6);
    // Releasing Shift half-way on: no jump, the rest at full speed.
    EXPECT_NEAR (drag (true, { { 400.0f, true }, { 50.0f, false } }), 0.1 + 0.1, 1e-6);
    EXPECT_EQ (s.getDragPixelsFine(), 4000);
}

TEST (InteractiveSliderCaption, NameValueCrossFadeTimeline)
{
    // The clock has to be manual before the first press, since the fades are timed from it. The
    // phases checked below are 1 name fading out, 2 value fading in, 3 value shown while pressed,
    // 4 hold, 5 value fading out, 6 name fading in and 0 at rest.
    UiClock::ScopedManual clock;
    juce::Component parent;
    juce::Label caption;
    caption.setText ("IN", juce::dontSendNotification);
    InteractiveSlider s;
    s.setSliderStyle (juce::Slider::LinearVertical);
    // If the thumb jumped to the press at y = 100, the value would no longer be -6 and the caption
    // checks would fail.
    s.setSliderSnapsToMousePosition (false);
    s.setRange (-24.0, 24.0);
    s.setValue (-6.0);
    parent.addAndMakeVisible (s);
    parent.addAndMakeVisible (caption);
    s.setBounds (0, 0, 72, 336);
    s.setCaptionLabel (&caption);
    s.setShowValueOverlay (false);
    // The slider keeps the name once the label is attached, because the value later overwrites the
    // label's text and the name has to be restored.
    EXPECT_EQ (s.getSavedCaption(), "IN");

    s.mouseDown (uitest::mouseEvent (s, { 36.0f, 100.0f }, uitest::leftButton(), { 36.0f, 100.0f }));
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 1);
    EXPECT_TRUE (s.isTimerRunning());

    // The name fades linearly over 100 ms, so 48 ms leaves an alpha of 0.52. Six ticks make 96 ms;
    // the seventh, at 112 ms, is the first that can swap in the value.
    uitest::timerFor (clock, s, 3); // 48 ms into the name fade-out
    EXPECT_EQ (caption.getText(), "IN");
    EXPECT_NEAR (caption.getAlpha(), 1.0f - 48.0f / 100.0f, 0.01f);

    uitest::timerFor (clock, s, 4); // 112 ms: the value replaces the name
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 2);
    EXPECT_EQ (caption.getText(), "-6.00");

    uitest::timerFor (clock, s, 4); // value faded in, still pressed
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 3);
    EXPECT_FLOAT_EQ (caption.getAlpha(), 1.0f);

    s.setValue (-5.5); // moving shows the new value at once
    EXPECT_EQ (caption.getText(), "-5.50");

    s.mouseUp (uitest::mouseEvent (s, { 36.0f, 100.0f }, uitest::leftButton(), { 36.0f, 100.0f }));
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 4);

    // The hold lasts 2500 ms from the release: 155 ticks stop just short of it, and two more reach
    // 2512 ms, where the value starts to fade.
    uitest::timerFor (clock, s, 155); // 2480 ms of hold
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 4);
    uitest::timerFor (clock, s, 2);
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 5);

    uitest::timerFor (clock, s, 7); // value fades out, the name comes back
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 6);
    EXPECT_EQ (caption.getText(), "IN");
    uitest::timerFor (clock, s, 4);
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 0);
    EXPECT_FLOAT_EQ (caption.getAlpha(), 1.0f);
    uitest::timerFor (clock, s, 1);
    EXPECT_FALSE (s.isTimerRunning());

    // A press during the hold only restarts the hold: no flicker back to the name.
    s.mouseDown (uitest::mouseEvent (s, { 36.0f, 100.0f }, uitest::leftButton(), { 36.0f, 100.0f }));
    s.mouseUp (uitest::mouseEvent (s, { 36.0f, 100.0f }, uitest::leftButton(), { 36.0f, 100.0f }));
    // The release came before the name had faded out, yet the sequence runs on: 20 ticks, 320 ms,
    // cover both fades and end in the hold.
    uitest::timerFor (clock, s, 20);
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 4);
    s.mouseDown (uitest::mouseEvent (s, { 36.0f, 100.0f }, uitest::leftButton(), { 36.0f, 100.0f }));
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 4);
    EXPECT_EQ (caption.getText(), "-5.50");
}

TEST (InteractiveSliderOverlay, WithoutCaptionShowsValueThenFadesOverHalfASecond)
{
    UiClock::ScopedManual clock;
    InteractiveSlider s;
    s.setRange (0.0, 1.0);
    s.setBounds (0, 0, 96, 96);

    s.mouseDown (uitest::mouseEvent (s, { 48.0f, 48.0f }, uitest::leftButton(), { 48.0f, 48.0f }));
    EXPECT_FLOAT_EQ (s.getValueAlpha(), 1.0f);
    s.mouseUp (uitest::mouseEvent (s, { 48.0f, 48.0f }, uitest::leftButton(), { 48.0f, 48.0f }));
    EXPECT_FLOAT_EQ (s.getValueAlpha(), 1.0f);
    // A single 2500 ms timeout covers the hold, then the timer changes to 33 ms for the fade, so
    // the interval tells which stage the overlay is in.
    EXPECT_EQ (s.getTimerInterval(), 2500);

    clock.advance (2500);
    s.timerCallback(); // hold over: the fade starts
    EXPECT_EQ (s.getTimerInterval(), 33);
    EXPECT_FLOAT_EQ (s.getValueAlpha(), 1.0f);

    // One tick of 250 ms gives half of the 500 ms fade, because alpha follows the elapsed time and
    // not the number of callbacks.
    uitest::timerFor (clock, s, 1, 250);
    EXPECT_NEAR (s.getValueAlpha(), 0.5f, 0.001f);
    uitest::timerFor (clock, s, 1, 250);
    EXPECT_FLOAT_EQ (s.getValueAlpha(), 0.0f);
    EXPECT_FALSE (s.isTimerRunning());
}

TEST (InteractiveSliderOverlay, ReadoutIsDrawnOverTheControlWhileShown)
{
    UiClock::ScopedManual clock;
    InteractiveSlider s;
    s.setRange (0.0, 1000.0);
    s.setValue (500.0);
    s.setBounds (0, 0, 96, 96);
    // With fill, outline and thumb transparent, red pixels can come from the read-out text, which
    // makes counting them a test of whether it is drawn.
    s.setColour (juce::Slider::textBoxTextColourId, juce::Colours::red);
    s.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
    s.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentBlack);
    s.setColour (juce::Slider::thumbColourId, juce::Colours::transparentBlack);
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    auto redPixels = [&] {
        const auto image = uitest::render (s);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getRed() > 150 && image.getPixelAt (x, y).getAlpha() > 100)
                    ++n;
        return n;
    };

    EXPECT_EQ (redPixels(), 0);
    s.mouseDown (uitest::mouseEvent (s, { 48.0f, 48.0f }, uitest::leftButton(), { 48.0f, 48.0f }));
    EXPECT_GT (redPixels(), 50);
}

TEST (InteractiveSliderEntry, CapsuleCommitsCancelsAndOpensOnlyOnce)
{
    UiClock::ScopedManual clock;
    juce::Component parent;
    parent.setSize (300, 500);
    juce::Label caption;
    caption.setText ("CLAMP", juce::dontSendNotification);
    InteractiveSlider s;
    s.setSliderStyle (juce::Slider::LinearVertical);
    s.setSliderSnapsToMousePosition (false);
    s.setRange (-24.0, 0.0);
    s.setValue (-3.0);
    parent.addAndMakeVisible (s);
    parent.addAndMakeVisible (caption);
    s.setBounds (100, 96, 40, 336);
    caption.setBounds (80, 412, 96, 32);
    s.setCaptionLabel (&caption);

    s.mouseDoubleClick (uitest::mouseEvent (s, { 20.0f, 100.0f }));
    auto* capsule = s.getOpenCapsule();
    ASSERT_NE (capsule, nullptr);
    EXPECT_TRUE (s.isEditing());
    EXPECT_EQ (capsule->getParentComponent(), &parent);
    // The capsule is a sibling of the slider, so its bounds are in the parent's coordinates. It is
    // centred on the caption: the centre is 80 + 96 / 2 = 128, and a width of 64 puts the left
    // edge at 96.
    EXPECT_EQ (capsule->getBounds(), juce::Rectangle<int> (96, 412, 64, 32));
    EXPECT_FLOAT_EQ (caption.getAlpha(), 0.0f);

    s.mouseDoubleClick (uitest::mouseEvent (s, { 20.0f, 100.0f }));
    EXPECT_EQ (s.getOpenCapsule(), capsule);

    capsule->getEditor().setText ("-7,5", false);
    capsule->commit();
    EXPECT_DOUBLE_EQ (s.getValue(), -7.5);
    EXPECT_FALSE (s.isEditing());
    EXPECT_EQ (caption.getText(), "-7.50");
    // The caption is already at alpha 0 while the capsule is open, so a commit skips the name's
    // fade-out and starts with the value fading in. Editing ends at once, although the capsule
    // still has to fade out.
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 2);
    EXPECT_EQ (capsule->getState(), InlineInputCapsule::State::closing);

    uitest::timerFor (clock, *capsule, 4); // fade-out ends: the capsule is gone
    EXPECT_EQ (s.getOpenCapsule(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 2);

    // A press anywhere outside the capsule cancels it; the name fades back in.
    s.mouseDoubleClick (uitest::mouseEvent (s, { 20.0f, 100.0f }));
    capsule = s.getOpenCapsule();
    ASSERT_NE (capsule, nullptr);
    capsule->getEditor().setText ("-20", false);
    // The position is relative to the capsule, so -50, -50 lies outside its 64 by 32 area. The
    // typed -20 is dropped and the value stays at -7.5.
    capsule->mouseDown (uitest::mouseEvent (*capsule, { -50.0f, -50.0f }));
    EXPECT_DOUBLE_EQ (s.getValue(), -7.5);
    EXPECT_EQ (caption.getText(), "CLAMP");
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 6);

    // A press inside does not.
    uitest::timerFor (clock, *capsule, 4);
    s.mouseDoubleClick (uitest::mouseEvent (s, { 20.0f, 100.0f }));
    capsule = s.getOpenCapsule();
    ASSERT_NE (capsule, nullptr);
    capsule->mouseDown (uitest::mouseEvent (*capsule, { 10.0f, 10.0f }));
    EXPECT_NE (capsule->getState(), InlineInputCapsule::State::closing);
}

TEST (InteractiveSliderEntry, DestroyingTheSliderClosesAnOpenCapsule)
{
    UiClock::ScopedManual clock;
    juce::Component parent;
    juce::Label caption;
    caption.setText ("OUT", juce::dontSendNotification);
    parent.addAndMakeVisible (caption);
    std::weak_ptr<InlineInputCapsule> watched;
    {
        // The slider dies before its parent and caption. It can't run a fade after that, so the
        // capsule must be gone and the caption back to its name at full alpha when this block
        // ends.
        InteractiveSlider s;
        parent.addAndMakeVisible (s);
        s.setCaptionLabel (&caption);
        s.mouseDoubleClick (uitest::mouseEvent (s, { 5.0f, 5.0f }));
        ASSERT_NE (s.getOpenCapsule(), nullptr);
        watched = s.getOpenCapsule()->weak_from_this();
        EXPECT_EQ (parent.getNumChildComponents(), 3);
    }
    EXPECT_TRUE (watched.expired());
    EXPECT_EQ (parent.getNumChildComponents(), 1);
    EXPECT_EQ (caption.getText(), "OUT");
    EXPECT_FLOAT_EQ (caption.getAlpha(), 1.0f);
}

TEST (InteractiveSliderEntry, InlineLabelCommitsOnReturnAndKeepsValueOnEscape)
{
    UiClock::ScopedManual clock;
    InteractiveSlider s;
    s.setRange (0.0, 100.0);
    s.setValue (40.0);
    s.setBounds (0, 0, 96, 96);

    s.mouseDoubleClick (uitest::mouseEvent (s, { 48.0f, 48.0f }));
    auto* label = s.getInlineEditLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_TRUE (s.isEditing());
    auto* editor = label->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->getText().isEmpty());

    editor->setText ("62.5", false);
    // The call goes through Component but, being virtual, still reaches the editor's own handler.
    // It also closes the label, so label and editor must be fetched again before the next entry.
    static_cast<juce::Component*> (editor)->handleCommandMessage (textEditorReturnMessage);
    EXPECT_DOUBLE_EQ (s.getValue(), 62.5);
    EXPECT_FALSE (s.isEditing());
    EXPECT_EQ (s.getInlineEditLabel(), nullptr);
    EXPECT_FLOAT_EQ (s.getValueAlpha(), 1.0f);
    EXPECT_EQ (s.getTimerInterval(), 2500);

    s.mouseDoubleClick (uitest::mouseEvent (s, { 48.0f, 48.0f }));
    label = s.getInlineEditLabel();
    ASSERT_NE (label, nullptr);
    editor = label->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("10", false);
    static_cast<juce::Component*> (editor)->handleCommandMessage (textEditorEscapeMessage);
    EXPECT_DOUBLE_EQ (s.getValue(), 62.5);
    EXPECT_FALSE (s.isEditing());
}

TEST (InteractiveSliderWheel, MovesTheValueVisiblyAndAltClickIsAPlainClick)
{
    UiClock::ScopedManual clock;
    juce::Component parent;
    juce::Label caption ({}, "IN");
    InteractiveSlider s;
    s.setSliderStyle (juce::Slider::LinearVertical);
    s.setSliderSnapsToMousePosition (false);
    s.setRange (-24.0, 24.0);
    s.setValue (0.0);
    s.setDoubleClickReturnValue (false, 0.0);
    parent.addAndMakeVisible (s);
    parent.addAndMakeVisible (caption);
    s.setBounds (0, 0, 72, 336);
    s.setCaptionLabel (&caption);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    s.mouseWheelMove (uitest::mouseEvent (s, { 36.0f, 100.0f }), wheel);
    EXPECT_GT (s.getValue(), 0.0);
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 1); // the value read-out starts, as on a touch
    // Twelve ticks, 192 ms, take the caption through both fades. No button is down, so the value
    // ends up in the hold and not in phase 3.
    uitest::timerFor (clock, s, 12);
    EXPECT_EQ (static_cast<int> (s.getCaptionPhase()), 4); // and holds as after a release

    // Alt+click and an Alt+drag behave as without Alt: no jump, no velocity mode.
    s.setValue (0.0);
    const juce::ModifierKeys altLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    s.mouseDown (uitest::mouseEvent (s, { 36.0f, 100.0f }, altLeft, { 36.0f, 100.0f }));
    EXPECT_DOUBLE_EQ (s.getValue(), 0.0);
    s.mouseDrag (uitest::mouseEvent (s, { 36.0f, 90.0f }, altLeft, { 36.0f, 100.0f }));
    s.mouseUp (uitest::mouseEvent (s, { 36.0f, 90.0f }, altLeft, { 36.0f, 100.0f }));
    // 10 px up at 500 px for the range of 48 gives 0.96, as in a plain drag.
    EXPECT_NEAR (s.getValue(), 48.0 * 10.0 / 500.0, 0.02);
}

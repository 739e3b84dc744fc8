/*
 * Extends a slider with a temporary value readout, a drag resolution that can change in mid-drag,
 * and typed entry on a double click. With a caption label attached, the readout borrows that
 * label: timerCallback fades the name out, the value in and, after a hold, the name back. Without
 * one, paint() draws the value over the slider and the same timer holds and fades it. Typed entry
 * uses a capsule over the caption or a label inside the slider, and both end in getValueFromText
 * and setValueFromTyping. The editing flag keeps the readout quiet while an entry is open.
 */
#include "ui/InteractiveSlider.h"

#include "ui/Fonts.h"
#include "ui/UiTicker.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace
{
// The classic locale fixes '.' as the decimal point whatever the system settings, so 1.5 with two
// decimals always reads "1.50".
juce::String formatFixed (double value, int decimals)
{
    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << std::fixed << std::setprecision (decimals) << value;
    return juce::String (out.str());
}

float clamp01 (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

float phaseProgress (juce::uint32 startMs, int durationMs)
{
    const auto elapsed = static_cast<float> (UiClock::nowMs() - startMs);
    return clamp01 (elapsed / static_cast<float> (juce::jmax (1, durationMs)));
}
} // namespace

// Accepts an optional leading sign, digits and one '.' or ','. "1,5" gives 1.5, while "1e3" and "5
// dB" are refused. The result is written only on success, so callers keep their old value after a
// failure.
bool parseLenientNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return false;

    int dots = 0, commas = 0;
    for (int i = 0; i < trimmed.length(); ++i)
    {
        const auto c = trimmed[i];
        if (c >= '0' && c <= '9')
            continue;
        if (c == '.')
            ++dots;
        else if (c == ',')
            ++commas;
        else if ((c == '+' || c == '-') && i == 0)
            continue;
        else
            return false;
    }

    // With two separators it is unclear which one marks the decimals, so "1.234,5" is refused
    // rather than guessed.
    if (dots > 1 || commas > 1 || (dots > 0 && commas > 0))
        return false;

    auto normalised = trimmed.replaceCharacter (',', '.').toStdString();
    // from_chars takes a leading minus but not a plus.
    if (! normalised.empty() && normalised.front() == '+')
        normalised.erase (0, 1);

    // from_chars is locale-independent: always '.' as the decimal point.
    double value = 0.0;
    const auto* begin = normalised.data();
    const auto* end = begin + normalised.size();
    const auto [ptr, ec] = std::from_chars (begin, end, value);

    // A lone sign or dot and a number too large for a double give an error code, and a partial
    // read leaves ptr short of the end.
    if (ec != std::errc() || ptr != end || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

//==============================================================================
InteractiveSlider::InlineEditLabel::InlineEditLabel (juce::Colour textColour, float fontHeight, juce::String fontFamily, bool fontBold)
    : colour (textColour),
      height (fontHeight),
      family (std::move (fontFamily)),
      bold (fontBold)
{
}

// Runs when the label opens its editor, which the label then owns. Box and selection colours are
// transparent, so only the text and caret show, in the font that paint() uses for the readout.
juce::TextEditor* InteractiveSlider::InlineEditLabel::createEditorComponent()
{
    auto* field = new juce::TextEditor (getName());
    const auto readoutFont = InteractiveSlider::resolveReadoutFont (family, height, bold);

    field->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::highlightColourId, juce::Colours::transparentBlack);
    field->setColour (juce::TextEditor::textColourId, colour);
    field->setColour (juce::CaretComponent::caretColourId, colour);
    field->setColour (juce::TextEditor::highlightedTextColourId, colour);
    field->setFont (readoutFont);
    field->setBorder ({});
    field->setJustification (juce::Justification::centred);
    field->setCaretVisible (true);
    // Entry starts blank instead of with the current value; leaving it blank changes nothing,
    // because getValueFromText returns the current value for empty text.
    field->setText ({}, false);
    // Centres the single line by hand: a label 24 high with a font 20 high gets an indent of 2.
    field->setIndents (0, juce::roundToInt ((static_cast<float> (getHeight()) - readoutFont.getHeight()) / 2.0f));
    return field;
}

//==============================================================================
InteractiveSlider::InteractiveSlider()
{
    // The built-in text box is off because this class shows and edits the value itself.
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // Alt (or Ctrl/Cmd) would otherwise switch a drag to velocity mode behind the user's back.
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

InteractiveSlider::~InteractiveSlider()
{
    // An open entry goes first, while the members its callbacks use still exist. After that a
    // caption still showing a value gets its name back.
    closeTypedEntry();
    editing = false;
    resetValueDisplay();
    stopTimer();
}

void InteractiveSlider::closeTypedEntry()
{
    if (capsule != nullptr)
    {
        // Moving the pointer out first means the member is already null while the capsule is being
        // dismissed, and the local reference keeps the capsule alive until that is done.
        auto closing = std::move (capsule);
        closing->dismiss();
    }

    if (inlineLabel != nullptr)
    {
        // Removing the label also closes its editor. Without this line that would commit whatever
        // had been typed.
        inlineLabel->onEditorHide = nullptr;
        removeChildComponent (inlineLabel.get());
        inlineLabel.reset();
    }

    editing = false;
}

void InteractiveSlider::setCaptionLabel (juce::Label* label)
{
    caption = label;

    // The name is captured only once: later the label may be showing a value, which must not be
    // saved as its name.
    if (label != nullptr && savedCaption.isEmpty())
        savedCaption = label->getText();
}

// The two embedded families are matched by part of their name, and Jost ignores bold because it
// has a single face. Other names are looked up among the system fonts.
juce::Font InteractiveSlider::resolveReadoutFont (const juce::String& family, float size, bool bold)
{
    const auto lower = family.toLowerCase();

    if (lower.contains ("jost"))
        return jost (size);

    if (lower.contains ("montserrat"))
        return bold ? montserratBold (size) : montserrat (size);

    return juce::Font (family, size, bold ? juce::Font::bold : juce::Font::plain);
}

juce::String InteractiveSlider::valueText()
{
    return getTextFromValue (getValue());
}

void InteractiveSlider::setCaptionAlpha (float alpha)
{
    if (caption != nullptr)
        caption->setAlpha (alpha);
}

void InteractiveSlider::restoreSavedCaption()
{
    if (caption != nullptr && savedCaption.isNotEmpty())
        caption->setText (savedCaption, juce::dontSendNotification);
}

// Shows the value at full strength and leaves the timer stopped, so it stays up until the caller
// starts the hold.
void InteractiveSlider::showValueNow()
{
    stopTimer();
    overlayFadeStarted = false;
    valueAlpha = 1.0f;

    if (caption != nullptr)
    {
        caption->setText (valueText(), juce::dontSendNotification);
        caption->setAlpha (1.0f);
        caption->setVisible (true);
    }

    repaint();
}

void InteractiveSlider::resetValueDisplay()
{
    valueAlpha = 0.0f;

    if (caption != nullptr)
    {
        restoreSavedCaption();
        caption->setAlpha (1.0f);
        caption->setVisible (true);
    }

    repaint();
}

// Phase and start time change together, because timerCallback works out each alpha from the time
// since phaseStartMs.
void InteractiveSlider::enterPhase (CaptionPhase phase)
{
    captionPhase = phase;
    phaseStartMs = UiClock::nowMs();
}

void InteractiveSlider::startCaptionDisplay()
{
    // A value that is already fully shown only has its hold extended, so repeated wheel steps do
    // not replay the fades. When this is reached from mouseDown the timer is stopped, and the
    // value stays until mouseUp starts it again.
    if (captionPhase == CaptionPhase::holding && caption != nullptr && caption->getAlpha() >= 0.99f && valueAlpha >= 0.99f)
    {
        phaseStartMs = UiClock::nowMs();
        return;
    }

    restoreSavedCaption();
    setCaptionAlpha (1.0f);
    valueAlpha = 0.0f;
    released = false;
    enterPhase (CaptionPhase::nameFadingOut);
    startTimer (captionTickMs);
}

// The sensitivity is the number of pixels that cover the whole range, so it has to be set before
// the base class handles the event.
void InteractiveSlider::updateDragExtent (const juce::ModifierKeys& mods)
{
    currentDragPixels = mods.isShiftDown() ? dragPixelsFine : dragPixelsNormal;
    setMouseDragSensitivity (currentDragPixels);
}

juce::MouseEvent InteractiveSlider::continuousDragEvent (const juce::MouseEvent& e)
{
    // The framework measures a relative drag from the press position at the current sensitivity,
    // so changing the sensitivity mid-drag would rescale the whole travel and make the value jump.
    // Instead the travel is accumulated at the resolution in force for each step and handed to the
    // framework as the equivalent position at the current sensitivity.
    const auto style = getSliderStyle();
    const bool horizontal = style == LinearHorizontal || style == LinearBar || style == RotaryHorizontalDrag;
    const bool vertical = style == LinearVertical || style == LinearBarVertical || style == RotaryVerticalDrag;
    const bool both = style == RotaryHorizontalVerticalDrag;
    const bool linear = style == LinearHorizontal || style == LinearBar || style == LinearVertical || style == LinearBarVertical;

    // Velocity mode, the remaining styles and linear sliders that snap to the mouse do not use
    // relative travel, so they get the real position.
    if (getVelocityBasedMode() || ! (horizontal || vertical || both) || (linear && getSliderSnapsToMousePosition()))
    {
        dragLastPos = e.position;
        return e;
    }

    const auto step = e.position - dragLastPos;
    dragLastPos = e.position;

    // Screen y grows downwards, so moving up counts as positive travel.
    const float travel = horizontal ? step.x : (vertical ? -step.y : step.x - step.y);
    // Clamping drops any overshoot, so reversing after running past an end moves the value at
    // once. With an extent of 200 pixels, a move of 20 adds 0.1.
    dragProportion = juce::jlimit (0.0, 1.0, dragProportion + static_cast<double> (travel) / currentDragPixels);

    // Rescales the whole travel to the current extent. If 0.1 was gained and the extent then
    // becomes 1000, the offset is 100 pixels, which the framework again reads as 0.1, so the value
    // does not jump.
    const auto offset = static_cast<float> ((dragProportion - dragStartProportion) * currentDragPixels);
    const auto position = horizontal ? dragStartPos.translated (offset, 0.0f) : dragStartPos.translated (0.0f, -offset);
    return e.withNewPosition (position);
}

void InteractiveSlider::mouseDown (const juce::MouseEvent& e)
{
    updateDragExtent (e.mods);
    juce::Slider::mouseDown (e);

    dragStartPos = dragLastPos = e.position;
    // Read after the base class has handled the press, since the press itself can move the value.
    dragStartProportion = dragProportion = valueToProportionOfLength (getValue());

    stopTimer();
    overlayFadeStarted = false;

    if (caption != nullptr)
        startCaptionDisplay();
    else
        showValueNow();
}

void InteractiveSlider::mouseDrag (const juce::MouseEvent& e)
{
    // Checked again on each move, so Shift can be pressed or released during a drag.
    updateDragExtent (e.mods);

    if (isEnabled())
        juce::Slider::mouseDrag (continuousDragEvent (e));
}

void InteractiveSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);

    if (caption != nullptr)
    {
        if (captionPhase == CaptionPhase::idle)
            startCaptionDisplay();

        // This follows startCaptionDisplay, which clears the flag. A click shorter than the fades
        // still shows the value: timerCallback finishes the fade-in and then goes to the hold.
        released = true;

        if (captionPhase == CaptionPhase::pressed)
            enterPhase (CaptionPhase::holding);

        startTimer (captionTickMs);
    }
    else
    {
        showValueNow();
        stopTimer();
        overlayFadeStarted = false;
        // The first tick after this delay ends the hold and switches the timer to the fade rate.
        startTimer (overlayHoldMs);
    }
}

void InteractiveSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const double before = getValue();
    juce::Slider::mouseWheelMove (e, wheel);

    // A step that changes nothing, for instance at the end of the range, shows nothing.
    if (editing || getValue() == before)
        return;

    // A wheel step shows the value as a touch and release does, so nothing moves unseen.
    if (caption != nullptr)
    {
        startCaptionDisplay();
        // No button is held during a wheel step, so the value goes straight from its fade-in to
        // the timed hold.
        released = true;
    }
    else
    {
        showValueNow();
        startTimer (overlayHoldMs);
    }
}

// The event is not passed on, so the base class's own double-click reset does not run.
void InteractiveSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (caption != nullptr)
        openCapsuleEntry();
    else
        openInlineLabelEntry();
}

void InteractiveSlider::timerCallback()
{
    if (caption == nullptr)
    {
        // The same timer serves the hold and the fade: the first tick only records the start time
        // and speeds the timer up, and later ticks lower the alpha.
        if (! overlayFadeStarted)
        {
            overlayFadeStarted = true;
            overlayFadeStartMs = UiClock::wallMs();
            startTimer (overlayFadeTickMs);
            return;
        }

        const auto elapsed = UiClock::wallMs() - overlayFadeStartMs;
        valueAlpha = clamp01 (1.0f - static_cast<float> (elapsed) / static_cast<float> (overlayFadeMs));
        repaint();

        if (elapsed > overlayFadeMs - 1)
        {
            stopTimer();
            resetValueDisplay();
        }
        return;
    }

    // The entry field covers the caption, so no phase may bring it back meanwhile.
    if (editing)
    {
        stopTimer();
        return;
    }

    // The phases run in the order name out, value in, pressed, holding, value out, name in and
    // idle. Pressed is skipped if the button is already up when the value has faded in.
    switch (captionPhase)
    {
        case CaptionPhase::nameFadingOut:
        {
            const float t = phaseProgress (phaseStartMs, captionNameFadeOutMs);
            valueAlpha = 0.0f;
            setCaptionAlpha (1.0f - t);
            if (t >= 1.0f)
            {
                // The text is swapped while the label is fully transparent, so the change itself
                // is never seen.
                caption->setText (valueText(), juce::dontSendNotification);
                setCaptionAlpha (0.0f);
                enterPhase (CaptionPhase::valueFadingIn);
            }
            break;
        }
        case CaptionPhase::valueFadingIn:
        {
            const float t = phaseProgress (phaseStartMs, captionValueFadeInMs);
            valueAlpha = t;
            setCaptionAlpha (t);
            // With the button still down the value waits in pressed, which has no time limit;
            // otherwise the timed hold begins.
            if (t >= 1.0f)
                enterPhase (released ? CaptionPhase::holding : CaptionPhase::pressed);
            break;
        }
        case CaptionPhase::pressed:
            valueAlpha = 1.0f;
            setCaptionAlpha (1.0f);
            if (released)
                enterPhase (CaptionPhase::holding);
            break;
        case CaptionPhase::holding:
            valueAlpha = 1.0f;
            setCaptionAlpha (1.0f);
            if (UiClock::nowMs() - phaseStartMs >= static_cast<juce::uint32> (captionHoldMs))
                enterPhase (CaptionPhase::valueFadingOut);
            break;
        case CaptionPhase::valueFadingOut:
        {
            const float t = phaseProgress (phaseStartMs, captionValueFadeOutMs);
            valueAlpha = 1.0f - t;
            setCaptionAlpha (1.0f - t);
            if (t >= 1.0f)
            {
                // The name returns at alpha 0 for the same reason, and fades in from there.
                restoreSavedCaption();
                setCaptionAlpha (0.0f);
                valueAlpha = 0.0f;
                enterPhase (CaptionPhase::nameFadingIn);
            }
            break;
        }
        case CaptionPhase::nameFadingIn:
        {
            const float t = phaseProgress (phaseStartMs, captionNameFadeInMs);
            setCaptionAlpha (t);
            if (t >= 1.0f)
                enterPhase (CaptionPhase::idle);
            break;
        }
        case CaptionPhase::idle:
        default:
            stopTimer();
            break;
    }

    repaint();
}

void InteractiveSlider::valueChanged()
{
    repaint();

    // While the value is invisible the label holds the name, which must not be overwritten.
    if (! editing && caption != nullptr && valueAlpha > 0.0f)
        caption->setText (valueText(), juce::dontSendNotification);
}

void InteractiveSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    if (! showValueOverlay || editing || valueAlpha <= 0.0f)
        return;

    auto colour = findColour (juce::Slider::textBoxTextColourId);
    // The fade scales the colour's own alpha: 200 at half strength gives 100.
    const auto alpha = juce::jmin (255, juce::roundToInt (colour.getAlpha() * valueAlpha));
    colour = colour.withAlpha (static_cast<juce::uint8> (alpha));

    auto text = valueText();
    // Covers a custom toText function, whose result getTextFromValue returns as it is.
    if (text == "-0.00")
        text = "0.00";

    const int h = juce::roundToInt (valueFontSize + 6.0f);
    juce::Rectangle<int> box;

    if (valueTextArea.has_value())
    {
        const auto& area = *valueTextArea;
        // Moves the box up if it would pass the bottom of the area, but not above 0. For an area
        // from 10 to 40 and a box 36 high, y becomes 4.
        const int y = juce::jlimit (0, juce::jmax (0, area.getBottom() - h), area.getY());
        // Only the left edge comes from the area; the box runs to the slider's right edge.
        box = { area.getX(), y, getWidth() - area.getX(), h };
    }
    else
    {
        box = { 0, (getHeight() - h) / 2, getWidth(), h };
    }

    g.setColour (colour);
    g.setFont (getReadoutFont());
    g.drawText (text, box, juce::Justification::centred, true);
}

juce::String InteractiveSlider::getTextFromValue (double value)
{
    if (textFunctions.toText != nullptr)
        return textFunctions.toText (value);

    int decimals = decimalPlaces;
    if (integerDisplay)
    {
        value = std::round (value);
        decimals = 0;
    }

    const auto text = formatFixed (value, decimals);
    // Rounding can leave a bare minus sign: -0.004 with two decimals formats as "-0.00" and is
    // returned as "0.00".
    if (decimals != 0 && text == "-" + formatFixed (0.0, decimals))
        return formatFixed (0.0, decimals);
    // std::round keeps the sign of a small negative value, so -0.3 would read "-0" in integer
    // display.
    if (decimals == 0 && text == "-0")
        return "0";
    return text;
}

// Blank or unreadable text returns the current value, which setValueFromTyping then treats as no
// change.
double InteractiveSlider::getValueFromText (const juce::String& text)
{
    const double current = getValue();
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return current;

    // A custom reader has the final say: its result is neither rounded nor limited here.
    if (textFunctions.fromText != nullptr)
        return textFunctions.fromText (trimmed).value_or (current);

    double parsed = 0.0;
    if (textFunctions.readNumber != nullptr)
    {
        const auto read = textFunctions.readNumber (trimmed);
        if (! read.has_value() || std::isnan (*read))
            return current;
        parsed = *read;
    }
    else if (! parseLenientNumber (trimmed, parsed))
        return current;

    const int d = integerDisplay ? 0 : decimalPlaces;
    const double scale = std::pow (10.0, d);
    // Rounds to the decimals shown, then limits to the range. With two decimals, 3.14159 becomes
    // 314 / 100 = 3.14.
    return juce::jlimit (getMinimum(), getMaximum(), std::round (parsed * scale) / scale);
}

void InteractiveSlider::setValueFromTyping (double value)
{
    if (value == 0.0)
        value = 0.0; // a typed "-0" stores a plain zero

    // Listeners run before this returns, so a commit that follows reads the settled value.
    if (value != getValue())
        setValue (value, juce::sendNotificationSync);
}

// Needs a caption; mouseDoubleClick checks for one before calling.
void InteractiveSlider::openCapsuleEntry()
{
    if (capsule != nullptr)
        return;

    stopTimer();
    captionPhase = CaptionPhase::idle;
    released = false;
    valueAlpha = 0.0f;
    editing = true;
    // The caption becomes transparent rather than hidden, so the fades that follow the entry only
    // have to change its alpha.
    caption->setAlpha (0.0f);
    caption->setVisible (true);

    // It has to be a shared_ptr, because show() takes its reference to itself from the existing
    // owner.
    capsule = std::make_shared<InlineInputCapsule>();

    // The capsule can outlive the slider through its own reference, so the callbacks check that
    // the slider still exists.
    juce::Component::SafePointer<InteractiveSlider> safeThis (this);
    capsule->onCommit = [safeThis] (const juce::String& text) {
        if (safeThis != nullptr)
            safeThis->commitFromCapsule (text);
    };
    capsule->onCancel = [safeThis] {
        if (safeThis != nullptr)
            safeThis->cancelFromCapsule();
    };
    capsule->onClosed = [safeThis] {
        if (safeThis != nullptr)
            safeThis->capsule.reset();
    };

    // The caption's bounds are relative to its parent, so the capsule has to be added to that same
    // parent to line up.
    auto* parent = caption->getParentComponent();
    const auto anchor = caption->getBounds();
    capsule->show (parent != nullptr ? *parent : static_cast<juce::Component&> (*this), anchor, findColour (juce::Slider::textBoxTextColourId));
}

void InteractiveSlider::commitFromCapsule (const juce::String& text)
{
    // The value is set while editing is still true, so valueChanged leaves the caption alone until
    // the lines below prepare it.
    setValueFromTyping (getValueFromText (text));
    editing = false;

    if (caption != nullptr)
    {
        caption->setText (valueText(), juce::dontSendNotification);
        caption->setAlpha (0.0f);
    }

    valueAlpha = 0.0f;
    // Joins the usual sequence at the value's fade-in. With released set, it goes on to the hold
    // and back to the name.
    released = true;
    enterPhase (CaptionPhase::valueFadingIn);
    startTimer (captionTickMs);
}

// Nothing changed, so the value phases are skipped and the name fades straight back in.
void InteractiveSlider::cancelFromCapsule()
{
    editing = false;
    restoreSavedCaption();
    setCaptionAlpha (0.0f);
    enterPhase (CaptionPhase::nameFadingIn);
    startTimer (captionTickMs);
}

void InteractiveSlider::openInlineLabelEntry()
{
    if (inlineLabel != nullptr)
        return;

    // Set before the repaint below, so paint() leaves out the overlay under the entry field.
    editing = true;
    resetValueDisplay();

    const auto colour = findColour (juce::Slider::textBoxTextColourId);
    inlineLabel = std::make_unique<InlineEditLabel> (colour, valueFontSize, valueFontName, valueFontBold);

    const juce::Font systemFont (valueFontName, valueFontSize, valueFontBold ? juce::Font::bold : juce::Font::plain);
    const int labelHeight = juce::roundToInt (systemFont.getHeight()) + 2;
    inlineLabel->setBounds (0, juce::jmax (0, (getHeight() - labelHeight) / 2), getWidth(), labelHeight);
    inlineLabel->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    inlineLabel->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    inlineLabel->setColour (juce::Label::textColourId, colour);
    inlineLabel->setJustificationType (juce::Justification::centred);
    inlineLabel->setFont (systemFont);
    inlineLabel->setText ({}, juce::dontSendNotification);
    // The last argument discards the text on loss of focus. The label then keeps its empty text,
    // which reads back as the current value.
    inlineLabel->setEditable (true, true, true);

    juce::Component::SafePointer<InteractiveSlider> safeThis (this);
    // Called both for a finished and for an abandoned edit, so one handler ends either.
    inlineLabel->onEditorHide = [safeThis] {
        if (safeThis != nullptr && safeThis->inlineLabel != nullptr)
            safeThis->commitFromInlineLabel (*safeThis->inlineLabel);
    };

    // The label has to be on screen before its editor opens, or the editor could not take the
    // focus.
    addAndMakeVisible (*inlineLabel);
    inlineLabel->showEditor();
}

void InteractiveSlider::commitFromInlineLabel (InlineEditLabel& label)
{
    setValueFromTyping (getValueFromText (label.getText()));
    editing = false;
    // This stops the timer, so the hold is started again afterwards, as on a mouse release.
    showValueNow();
    stopTimer();
    overlayFadeStarted = false;
    startTimer (overlayHoldMs);

    // The label is in the middle of closing its editor: take it off the slider now and delete it
    // once that call has returned.
    label.onEditorHide = nullptr;
    removeChildComponent (&label);
    // The queued function does nothing itself; destroying it drops the last reference and deletes
    // the label. A shared_ptr is needed because the function object must be copyable.
    std::shared_ptr<InlineEditLabel> finished (inlineLabel.release());
    juce::MessageManager::callAsync ([finished] {});
}

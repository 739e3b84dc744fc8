/*
 * Takes a typed entry from opening to closing as a small state machine driven by a timer. show()
 * places the field, listens for mouse presses everywhere and starts the fade-in; commit() and
 * cancel() report the outcome and start the fade-out, whose last tick calls onClosed. While open,
 * the capsule holds a shared reference to itself, so it must be owned by a shared_ptr for that
 * protection to work. dismiss() skips the fade and the callbacks.
 */
#include "ui/InlineInputCapsule.h"

#include "ui/Fonts.h"
#include "ui/UiTicker.h"

namespace
{
// Progress stays within 0 and 1, and the minimum duration of 1 avoids dividing by zero. 25 ms into
// a 50 ms fade gives 0.5.
float phaseProgress (juce::uint32 startMs, int durationMs)
{
    const auto elapsed = static_cast<float> (UiClock::nowMs() - startMs);
    return juce::jlimit (0.0f, 1.0f, elapsed / static_cast<float> (juce::jmax (1, durationMs)));
}
} // namespace

//==============================================================================
InlineInputCapsule::InlineInputCapsule()
{
    setVisible (false);
    setAlpha (0.0f);
    addAndMakeVisible (editor);
}

InlineInputCapsule::~InlineInputCapsule()
{
    // The desktop keeps a plain pointer to its listeners, so one left registered would be called
    // after destruction.
    if (listeningGlobally)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
    stopTimer();
}

void InlineInputCapsule::show (juce::Component& parent, juce::Rectangle<int> anchor, juce::Colour textColour)
{
    // The result is empty if no shared_ptr owns the capsule. Otherwise it keeps the capsule alive
    // until the fade-out ends or dismiss() is called.
    selfReference = weak_from_this().lock();

    juce::Desktop::getInstance().addGlobalMouseListener (this);
    listeningGlobally = true;

    // Added invisible, so that nothing shows until the bounds and colours are set.
    parent.addChildComponent (this);
    const auto centre = anchor.getCentre();
    setBounds (centre.x - capsuleWidth / 2, centre.y - capsuleHeight / 2, capsuleWidth, capsuleHeight);

    const auto font = jost (26.0f);
    const int editorHeight = juce::roundToInt (font.getHeight()) + 2;
    editor.setFont (font);
    editor.setBounds (8, juce::jmax (0, (capsuleHeight - editorHeight) / 2), juce::jmax (0, getWidth() - 16), editorHeight);
    editor.setJustification (juce::Justification::centred);
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, textColour);
    editor.setColour (juce::CaretComponent::caretColourId, textColour);
    editor.setColour (juce::TextEditor::highlightedTextColourId, textColour);
    editor.setText ({}, false);
    editor.applyFontToAllText (font);
    editor.onReturnKey = [this] { commit(); };
    editor.onEscapeKey = [this] { cancel(); };
    editor.onFocusLost = [this] { cancel(); };

    // This must come before the focus request, because a hidden component cannot take the keyboard
    // focus.
    setVisible (true);
    editor.grabKeyboardFocus();

    state = State::fadingIn;
    stateStartMs = UiClock::nowMs();
    startTimer (16);
}

void InlineInputCapsule::commit()
{
    // The field can lose focus during the fade-out; this check stops that from reporting a second
    // outcome.
    if (state == State::closing)
        return;

    if (listeningGlobally)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listeningGlobally = false;
    }

    if (onCommit != nullptr)
        onCommit (editor.getText().trim());

    startClosing();
}

void InlineInputCapsule::cancel()
{
    if (state == State::closing)
        return;

    if (listeningGlobally)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listeningGlobally = false;
    }

    if (onCancel != nullptr)
        onCancel();

    startClosing();
}

void InlineInputCapsule::dismiss()
{
    // Set first, so that a loss of focus caused by hiding the field makes cancel() return at once.
    state = State::closing;
    stopTimer();
    onCommit = nullptr;
    onCancel = nullptr;
    onClosed = nullptr;

    if (listeningGlobally)
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
        listeningGlobally = false;
    }

    setVisible (false);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // Whoever called this still holds the capsule; only the capsule's own reference goes here.
    selfReference.reset();
}

void InlineInputCapsule::startClosing()
{
    state = State::closing;
    stateStartMs = UiClock::nowMs();
    startTimer (16);
}

void InlineInputCapsule::mouseDown (const juce::MouseEvent& e)
{
    // Presses anywhere on the desktop arrive here relative to other components, so only screen
    // coordinates can be compared.
    if (! getScreenBounds().contains (e.getScreenPosition()))
        cancel();
}

void InlineInputCapsule::timerCallback()
{
    const float t = phaseProgress (stateStartMs, state == State::closing ? fadeOutMs : fadeInMs);

    if (state == State::fadingIn)
    {
        setAlpha (t);
        if (t >= 1.0f)
        {
            state = State::shown;
            stopTimer();
        }
    }
    else if (state == State::closing)
    {
        setAlpha (1.0f - t);
        if (t >= 1.0f)
        {
            stopTimer();
            setVisible (false);

            // Whoever still holds the capsule lets go in onClosed; the capsule's own reference goes
            // last, when nothing of it is used any more.
            auto keepUntilReturn = std::move (selfReference);
            // Calling a copy keeps the function intact even if the handler replaces onClosed.
            auto closed = onClosed;
            if (closed != nullptr)
                closed();
            return;
        }
    }
    else
    {
        stopTimer();
    }
}

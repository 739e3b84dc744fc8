// What the window does when something happens: keys and the editor's commands, clicks on the
// buttons, the processor's change messages, and the parameter changes a host makes, which arrive
// as flags and are shown on the shared ticker.

#include "editor/PluginEditor.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

#include <utility>

namespace
{
namespace ids = kelvo::params::ids;
} // namespace

//==============================================================================
bool KelvoAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key unhandled, so a text field being edited gets its letters and
    // none of them sets off a shortcut.
    if (textFieldHasFocus())
        return false;

    // A dialog owns the keyboard while it is open: nothing of the window behind it reacts.
    if (openDialogCount.load() > 0)
        return false;

    // Space and return are passed on unused, whether or not shortcuts are enabled.
    if (key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey)
        return false;

    // Upper case is folded to lower, so shortcuts also work with caps lock or shift held.
    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());

    // This comes before the check of uiShortcutsEnabled, so the developer panel can be toggled
    // even with shortcuts switched off.
    if (character == 'g')
    {
        devPanelShown = ! devPanelShown;
        refreshDevPanel();
        updateLayering();
        return true;
    }

    if (! processor.uiShortcutsEnabled.load())
        return false;

    // 0 stands for no match, so none of the commands may have the id 0.
    int command = 0;
    switch (character)
    {
        case 'i':
            command = ToggleAdvancedPanel;
            break;
        case 'a':
            command = ToggleAB;
            break;
        case 'b':
            command = ToggleBypass;
            break;
        case 'c':
            command = CopySlot;
            break;
        case 'p':
            command = TogglePresetBrowser;
            break;
        case 'm':
            command = ToggleGrit;
            break;
        default:
            // Arrow keys match none of the letters above, so they are recognised here by key code,
            // and only together with shift.
            if (key.getModifiers().isShiftDown() && key.getKeyCode() == juce::KeyPress::rightKey)
                command = NextPreset;
            else if (key.getModifiers().isShiftDown() && key.getKeyCode() == juce::KeyPress::leftKey)
                command = PreviousPreset;
            break;
    }

    if (command == 0)
        return false;

    // Called directly rather than posted, so the command is done by the time the key is reported
    // as used.
    handleCommandMessage (command);
    return true;
}

// Carries out the commands, whether they come from keyPressed or as a posted message. The second
// route skips the checks in keyPressed, so the ones for destruction and text entry are made again
// here.
void KelvoAudioProcessorEditor::handleCommandMessage (int command)
{
    if (destroying || textFieldHasFocus())
        return;

    switch (command)
    {
        case ToggleAdvancedPanel:
        {
            // Read before the toggle changes, because the text and the panel both depend on the
            // earlier state: from off, the button turns on, shows a minus, and the panel opens.
            const bool wasOn = advancedButton.getToggleState();
            advancedButton.setToggleState (! wasOn, juce::sendNotificationSync);
            advancedButton.setButtonText (wasOn ? "+" : "-");
            setAdvancedPanelOpen (! wasOn);
            // Opening the panel must not leave a dialog beneath it or without the keyboard.
            if (auto* top = topDialogHost.getComponent())
            {
                top->toFront (false);
                top->grabKeyboardFocus();
            }
            break;
        }
        case ToggleAB:
            switchSlot (! processor.isStateA.load());
            break;
        case ToggleBypass:
            if (auto* p = parameter (ids::bypassOn))
            {
                // The gesture lets the host record the change as one complete edit. The dimming is
                // not touched here; it follows when the change comes back through
                // parameterChanged.
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
                p->endChangeGesture();
            }
            break;
        case CopySlot:
            // The label and window are refreshed only when the copy reports success, while the
            // flash comes either way.
            if (processor.copyActiveSlotToOther())
            {
                refreshPresetLabel();
                repaint();
            }
            flashSlotButton (-1);
            break;
        case TogglePresetBrowser:
            togglePresetBrowser();
            break;
        case NextPreset:
            // Going through buttonClicked gives the shortcut the same flash and the same step as a
            // click.
            buttonClicked (&nextPresetButton);
            break;
        case PreviousPreset:
            buttonClicked (&prevPresetButton);
            break;
        case ToggleGrit:
            if (auto* p = parameter (ids::grit))
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
                p->endChangeGesture();
            }
            startCharacterFlash (gritFlash, gritButton);
            break;
        default:
            // Ids that are not ours go on to the base class, which may use them itself.
            juce::AudioProcessorEditor::handleCommandMessage (command);
            break;
    }
}

// The processor switches first, so the label read afterwards belongs to the new slot. Both buttons
// are set together, and exactly one of them is selected.
void KelvoAudioProcessorEditor::switchSlot (bool toA)
{
    if (toA)
        processor.switchToA();
    else
        processor.switchToB();

    stateAButton.setSelected (toA);
    stateBButton.setSelected (! toA);
    refreshPresetLabel();
}

// One handler for all the bar buttons. The flash comes first, so it shows whatever the branch
// below does; the preset display is left out of it.
void KelvoAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    if (destroying || button == nullptr)
        return;

    if (auto* bar = dynamic_cast<BarButton*> (button); bar != nullptr && bar != &presetDisplay)
        flashButton (*bar);

    if (button == &stateAButton)
        switchSlot (true);
    else if (button == &stateBButton)
        switchSlot (false);
    else if (button == &prevPresetButton)
        stepPreset (-1);
    else if (button == &nextPresetButton)
        stepPreset (+1);
    else if (button == &presetDisplay)
    {
        // A press outside the open browser closes it before the press arrives here, and the box
        // is gone a message later: a click whose press found the browser is a click that closed
        // it, so it stays closed, blocked from reopening as when the click closes it itself.
        if (std::exchange (displayPressFoundBrowser, false) && presetBrowser == nullptr)
            browserReopenBlockedUntil = juce::Time::getMillisecondCounter() + browserReopenBlockMs;
        else
            togglePresetBrowser();
    }
    else if (button == &manualButton)
        urlOpener (juce::URL (manualUrl));
    else if (button == &websiteButton)
        urlOpener (juce::URL (websiteUrl));
    else if (button == &shortcutsButton)
    {
        // Only keyPressed looks at this flag, so the buttons themselves work the same either way.
        processor.uiShortcutsEnabled = ! processor.uiShortcutsEnabled.load();
        refreshShortcutsButton();
    }
    else if (button == &clampShapeButton)
    {
        // Cycles 0, 1, 2 and back: (2 + 1) % 3 = 0. The jmax matters only for a negative value,
        // where % gives a negative result: -3 would lead to -2, and is held at 0.
        processor.clampShape = juce::jmax (0, (processor.clampShape + 1) % 3);
        refreshShapeButton (clampShapeButton, "ONE", processor.clampShape);
    }
    else if (button == &twoButton)
    {
        processor.secondClampShape = juce::jmax (0, (processor.secondClampShape + 1) % 3);
        refreshShapeButton (twoButton, "TWO", processor.secondClampShape);
    }
    else if (button == &filterSwitchButton)
    {
        // Flips between 0 and 1, and clamps the result for the same reason as above.
        processor.inputFiltersBypassed = juce::jlimit (0, 1, (processor.inputFiltersBypassed + 1) % 2);
        refreshFilterSwitchButton();
    }
    else if (button == &modeButton)
    {
        if (parameter (ids::mode) != nullptr)
        {
            // Anything above 0.5 counts as on and goes to 0, the rest goes to 1. The button is
            // then drawn from the value read back, so it shows what the parameter really holds.
            const float next = rawValue (ids::mode, 0.0f) > 0.5f ? 0.0f : 1.0f;
            setParameterPlain (ids::mode, next);
            refreshModeButton (rawValue (ids::mode, next));
        }
    }
    else if (button == &limiterModeButton)
    {
        if (parameter (ids::safeLimiterMode) != nullptr)
        {
            // Steps through OFF, SAFE and AGGRO: a raw 2 becomes (2 + 1) % 3 = 0.
            const int next = (static_cast<int> (rawValue (ids::safeLimiterMode, 0.0f)) + 1) % 3;
            setParameterPlain (ids::safeLimiterMode, static_cast<float> (next));
            refreshLimiterButton (rawValue (ids::safeLimiterMode, static_cast<float> (next)));
        }
    }
    else if (button == &linkModeButton)
    {
        // refreshLinkButton disables the button when there are fewer than two input channels, and
        // then the parameter must not change.
        if (linkModeButton.isEnabled() && parameter (ids::clampLinkMode) != nullptr)
        {
            const int next = (static_cast<int> (rawValue (ids::clampLinkMode, 0.0f)) + 1) % 2;
            setParameterPlain (ids::clampLinkMode, static_cast<float> (next));
            refreshLinkButton();
        }
    }
}

void KelvoAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (destroying || source != &processor)
        return;

    // The processor counts up uiStateRevision, and a message that brings no new number is dropped.
    // Several messages for one change therefore cause a single refresh.
    const int revision = processor.uiStateRevision.load();
    if (revision == lastSeenRevision)
        return;

    lastSeenRevision = revision;
    // The slot is taken from the processor rather than assumed, since the change may have come
    // from outside this window.
    const bool aActive = processor.isStateA.load();
    stateAButton.setSelected (aActive);
    stateBButton.setSelected (! aActive);
    refreshPresetLabel();
    updateLayering();
    repaint();
}

// May run on the audio thread, so it touches no component: it only leaves flags for uiTick.
// Parameters without a flag here return early and cause no tick.
void KelvoAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (destroying)
        return;

    if (parameterID == ids::bypassOn)
    {
        // The value is stored before its flag is raised. uiTick clears the flag before it reads
        // the value, so it cannot pick up the flag together with an older value.
        pendingBypassOn = newValue > 0.5f;
        bypassChangePending = true;
    }
    else if (parameterID == ids::grit)
    {
        pendingGritOn = newValue > 0.5f;
        gritChangePending = true;
    }
    else if (parameterID == ids::clampLinkMode)
        linkModeChangePending = true;
    else if (parameterID == ids::mode)
        modeChangePending = true;
    else if (parameterID == ids::safeLimiterMode)
        limiterModeChangePending = true;
    else
        return;

    // The window's own controls change parameters on the message thread: answer those as soon as
    // the loop turns. The host's automation, on its audio thread, waits for the next tick.
    if (juce::Thread::getCurrentThreadId() == messageThread)
    {
        // The posted call may arrive after the editor is gone, and then does nothing.
        juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
        juce::MessageManager::callAsync ([safeThis] {
            if (safeThis != nullptr)
                safeThis->uiTick();
        });
    }
}

// A press on the display arrives before its click. Whether the browser was there at that moment is
// noted for buttonClicked, which can no longer tell by itself, as the box may be deleted in
// between.
void KelvoAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &presetDisplay)
        displayPressFoundBrowser = presetBrowser != nullptr;
}

// Turns the flags into changes on screen. It runs on the shared ticker and after changes made on
// the message thread; with no flag set it returns without touching anything.
void KelvoAudioProcessorEditor::uiTick()
{
    if (destroying)
        return;

    // Each flag is taken and cleared in one step, and all five before the test, because || would
    // stop at the first one set and leave the others waiting. A change that arrives after this
    // raises its flag again and is handled next time.
    const bool bypassFlag = bypassChangePending.exchange (false);
    const bool gritFlag = gritChangePending.exchange (false);
    const bool linkFlag = linkModeChangePending.exchange (false);
    const bool modeFlag = modeChangePending.exchange (false);
    const bool limiterFlag = limiterModeChangePending.exchange (false);
    if (! (bypassFlag || gritFlag || linkFlag || modeFlag || limiterFlag))
        return;

    if (bypassFlag)
    {
        const bool on = pendingBypassOn.load();
        // Several changes between two ticks count as one, and the last wins: on, off and on again
        // ends where it began, so nothing is animated.
        if (on != bypassShown)
        {
            bypassShown = on;
            animateBypass (on);
        }
    }

    if (gritFlag)
    {
        const bool on = pendingGritOn.load();
        gritBackground->setGritVisible (on, true);
        applyGritColours (on);
    }

    if (linkFlag)
        refreshLinkButton();
    // The mode, limiter and link flags carry no value; the current one is read here, so the button
    // shows the latest state even if it changed again since.
    if (modeFlag)
        refreshModeButton (rawValue (ids::mode, 0.0f));
    if (limiterFlag)
        refreshLimiterButton (rawValue (ids::safeLimiterMode, 0.0f));

    // animateBypass raises the dimming over most of the window, so the order is put right once at
    // the end, after all the changes.
    updateLayering();
}

// The captions and fader texts have to stand out from the background, so they are white with grit
// on and dark without.
void KelvoAudioProcessorEditor::applyGritColours (bool gritOn)
{
    const auto colour = gritOn ? paletteWhite : paletteDark;
    inCaption.setColour (juce::Label::textColourId, colour);
    outCaption.setColour (juce::Label::textColourId, colour);
    inGainFader.setColour (juce::Slider::textBoxTextColourId, colour);
    outGainFader.setColour (juce::Slider::textBoxTextColourId, colour);
    // The middle fader's text takes the colour of its own caption, which this method leaves alone,
    // so it stays the same whether grit is on or off.
    clampCeilFader.setColour (juce::Slider::textBoxTextColourId, clampCaption.findColour (juce::Label::textColourId));
    inCaption.repaint();
    outCaption.repaint();
}

// The editor's construction and teardown: the window, its controls and their bindings to the
// parameters, the order they are torn down in, and the named access to them.

#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/SliderTexts.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "state/PresetStore.h"
#include "state/SlotState.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <utility>

namespace
{
namespace ids = kelvo::params::ids;

constexpr float headerCornerRadius = 12.0f;
// Alpha 0x66 is 102 of 255, so the flash is white at 40 per cent and the button shows through it.
const juce::Colour characterFlashColour { 0x66ffffff };

// Walks from c up through its parents, so a component nested inside a text editor counts too; null
// gives false.
bool isTextField (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return true;
    return false;
}

juce::Image loadImage (const void* data, int size)
{
    // The cache finds a decoded image by the address of its data, so reopening the editor can
    // reuse the picture instead of decoding it again.
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

//==============================================================================
KelvoAudioProcessorEditor::KelvoAudioProcessorEditor (KelvoAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (owner),
      prevPresetButton ("<", montserrat (18.0f)),
      nextPresetButton (">", montserrat (18.0f)),
      presetDisplay ("Default", montserrat (17.0f)),
      stateAButton ("A", montserrat (18.0f)),
      stateBButton ("B", montserrat (18.0f)),
      advancedButton ("+", montserrat (23.0f)),
      bypassButton ("BYP", montserrat (18.0f)),
      modeButton ("MODERN", montserrat (15.0f)),
      limiterModeButton ("OFF", montserrat (15.0f)),
      linkModeButton ("STEREO", montserrat (15.0f)),
      clampShapeButton ("ONE OFF", montserrat (15.0f)),
      twoButton ("TWO OFF", montserrat (15.0f)),
      filterSwitchButton ("SV TPT", montserrat (15.0f)),
      manualButton ("MANUAL", montserrat (15.0f)),
      websiteButton ("WEBSITE", montserrat (15.0f)),
      shortcutsButton ("SHORTCUTS", montserrat (15.0f)),
      warmButton ("warm"),
      trafoButton ("trafo"),
      tubeButton ("tube"),
      claraButton ("clara"),
      gritButton ("grit"),
      fxButton ("fx"),
      outputMeter (&owner),
      gainReductionMeter (&owner),
      urlOpener ([] (const juce::URL& url) { url.launchInDefaultBrowser(); })
{
    // 1. Window.
    setSize (windowWidth, windowHeight);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    // Children without a look of their own inherit this one. The editor does not own a look
    // through this call, so the destructor unsets it again.
    setLookAndFeel (&editorLookAndFeel);

    // 2. Fonts are given by the members' construction; the call-out look.
    calloutLookAndFeel = std::make_unique<TransparentCalloutLaf_Global>();

    // 3. Processor.
    processor.addChangeListener (this);
    lastSeenRevision = processor.uiStateRevision.load();
    presetStore = &processor.getPresetStore();

    // 4. Images and the slider looks.
    backgroundImage = loadImage (BinaryData::KELVO_BG_png, BinaryData::KELVO_BG_pngSize);
    gritBackgroundImage = loadImage (BinaryData::KELVO_BG_GRIT_png, BinaryData::KELVO_BG_GRIT_pngSize);
    // rescaled returns a new image and leaves the cached one as it was. The thumb sizes here, 40
    // by 40 and 72 by 40, are repeated in the rectangles given to the thumb looks below, so change
    // them together.
    knobImage = loadImage (BinaryData::KELVO_KNOB_WHITE_png, BinaryData::KELVO_KNOB_WHITE_pngSize).rescaled (96, 96);
    thumbWhiteImage = loadImage (BinaryData::KELVO_SLIDER_WHITE_png, BinaryData::KELVO_SLIDER_WHITE_pngSize).rescaled (40, 40);
    thumbPinkImage = loadImage (BinaryData::KELVO_SLIDER_PINK_png, BinaryData::KELVO_SLIDER_PINK_pngSize).rescaled (72, 40);
    thumbWhiteLookAndFeel = std::make_unique<KelvoThumbLAF> (thumbWhiteImage, juce::Rectangle<int> (0, 0, 40, 40));
    thumbPinkLookAndFeel = std::make_unique<KelvoThumbLAF> (thumbPinkImage, juce::Rectangle<int> (0, 0, 72, 40));
    knobLookAndFeel = std::make_unique<KelvoKnobLAF> (knobImage);
    smallKnobLookAndFeel = std::make_unique<KelvoSmallWhiteKnobLAF>();

    // 5. Background.
    gritBackground = std::make_unique<GritBackgroundLayer> (backgroundImage, gritBackgroundImage);
    gritBackground->setOpaque (true);
    // Covers the whole window, so it must let clicks fall through to the editor.
    gritBackground->setInterceptsMouseClicks (false, false);
    gritBackground->setBounds (getLocalBounds());
    addAndMakeVisible (*gritBackground);
    gritBackground->toBack();

    // 6. Header.
    configureHeaderButtons();

    // 7.
    bypassAttachment = std::make_unique<ButtonAttachment> (processor.getValueTreeState(), ids::bypassOn, bypassButton);

    // 8. Dimming, preset flash, advanced toggle.
    bypassDimOverlay.setFillColour (paletteBlack);
    bypassDimOverlay.setCornerRadius (0.0f);
    presetFlashOverlay.setFillColour (paletteWhite);
    presetFlashOverlay.setCornerRadius (0.0f);
    // addChildComponent, unlike addAndMakeVisible, leaves both overlays hidden until something
    // shows them.
    addChildComponent (bypassDimOverlay);
    addChildComponent (presetFlashOverlay);
    // The button toggles itself before onClick runs, so the state read here is the new one: a
    // click on an unlit button passes true and opens the panel.
    advancedButton.onClick = [this] {
        if (! destroying)
            setAdvancedPanelOpen (advancedButton.getToggleState());
    };

    // 9.-11. Panels.
    configurePanels();

    // 12. Displays of the non-attached buttons.
    refreshModeButton (rawValue (ids::mode, 0.0f));
    refreshLimiterButton (rawValue (ids::safeLimiterMode, 0.0f));
    refreshLinkButton();
    refreshShortcutsButton();
    refreshShapeButton (clampShapeButton, "ONE", processor.clampShape);
    refreshShapeButton (twoButton, "TWO", processor.secondClampShape);
    refreshFilterSwitchButton();
    refreshDevPanel();

    // 13. Version, meters, character buttons and their flashes.
    versionLabel.setText ("Kelvo v" + juce::String (JucePlugin_VersionString), juce::dontSendNotification);
    versionLabel.setFont (montserratBold (16.0f));
    versionLabel.setColour (juce::Label::textColourId, palettePink);
    versionLabel.setJustificationType (juce::Justification::centred);
    versionLabel.setInterceptsMouseClicks (false, false);
    // A child of the advanced panel and not of the editor, so it shows and hides with that panel.
    advancedPanel.addAndMakeVisible (versionLabel);
    addAndMakeVisible (gainReductionMeter);
    addAndMakeVisible (outputMeter);
    configureCharacterButtons();

    // 14. Sliders.
    configureSliders();

    // 15. Preset display.
    if (! presetListLoaded)
        refreshPresetList();
    refreshPresetLabel();

    // 16. Bypass dimming, at once.
    bypassShown = rawValue (ids::bypassOn, 0.0f) > 0.5f;
    showBypassNow (bypassShown);

    // 17. Parameter listeners.
    for (const auto* id : kelvo::state::kTrackedParameterIds)
        if (parameter (id) != nullptr)
            processor.getValueTreeState().addParameterListener (id, this);
    // Registered apart from the tracked list, and the destructor takes it off apart as well; a
    // listener added here needs its counterpart there.
    if (parameter (ids::bypassOn) != nullptr)
        processor.getValueTreeState().addParameterListener (ids::bypassOn, this);
    // Host automation arrives on the audio thread, which must not post messages: the listener
    // only sets flags, and the shared ticker looks at them.
    TavUiTicker::instance().addClient (this);

    // 18. Grit.
    const bool gritOn = rawValue (ids::grit, 0.0f) > 0.5f;
    gritBackground->setGritVisible (gritOn, false);
    applyGritColours (gritOn);

    // setSize already caused one layout at the very start, before the controls were configured.
    // The size has not changed since, so the final layout has to be asked for.
    resized();
}

// Sets up the seven header buttons in two passes, first behaviour and then look, with the
// exceptions for single buttons after each pass because the loops give them all the same values.
void KelvoAudioProcessorEditor::configureHeaderButtons()
{
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &stateAButton, &stateBButton, &advancedButton, &bypassButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
        // With both calls a click leaves the keyboard focus where it was, so the editor, which
        // wants the focus itself, does not lose its key presses to a button.
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        b->setDrawOutline (false);
    }

    advancedButton.setClickingTogglesState (true);
    bypassButton.setClickingTogglesState (true);
    prevPresetButton.setLightText (true);
    nextPresetButton.setLightText (true);
    presetDisplay.setLightText (true);
    presetDisplay.getProperties().set ("isPresetDisplay", true);
    // Sends the display's mouse events to the editor's own mouse handlers, besides the click that
    // comes through the button listener. False leaves out events of nested children.
    presetDisplay.addMouseListener (this, false);

    // A and B are one choice read from a single flag, so exactly one of them starts out selected.
    const bool aActive = processor.isStateA.load();
    stateAButton.setSelected (aActive);
    stateBButton.setSelected (! aActive);

    // The pointer turns null when the editor is deleted, so a right click handled late does
    // nothing. The first argument of showStateMenu is the slot: 0 for A, 1 for B.
    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    stateAButton.onRightClick = [safeThis] (const juce::MouseEvent&) {
        if (safeThis != nullptr)
            safeThis->showStateMenu (0, safeThis->stateAButton);
    };
    stateBButton.onRightClick = [safeThis] (const juce::MouseEvent&) {
        if (safeThis != nullptr)
            safeThis->showStateMenu (1, safeThis->stateBButton);
    };

    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &stateAButton, &stateBButton, &advancedButton, &bypassButton })
    {
        b->setHeaderLook (true);
        b->setCornerRadius (headerCornerRadius);
    }

    // Must follow the loop, which rounded all four corners. The previous and next buttons round
    // opposite sides and the display between them none, so the three form one bar; A and B make a
    // pair in the same way.
    prevPresetButton.setCornerRadius (headerCornerRadius, true, false, true, false);
    presetDisplay.setCornerRadius (0.0f);
    nextPresetButton.setCornerRadius (headerCornerRadius, false, true, false, true);
    stateAButton.setCornerRadius (headerCornerRadius, true, false, true, false);
    stateBButton.setCornerRadius (headerCornerRadius, false, true, false, true);
}

// Ties each stage's button, flash, parameter and attachment together in one table and sets up the
// six in a single loop. The table points at members, so the editor keeps owning the attachments
// that are created through it.
void KelvoAudioProcessorEditor::configureCharacterButtons()
{
    auto& tree = processor.getValueTreeState();
    const std::array<std::tuple<AnimatedKelvoTextButton*, EphemeralOverlay*, const char*, std::unique_ptr<ButtonAttachment>*>, 6> stages { {
        { &warmButton, &warmFlash, ids::warm, &warmAttachment },
        { &trafoButton, &trafoFlash, ids::trafo, &trafoAttachment },
        { &tubeButton, &tubeFlash, ids::tube, &tubeAttachment },
        { &claraButton, &claraFlash, ids::clara, &claraAttachment },
        { &gritButton, &gritFlash, ids::grit, &gritAttachment },
        { &fxButton, &fxFlash, ids::fx, &fxAttachment },
    } };

    for (const auto& [button, flash, id, attachment] : stages)
    {
        // Must be a toggle, since the attachment carries the parameter's on or off in the button's
        // toggle state.
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonColourId, paletteDark);
        button->setColour (juce::TextButton::textColourOffId, paletteGreyText);
        button->setColour (juce::TextButton::textColourOnId, paletteDark);
        button->setLookAndFeel (&characterButtonLookAndFeel);
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*button);

        // A stage whose parameter does not exist keeps an empty attachment: its button still
        // toggles and flashes but changes no parameter.
        if (parameter (id) != nullptr)
            *attachment = std::make_unique<ButtonAttachment> (tree, id, *button);

        flash->setFillColour (characterFlashColour);
        flash->setCornerRadius (headerCornerRadius);
        addChildComponent (*flash);

        // Chained after the attachment, so opening the editor flashes nothing.
        auto previous = button->onClick;
        // Before C++20 a lambda may not capture structured bindings, hence the plain copies. They
        // point at members of the editor, and the destructor clears onClick before those go.
        auto* b = button;
        auto* f = flash;
        // The handler that was there is copied and runs first, so setting onClick does not lose
        // it. An attachment sets the toggle state with a notification, which runs onClick too, so
        // a change by the host starts the flash just as a click does.
        button->onClick = [this, previous, b, f] {
            if (previous != nullptr)
                previous();
            if (! destroying)
                startCharacterFlash (*f, *b);
        };
    }
}

// Gives the three faders, the release knob and the two filter knobs their look and text first and
// binds them to their parameters afterwards. No range is set here, because a slider attachment
// takes it from its parameter.
void KelvoAudioProcessorEditor::configureSliders()
{
    auto& tree = processor.getValueTreeState();

    for (auto* fader : { &inGainFader, &clampCeilFader, &outGainFader })
    {
        fader->setSliderStyle (juce::Slider::LinearVertical);
        fader->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        fader->setColour (juce::Slider::textBoxTextColourId, paletteInk);
        fader->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        fader->setNumDecimalPlacesToDisplay (2);
        // A press on the track does not make the fader jump to the mouse; the value moves by the
        // distance dragged.
        fader->setSliderSnapsToMousePosition (false);
        fader->setShowValueOverlay (false);
        fader->setValueFontSize (18.0f);
        fader->setWantsKeyboardFocus (false);
        fader->setValueTextFunctions (plainNumberTextFunctions());
        addAndMakeVisible (*fader);
    }
    // Sliders keep a plain pointer to their look and do not own it. The looks belong to the
    // editor's unique pointers, so the destructor must unset them before those are freed.
    inGainFader.setLookAndFeel (thumbPinkLookAndFeel.get());
    clampCeilFader.setLookAndFeel (thumbWhiteLookAndFeel.get());
    outGainFader.setLookAndFeel (thumbPinkLookAndFeel.get());

    releaseKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    releaseKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    releaseKnob.setNumDecimalPlacesToDisplay (2);
    releaseKnob.setShowValueOverlay (true);
    releaseKnob.setValueFontName ("Jost");
    releaseKnob.setValueFontBold (true);
    releaseKnob.setValueFontSize (21.0f);
    releaseKnob.setColour (juce::Slider::textBoxTextColourId, paletteDark);
    releaseKnob.setLookAndFeel (knobLookAndFeel.get());
    releaseKnob.setWantsKeyboardFocus (false);
    releaseKnob.setValueTextFunctions (plainNumberTextFunctions());
    addAndMakeVisible (releaseKnob);

    // Both filter knobs are set up alike; the parameter id is what differs, and it goes both into
    // the knob's properties and into its text functions.
    const std::pair<InteractiveSlider*, const char*> filters[] = { { &hpfKnob, ids::inputHpf }, { &lpfKnob, ids::inputLpf } };
    for (const auto& [knob, id] : filters)
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob->setLookAndFeel (smallKnobLookAndFeel.get());
        knob->getProperties().set ("knob_type", "white");
        knob->getProperties().set ("filterParam", id);
        knob->getProperties().set ("integerDisplay", true);
        knob->setColour (juce::Slider::textBoxTextColourId, paletteInk);
        knob->setNumDecimalPlacesToDisplay (0);
        knob->setIntegerDisplay (true);
        knob->setDecimalPlaces (0);
        knob->setValueFontName ("Montserrat");
        knob->setValueFontBold (false);
        knob->setValueFontSize (16.0f);
        knob->setShowValueOverlay (true);
        knob->setWantsKeyboardFocus (false);
        knob->setValueTextFunctions (filterTextFunctions (id));

        // The knobs lie over the meters while the panel is open: a meter's repaint copies them
        // from a cached image instead of turning the cap picture again.
        knob->setBufferedToImage (true);
    }

    // Framework slider attachments, in the order of the members.
    const std::pair<InteractiveSlider*, std::pair<const char*, std::unique_ptr<SliderAttachment>*>> attachments[] = {
        { &inGainFader, { ids::inGainDb, &inGainAttachment } },
        { &outGainFader, { ids::outGainDb, &outGainAttachment } },
        { &clampCeilFader, { ids::clampCeilDb, &clampCeilAttachment } },
        { &releaseKnob, { ids::releaseMs, &releaseAttachment } },
        { &hpfKnob, { ids::inputHpf, &hpfAttachment } },
        { &lpfKnob, { ids::inputLpf, &lpfAttachment } },
    };
    // Creating an attachment also pushes the parameter's current value into the slider. A missing
    // parameter is skipped, which leaves that slider unbound with its default range.
    for (const auto& [slider, binding] : attachments)
        if (parameter (binding.first) != nullptr)
            *binding.second = std::make_unique<SliderAttachment> (tree, binding.first, *slider);

    for (auto& [caption, text] : std::array<std::pair<juce::Label*, const char*>, 2> { { { &hpfCaption, "hpf" }, { &lpfCaption, "lpf" } } })
    {
        caption->setText (text, juce::dontSendNotification);
        caption->setFont (montserrat (16.0f));
        caption->setColour (juce::Label::textColourId, paletteWhite);
        caption->setJustificationType (juce::Justification::centred);
        // The caption takes no clicks, so a press on its text reaches the component beneath.
        caption->setInterceptsMouseClicks (false, false);
    }

    const std::tuple<juce::Label*, const char*, juce::Colour, InteractiveSlider*> mainCaptions[] = {
        { &inCaption, "IN", paletteDark, &inGainFader },
        { &clampCaption, "CLAMP", palettePink, &clampCeilFader },
        { &outCaption, "OUT", paletteDark, &outGainFader },
    };
    for (const auto& [caption, text, colour, fader] : mainCaptions)
    {
        caption->setText (text, juce::dontSendNotification);
        caption->setFont (jost (26.0f));
        caption->setColour (juce::Label::textColourId, colour);
        caption->setJustificationType (juce::Justification::centred);
        caption->setInterceptsMouseClicks (false, false);
        caption->setAlpha (1.0f);
        addAndMakeVisible (*caption);
        // The fader is handed its own caption, so the order of the table decides the pairing: IN
        // with input gain, CLAMP with the ceiling, OUT with output gain.
        fader->setCaptionLabel (caption);
    }
}

// Cuts the ways into the editor before it frees what they use. The destroying flag comes first,
// because handlers may still fire while things close. Then pop-ups and dialogs go, animations and
// ticks stop, and callbacks are cleared. Attachments are dropped while both control and parameter
// exist, then the processor's listeners, and the looks are unset last. Keep this order when adding
// a step.
KelvoAudioProcessorEditor::~KelvoAudioProcessorEditor()
{
    // 1.-2.
    destroying = true;
    closePresetBrowser();
    closeStateMenu();

    // 3. Dialogs go without a result.
    for (auto* host : dialogHosts)
    {
        host->setLookAndFeel (nullptr);
        // Closing a dialog could report a result to a handler that works on the editor, so the
        // handler is cleared before the host is removed.
        if (auto* embedded = dynamic_cast<TavDialog::EmbeddedDialogHost*> (host))
            embedded->onResult = nullptr;
        removeChildComponent (host);
    }
    // The list, the top host and the count describe the same open dialogs, so they are emptied
    // together.
    dialogHosts.clear();
    topDialogHost = nullptr;
    openDialogCount = 0;

    // 4. Animations and the parameter poll.
    auto& desktopAnimator = juce::Desktop::getInstance().getAnimator();
    // The casts give the braced list one element type.
    for (auto* c : { static_cast<juce::Component*> (&advancedPanel), static_cast<juce::Component*> (&menuPanel) })
    {
        // A panel may be moving in either the desktop's shared animator or the editor's own, so it
        // is taken out of both. False stops it where it is instead of moving it to its end
        // position.
        desktopAnimator.cancelAnimation (c, false);
        panelAnimator.cancelAnimation (c, false);
    }
    panelAnimator.cancelAllAnimations (false);
    TavUiTicker::instance().removeClient (this);

    // 5. Listeners and callbacks.
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &stateAButton, &stateBButton, &advancedButton, &bypassButton, &modeButton, &linkModeButton, &limiterModeButton, &clampShapeButton, &twoButton, &filterSwitchButton, &manualButton, &websiteButton, &shortcutsButton })
        b->removeListener (this);
    // Undoes the extra mouse registration from configureHeaderButtons; removeListener above ends
    // the button clicks but not these events.
    presetDisplay.removeMouseListener (this);
    stateAButton.onRightClick = nullptr;
    stateBButton.onRightClick = nullptr;
    advancedButton.onClick = nullptr;
    menuToggleHitbox.onClick = nullptr;
    menuDismissLayer.onDismiss = nullptr;
    // These handlers capture the editor. They are cleared before the attachments go, so no toggle
    // change during teardown can start a flash.
    for (auto* b : { &warmButton, &trafoButton, &tubeButton, &claraButton, &gritButton, &fxButton })
        b->onClick = nullptr;

    // 6. Attachments, in the order of the members.
    inGainAttachment.reset();
    outGainAttachment.reset();
    clampCeilAttachment.reset();
    releaseAttachment.reset();
    hpfAttachment.reset();
    lpfAttachment.reset();
    warmAttachment.reset();
    trafoAttachment.reset();
    tubeAttachment.reset();
    claraAttachment.reset();
    gritAttachment.reset();
    fxAttachment.reset();
    bypassAttachment.reset();

    // 7.
    for (auto* s : { &inGainFader, &outGainFader, &clampCeilFader, &releaseKnob, &hpfKnob, &lpfKnob })
        s->closeTypedEntry();
    // Goes after the pop-ups and typed entries are closed, so none of those is left on screen with
    // a look that no longer exists.
    calloutLookAndFeel.reset();

    // 8.
    processor.removeChangeListener (this);
    // The processor outlives the editor and would go on calling it. The constructor's check for
    // existing parameters is not needed here, because removing a listener for an unknown id does
    // nothing.
    for (const auto* id : kelvo::state::kTrackedParameterIds)
        processor.getValueTreeState().removeParameterListener (id, this);
    processor.getValueTreeState().removeParameterListener (ids::bypassOn, this);

    // 9.
    for (auto* b : { &warmButton, &trafoButton, &tubeButton, &claraButton, &gritButton, &fxButton })
        b->setLookAndFeel (nullptr);
    for (auto* s : { &inGainFader, &outGainFader, &clampCeilFader, &releaseKnob, &hpfKnob, &lpfKnob })
        s->setLookAndFeel (nullptr);
    // Unset before hitboxLookAndFeel is freed two lines below, since a component must not be left
    // pointing at a deleted look.
    menuToggleHitbox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    hitboxLookAndFeel.reset();
}

//==============================================================================
KelvoAudioProcessorEditor::Controls KelvoAudioProcessorEditor::controls()
{
    // Filled by position, so a new control must take the same place here as in the struct. The
    // result refers to the editor's members and must not outlive it, and gritBackground is
    // dereferenced, so the constructor has to have created it.
    return Controls { prevPresetButton,
                      nextPresetButton,
                      presetDisplay,
                      stateAButton,
                      stateBButton,
                      advancedButton,
                      bypassButton,
                      advancedPanel,
                      devPanel,
                      menuPanel,
                      modeButton,
                      limiterModeButton,
                      linkModeButton,
                      clampShapeButton,
                      twoButton,
                      filterSwitchButton,
                      manualButton,
                      websiteButton,
                      shortcutsButton,
                      versionLabel,
                      menuDismissLayer,
                      menuToggleHitbox,
                      { &warmButton, &trafoButton, &tubeButton, &claraButton, &gritButton, &fxButton },
                      { &warmFlash, &trafoFlash, &tubeFlash, &claraFlash, &gritFlash, &fxFlash },
                      inGainFader,
                      outGainFader,
                      clampCeilFader,
                      releaseKnob,
                      hpfKnob,
                      lpfKnob,
                      inCaption,
                      clampCaption,
                      outCaption,
                      hpfCaption,
                      lpfCaption,
                      outputMeter,
                      gainReductionMeter,
                      *gritBackground,
                      bypassDimOverlay,
                      presetFlashOverlay,
                      clickFlashOverlay };
}

// Null for an id the tree does not know; the callers here test for that before they use the
// result.
juce::RangedAudioParameter* KelvoAudioProcessorEditor::parameter (const char* id) const
{
    return processor.getValueTreeState().getParameter (id);
}

// Reads the value in the parameter's own units, not scaled to 0 to 1, from an atomic that is
// updated as the parameter changes. The fallback stands in for an unknown id; for switches the
// callers compare with 0.5.
float KelvoAudioProcessorEditor::rawValue (const char* id, float fallback) const
{
    if (auto* raw = processor.getValueTreeState().getRawParameterValue (id))
        return raw->load();
    return fallback;
}

// Takes a value in the parameter's own units; with a linear range of -24 to 24, for example, 12 is
// sent as 0.75. An unknown id changes nothing.
void KelvoAudioProcessorEditor::setParameterPlain (const char* id, float plainValue)
{
    if (auto* p = parameter (id))
    {
        // The begin and end calls bracket the change, so that the host can record it as one
        // complete edit by the user.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        p->endChangeGesture();
    }
}

bool KelvoAudioProcessorEditor::textFieldHasFocus() const
{
    // The focused component is looked up across the whole process, so a text field in another
    // window counts too; with no focus at all the answer is false.
    return isTextField (juce::Component::getCurrentlyFocusedComponent());
}

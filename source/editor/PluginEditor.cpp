#include "editor/PluginEditor.h"

#include "BinaryData.h"
#include "editor/SliderTexts.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "state/PresetKeys.h"
#include "state/PresetStore.h"
#include "state/SlotState.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <utility>

namespace
{
namespace ids = kelvo::params::ids;

// Window and header geometry; header positions run right to left from the width.
constexpr int headerY = 15;
constexpr int headerButtonSize = 34;
constexpr int headerRightMargin = 48;
constexpr int headerGap = 12;
constexpr int bypassWidth = 50;
constexpr int prevPresetX = 172;
constexpr float headerCornerRadius = 12.0f;
const juce::Rectangle<int> menuToggleBounds { 32, 0, 128, 64 };

// Main area.
const juce::Rectangle<int> inGainBounds { 41, 96, 72, 336 };
const juce::Rectangle<int> clampCeilBounds { 137, 96, 40, 336 };
const juce::Rectangle<int> outGainBounds { 201, 96, 72, 336 };
const juce::Rectangle<int> inCaptionBounds { 32, 412, 96, 32 };
const juce::Rectangle<int> clampCaptionBounds { 112, 412, 96, 32 };
const juce::Rectangle<int> outCaptionBounds { 192, 412, 96, 32 };
const juce::Rectangle<int> releaseBounds { 312, 128, 96, 96 };
const juce::Rectangle<int> warmBounds { 424, 128, 64, 32 };
const juce::Rectangle<int> claraBounds { 504, 128, 64, 32 };
const juce::Rectangle<int> trafoBounds { 424, 176, 64, 32 };
const juce::Rectangle<int> tubeBounds { 504, 176, 64, 32 };
const juce::Rectangle<int> gritBounds { 424, 224, 64, 32 };
const juce::Rectangle<int> fxBounds { 504, 224, 64, 32 };
const juce::Rectangle<int> gainReductionBounds { 616, 128, 48, 272 };
const juce::Rectangle<int> outputMeterBounds { 696, 128, 48, 272 };

// Advanced panel (its x is W - 232) and its children.
constexpr int advancedPanelRightOffset = 232;
const juce::Rectangle<int> advancedPanelSize { 0, 72, 224, 280 };
const juce::Rectangle<int> modeBounds { 48, 24, 128, 32 };
const juce::Rectangle<int> linkModeBounds { 48, 64, 128, 32 };
const juce::Rectangle<int> limiterModeBounds { 48, 104, 128, 32 };
const juce::Rectangle<int> hpfBounds { 40, 148, 64, 64 };
const juce::Rectangle<int> lpfBounds { 120, 148, 64, 64 };
const juce::Rectangle<int> hpfCaptionBounds { 40, 220, 64, 16 };
const juce::Rectangle<int> lpfCaptionBounds { 120, 220, 64, 16 };
const juce::Rectangle<int> versionBounds { 16, 248, 192, 16 };

// Developer panel (its x is W - 440) and its children.
constexpr int devPanelRightOffset = 440;
const juce::Rectangle<int> devPanelSize { 0, 164, 192, 192 };
const juce::Rectangle<int> clampShapeBounds { 32, 24, 128, 32 };
const juce::Rectangle<int> twoBounds { 32, 64, 128, 32 };
const juce::Rectangle<int> filterSwitchBounds { 32, 104, 128, 32 };

// Menu panel and its children.
const juce::Rectangle<int> menuPanelBounds { 8, 72, 240, 288 };
const juce::Rectangle<int> manualBounds { 56, 152, 128, 32 };
const juce::Rectangle<int> websiteBounds { 56, 192, 128, 32 };
const juce::Rectangle<int> shortcutsBounds { 56, 232, 128, 32 };

constexpr float panelButtonCornerRadius = 12.0f;
constexpr int stateMenuWidth = 160;
constexpr int stateMenuHeight = 128;
constexpr int stateMenuLift = 12;
constexpr int browserGapBelowDisplay = 6;

// Flashes: colour, rise, fall, peak, pulses.
constexpr int clickRiseMs = 60;
constexpr int clickFallMs = 260;
constexpr float clickPeak = 0.4f;
constexpr float characterPeak = 0.6f;
const juce::Colour characterFlashColour { 0x66ffffff };
constexpr int presetRiseMs = 50;
constexpr int presetFallMs = 300;
constexpr float presetPeak = 0.4f;

// Colour triples of the display refreshes: fill, text, hover.
struct Triple
{
    juce::Colour fill, text;
    std::optional<juce::Colour> hover;
};
const Triple plainOff { paletteDark, paletteWhite, paletteGreyLine };
const Triple pinkOn { palettePink, paletteWhite, palettePinkLight };
const Triple inverted { paletteWhite, palettePink, palettePinkPale };
const Triple magentaOn { paletteMagenta, paletteWhite, paletteMagentaLight };
const Triple developerOn { palettePink, paletteDark, juce::Colour (0xffe88aa1) };
const Triple developerOff { paletteDark, paletteGreyText, juce::Colour (0x262d2d2d) };

void applyTriple (BarButton& b, const Triple& t, bool keepHover = false)
{
    b.setCustomColours (std::pair { t.fill, t.text });
    if (! keepHover)
        b.setHoverColour (t.hover);
    b.setHoverRing (false);
}

bool isTextField (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
            return true;
    return false;
}

/** Takes a call-out box off the window at once. The framework owns the box and deletes it on a
    later message, by which time it has no parent, listener or look-and-feel of ours. */
void dismissNow (juce::CallOutBox& box)
{
    box.exitModalState (0);
    box.setVisible (false);
    if (auto* parent = box.getParentComponent())
        parent->removeChildComponent (&box);
}

/** The preset display's text: the name between spaces, with " *" after it while the slot has
    changes. A name too wide for the display is shortened and ends in "..." before the mark, so the
    mark always shows; the shortened text keeps the margins the display gives a text too wide. */
juce::String presetLabelText (const juce::String& name, bool isDirty, const juce::Font& font, int displayWidth)
{
    constexpr int overflowMargin = 8; // BarButton::getTextBounds() for the preset display
    const juce::String mark (isDirty ? " *" : "");
    const auto full = " " + name + mark + " ";
    if (displayWidth <= 0 || font.getStringWidthFloat (full) <= static_cast<float> (displayWidth))
        return full; // fits, or not laid out yet: resized() sets the text again

    const auto room = static_cast<float> (displayWidth - 2 * overflowMargin);
    for (auto kept = name.length() - 1; kept > 0; --kept)
    {
        const auto shortened = " " + name.substring (0, kept).trimEnd() + "..." + mark + " ";
        if (font.getStringWidthFloat (shortened) <= room)
            return shortened;
    }
    return " ..." + mark + " ";
}

juce::Image loadImage (const void* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

//==============================================================================
MenuToggleHitbox::MenuToggleHitbox()
    : juce::TextButton (juce::String())
{
}

MenuToggleHitbox::~MenuToggleHitbox()
{
    TavUiTicker::instance().removeClient (this);
}

void MenuToggleHitbox::animateTo (float target)
{
    animationFrom = hoverAmount;
    animationTo = target;
    animationStartMs = UiClock::nowMs();
    if (! animating)
    {
        animating = true;
        TavUiTicker::instance().addClient (this);
    }
}

void MenuToggleHitbox::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    animateTo (1.0f);
}

void MenuToggleHitbox::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    animateTo (0.0f);
}

void MenuToggleHitbox::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    animateTo (1.0f);
}

void MenuToggleHitbox::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
}

void MenuToggleHitbox::uiTick()
{
    if (! animating)
        return;

    const float t = juce::jlimit (0.0f, 1.0f, static_cast<float> (UiClock::nowMs() - animationStartMs) / static_cast<float> (fadeMs));
    hoverAmount = animationFrom + smoothStep (t) * (animationTo - animationFrom);

    if (t >= 1.0f)
    {
        hoverAmount = animationTo;
        animating = false;
        TavUiTicker::instance().removeClient (this);
    }

    repaint();
}

//==============================================================================
MenuDismissLayer::MenuDismissLayer()
{
    setOpaque (false);
    setVisible (false);
}

bool MenuDismissLayer::hitTest (int x, int y)
{
    if (panel != nullptr && panel->isVisible() && panel->getBounds().contains (x + getX(), y + getY()))
        return false;
    return true;
}

void MenuDismissLayer::mouseDown (const juce::MouseEvent&)
{
    if (onDismiss != nullptr)
        onDismiss();
}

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
    addChildComponent (bypassDimOverlay);
    addChildComponent (presetFlashOverlay);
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
    if (parameter (ids::bypassOn) != nullptr)
        processor.getValueTreeState().addParameterListener (ids::bypassOn, this);
    // Host automation arrives on the audio thread, which must not post messages: the listener
    // only sets flags, and the shared ticker looks at them.
    TavUiTicker::instance().addClient (this);

    // 18. Grit.
    const bool gritOn = rawValue (ids::grit, 0.0f) > 0.5f;
    gritBackground->setGritVisible (gritOn, false);
    applyGritColours (gritOn);

    resized();
}

void KelvoAudioProcessorEditor::configureHeaderButtons()
{
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &stateAButton, &stateBButton, &advancedButton, &bypassButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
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
    presetDisplay.addMouseListener (this, false);

    const bool aActive = processor.isStateA.load();
    stateAButton.setSelected (aActive);
    stateBButton.setSelected (! aActive);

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

    prevPresetButton.setCornerRadius (headerCornerRadius, true, false, true, false);
    presetDisplay.setCornerRadius (0.0f);
    nextPresetButton.setCornerRadius (headerCornerRadius, false, true, false, true);
    stateAButton.setCornerRadius (headerCornerRadius, true, false, true, false);
    stateBButton.setCornerRadius (headerCornerRadius, false, true, false, true);
}

void KelvoAudioProcessorEditor::configurePanels()
{
    advancedPanel.setOpaque (false);
    devPanel.setOpaque (false);
    addChildComponent (advancedPanel);
    addChildComponent (devPanel);

    for (auto* b : { &modeButton, &linkModeButton, &limiterModeButton })
        advancedPanel.addAndMakeVisible (*b);
    for (auto* b : { &clampShapeButton, &twoButton, &filterSwitchButton })
        devPanel.addAndMakeVisible (*b);

    for (auto* b : { &modeButton, &linkModeButton, &limiterModeButton, &clampShapeButton, &twoButton, &filterSwitchButton })
    {
        b->addListener (this);
        b->setPillLook (true);
        b->setCornerRadius (panelButtonCornerRadius);
        b->setDrawOutline (false);
    }

    for (auto* b : { &modeButton, &linkModeButton, &limiterModeButton })
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
    }

    // The filter knobs and their captions go into the panel with the other sliders (step 14).
    advancedPanel.addAndMakeVisible (hpfKnob);
    advancedPanel.addAndMakeVisible (lpfKnob);
    advancedPanel.addAndMakeVisible (hpfCaption);
    advancedPanel.addAndMakeVisible (lpfCaption);

    menuPanel.setOpaque (false);
    addChildComponent (menuPanel);
    menuDismissLayer.setPanel (&menuPanel);
    menuDismissLayer.onDismiss = [this] {
        if (! destroying && menuPanel.isVisible())
            toggleMenuPanel();
    };
    addChildComponent (menuDismissLayer);

    hitboxLookAndFeel = std::make_unique<TavLabHitboxLNF>();
    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId, juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        menuToggleHitbox.setColour (id, juce::Colours::transparentBlack);
    menuToggleHitbox.setWantsKeyboardFocus (false);
    menuToggleHitbox.setMouseClickGrabsKeyboardFocus (false);
    menuToggleHitbox.setLookAndFeel (hitboxLookAndFeel.get());
    menuToggleHitbox.onClick = [this] {
        if (! destroying)
            toggleMenuPanel();
    };
    addAndMakeVisible (menuToggleHitbox);

    const std::pair<BarButton*, const char*> roles[] = { { &manualButton, "manual" }, { &websiteButton, "website" }, { &shortcutsButton, "shortcut" } };
    for (const auto& [b, role] : roles)
    {
        menuPanel.addAndMakeVisible (*b);
        b->addListener (this);
        b->setPillLook (true);
        b->setCornerRadius (panelButtonCornerRadius);
        b->setLightText (false);
        b->setDrawOutline (false);
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        b->getProperties().set ("role", role);
    }
    applyTriple (manualButton, plainOff);
    applyTriple (websiteButton, plainOff);
}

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
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonColourId, paletteDark);
        button->setColour (juce::TextButton::textColourOffId, paletteGreyText);
        button->setColour (juce::TextButton::textColourOnId, paletteDark);
        button->setLookAndFeel (&characterButtonLookAndFeel);
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*button);

        if (parameter (id) != nullptr)
            *attachment = std::make_unique<ButtonAttachment> (tree, id, *button);

        flash->setFillColour (characterFlashColour);
        flash->setCornerRadius (headerCornerRadius);
        addChildComponent (*flash);

        // Chained after the attachment, so opening the editor flashes nothing.
        auto previous = button->onClick;
        auto* b = button;
        auto* f = flash;
        button->onClick = [this, previous, b, f] {
            if (previous != nullptr)
                previous();
            if (! destroying)
                startCharacterFlash (*f, *b);
        };
    }
}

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
        fader->setSliderSnapsToMousePosition (false);
        fader->setShowValueOverlay (false);
        fader->setValueFontSize (18.0f);
        fader->setWantsKeyboardFocus (false);
        fader->setValueTextFunctions (plainNumberTextFunctions());
        addAndMakeVisible (*fader);
    }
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
    for (const auto& [slider, binding] : attachments)
        if (parameter (binding.first) != nullptr)
            *binding.second = std::make_unique<SliderAttachment> (tree, binding.first, *slider);

    for (auto& [caption, text] : std::array<std::pair<juce::Label*, const char*>, 2> { { { &hpfCaption, "hpf" }, { &lpfCaption, "lpf" } } })
    {
        caption->setText (text, juce::dontSendNotification);
        caption->setFont (montserrat (16.0f));
        caption->setColour (juce::Label::textColourId, paletteWhite);
        caption->setJustificationType (juce::Justification::centred);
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
        fader->setCaptionLabel (caption);
    }
}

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
        if (auto* embedded = dynamic_cast<TavDialog::EmbeddedDialogHost*> (host))
            embedded->onResult = nullptr;
        removeChildComponent (host);
    }
    dialogHosts.clear();
    topDialogHost = nullptr;
    openDialogCount = 0;

    // 4. Animations and the parameter poll.
    auto& desktopAnimator = juce::Desktop::getInstance().getAnimator();
    for (auto* c : { static_cast<juce::Component*> (&advancedPanel), static_cast<juce::Component*> (&menuPanel) })
    {
        desktopAnimator.cancelAnimation (c, false);
        panelAnimator.cancelAnimation (c, false);
    }
    panelAnimator.cancelAllAnimations (false);
    TavUiTicker::instance().removeClient (this);

    // 5. Listeners and callbacks.
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &stateAButton, &stateBButton, &advancedButton, &bypassButton, &modeButton, &linkModeButton, &limiterModeButton, &clampShapeButton, &twoButton, &filterSwitchButton, &manualButton, &websiteButton, &shortcutsButton })
        b->removeListener (this);
    presetDisplay.removeMouseListener (this);
    stateAButton.onRightClick = nullptr;
    stateBButton.onRightClick = nullptr;
    advancedButton.onClick = nullptr;
    menuToggleHitbox.onClick = nullptr;
    menuDismissLayer.onDismiss = nullptr;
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
    calloutLookAndFeel.reset();

    // 8.
    processor.removeChangeListener (this);
    for (const auto* id : kelvo::state::kTrackedParameterIds)
        processor.getValueTreeState().removeParameterListener (id, this);
    processor.getValueTreeState().removeParameterListener (ids::bypassOn, this);

    // 9.
    for (auto* b : { &warmButton, &trafoButton, &tubeButton, &claraButton, &gritButton, &fxButton })
        b->setLookAndFeel (nullptr);
    for (auto* s : { &inGainFader, &outGainFader, &clampCeilFader, &releaseKnob, &hpfKnob, &lpfKnob })
        s->setLookAndFeel (nullptr);
    menuToggleHitbox.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    hitboxLookAndFeel.reset();
}

//==============================================================================
KelvoAudioProcessorEditor::Controls KelvoAudioProcessorEditor::controls()
{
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

juce::RangedAudioParameter* KelvoAudioProcessorEditor::parameter (const char* id) const
{
    return processor.getValueTreeState().getParameter (id);
}

float KelvoAudioProcessorEditor::rawValue (const char* id, float fallback) const
{
    if (auto* raw = processor.getValueTreeState().getRawParameterValue (id))
        return raw->load();
    return fallback;
}

void KelvoAudioProcessorEditor::setParameterPlain (const char* id, float plainValue)
{
    if (auto* p = parameter (id))
    {
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        p->endChangeGesture();
    }
}

bool KelvoAudioProcessorEditor::textFieldHasFocus() const
{
    return isTextField (juce::Component::getCurrentlyFocusedComponent());
}

//==============================================================================
void KelvoAudioProcessorEditor::paint (juce::Graphics&)
{
}

void KelvoAudioProcessorEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // 1.
    if (gritBackground != nullptr)
        gritBackground->setBounds (0, 0, w, h);
    menuDismissLayer.setBounds (0, 0, w, h);

    // 2. Header, right to left.
    prevPresetButton.setBounds (prevPresetX, headerY, headerButtonSize, headerButtonSize);
    bypassButton.setBounds (w - headerRightMargin - bypassWidth, headerY, bypassWidth, headerButtonSize);
    advancedButton.setBounds (bypassButton.getX() - headerGap - headerButtonSize, headerY, headerButtonSize, headerButtonSize);
    stateBButton.setBounds (advancedButton.getX() - headerGap - headerButtonSize, headerY, headerButtonSize, headerButtonSize);
    stateAButton.setBounds (stateBButton.getX() - headerButtonSize, headerY, headerButtonSize, headerButtonSize);
    nextPresetButton.setBounds (stateAButton.getX() - headerGap - headerButtonSize, headerY, headerButtonSize, headerButtonSize);
    presetDisplay.setBounds (prevPresetX + headerButtonSize, headerY, juce::jmax (0, nextPresetButton.getX() - (prevPresetX + headerButtonSize)), headerButtonSize);
    refreshPresetLabel(); // a long name is shortened to the display's width

    // 3. Panels, their children, the menu and the main area.
    advancedPanel.setBounds (advancedPanelSize.withX (w - advancedPanelRightOffset));
    devPanel.setBounds (devPanelSize.withX (w - devPanelRightOffset));
    modeButton.setBounds (modeBounds);
    linkModeButton.setBounds (linkModeBounds);
    limiterModeButton.setBounds (limiterModeBounds);
    hpfKnob.setBounds (hpfBounds);
    lpfKnob.setBounds (lpfBounds);
    hpfCaption.setBounds (hpfCaptionBounds);
    lpfCaption.setBounds (lpfCaptionBounds);
    versionLabel.setBounds (versionBounds);
    clampShapeButton.setBounds (clampShapeBounds);
    twoButton.setBounds (twoBounds);
    filterSwitchButton.setBounds (filterSwitchBounds);
    menuToggleHitbox.setBounds (menuToggleBounds);
    menuPanel.setBounds (menuPanelBounds);
    manualButton.setBounds (manualBounds);
    websiteButton.setBounds (websiteBounds);
    shortcutsButton.setBounds (shortcutsBounds);
    inGainFader.setBounds (inGainBounds);
    clampCeilFader.setBounds (clampCeilBounds);
    outGainFader.setBounds (outGainBounds);
    inCaption.setBounds (inCaptionBounds);
    clampCaption.setBounds (clampCaptionBounds);
    outCaption.setBounds (outCaptionBounds);
    releaseKnob.setBounds (releaseBounds);
    warmButton.setBounds (warmBounds);
    claraButton.setBounds (claraBounds);
    trafoButton.setBounds (trafoBounds);
    tubeButton.setBounds (tubeBounds);
    gritButton.setBounds (gritBounds);
    fxButton.setBounds (fxBounds);
    gainReductionMeter.setBounds (gainReductionBounds);
    outputMeter.setBounds (outputMeterBounds);

    // 4.
    warmFlash.setBounds (warmButton.getBounds());
    trafoFlash.setBounds (trafoButton.getBounds());
    tubeFlash.setBounds (tubeButton.getBounds());
    claraFlash.setBounds (claraButton.getBounds());
    gritFlash.setBounds (gritButton.getBounds());
    fxFlash.setBounds (fxButton.getBounds());

    // 5.
    bypassDimOverlay.setBounds (0, headerHeight, w, juce::jmax (0, h - headerHeight));

    // 6.
    updateLayering();
}

//==============================================================================
bool KelvoAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (textFieldHasFocus())
        return false;

    // A dialog owns the keyboard while it is open: nothing of the window behind it reacts.
    if (openDialogCount.load() > 0)
        return false;

    if (key.getKeyCode() == juce::KeyPress::spaceKey || key.getKeyCode() == juce::KeyPress::returnKey)
        return false;

    const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter());

    if (character == 'g')
    {
        devPanelShown = ! devPanelShown;
        refreshDevPanel();
        updateLayering();
        return true;
    }

    if (! processor.uiShortcutsEnabled.load())
        return false;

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
            if (key.getModifiers().isShiftDown() && key.getKeyCode() == juce::KeyPress::rightKey)
                command = NextPreset;
            else if (key.getModifiers().isShiftDown() && key.getKeyCode() == juce::KeyPress::leftKey)
                command = PreviousPreset;
            break;
    }

    if (command == 0)
        return false;

    handleCommandMessage (command);
    return true;
}

void KelvoAudioProcessorEditor::handleCommandMessage (int command)
{
    if (destroying || textFieldHasFocus())
        return;

    switch (command)
    {
        case ToggleAdvancedPanel:
        {
            const bool wasOn = advancedButton.getToggleState();
            advancedButton.setToggleState (! wasOn, juce::sendNotificationSync);
            advancedButton.setButtonText (wasOn ? "+" : "-");
            setAdvancedPanelOpen (! wasOn);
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
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->getValue() < 0.5f ? 1.0f : 0.0f);
                p->endChangeGesture();
            }
            break;
        case CopySlot:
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
            juce::AudioProcessorEditor::handleCommandMessage (command);
            break;
    }
}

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
        processor.uiShortcutsEnabled = ! processor.uiShortcutsEnabled.load();
        refreshShortcutsButton();
    }
    else if (button == &clampShapeButton)
    {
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
        processor.inputFiltersBypassed = juce::jlimit (0, 1, (processor.inputFiltersBypassed + 1) % 2);
        refreshFilterSwitchButton();
    }
    else if (button == &modeButton)
    {
        if (parameter (ids::mode) != nullptr)
        {
            const float next = rawValue (ids::mode, 0.0f) > 0.5f ? 0.0f : 1.0f;
            setParameterPlain (ids::mode, next);
            refreshModeButton (rawValue (ids::mode, next));
        }
    }
    else if (button == &limiterModeButton)
    {
        if (parameter (ids::safeLimiterMode) != nullptr)
        {
            const int next = (static_cast<int> (rawValue (ids::safeLimiterMode, 0.0f)) + 1) % 3;
            setParameterPlain (ids::safeLimiterMode, static_cast<float> (next));
            refreshLimiterButton (rawValue (ids::safeLimiterMode, static_cast<float> (next)));
        }
    }
    else if (button == &linkModeButton)
    {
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

    const int revision = processor.uiStateRevision.load();
    if (revision == lastSeenRevision)
        return;

    lastSeenRevision = revision;
    const bool aActive = processor.isStateA.load();
    stateAButton.setSelected (aActive);
    stateBButton.setSelected (! aActive);
    refreshPresetLabel();
    updateLayering();
    repaint();
}

void KelvoAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (destroying)
        return;

    if (parameterID == ids::bypassOn)
    {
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
}

void KelvoAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &presetDisplay)
        displayPressFoundBrowser = presetBrowser != nullptr;
}

void KelvoAudioProcessorEditor::uiTick()
{
    if (destroying)
        return;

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
    if (modeFlag)
        refreshModeButton (rawValue (ids::mode, 0.0f));
    if (limiterFlag)
        refreshLimiterButton (rawValue (ids::safeLimiterMode, 0.0f));

    updateLayering();
}

//==============================================================================
void KelvoAudioProcessorEditor::showBypassNow (bool on)
{
    if (on)
    {
        bypassDimOverlay.showAt (bypassDimAlpha);
        bypassDimOverlay.toFront (false);
        raiseOpenLayersAboveDimming();
    }
    else
    {
        bypassDimOverlay.showAt (0.0f);
    }
}

void KelvoAudioProcessorEditor::animateBypass (bool on)
{
    if (on)
    {
        bypassDimOverlay.toFront (false);
        bypassDimOverlay.riseFromCurrent (bypassDimAlpha, bypassDimFadeMs);
        if (advancedPanel.isVisible())
            advancedPanel.toFront (true);
        if (menuPanel.isVisible())
            menuPanel.toFront (false);
    }
    else
    {
        bypassDimOverlay.fallFromCurrent (bypassDimFadeMs);
    }

    if (auto* top = topDialogHost.getComponent())
    {
        top->toFront (false);
        top->grabKeyboardFocus();
    }
}

void KelvoAudioProcessorEditor::raiseOpenLayersAboveDimming()
{
    for (auto* panel : { &menuPanel, &advancedPanel, &devPanel })
        if (panel->isVisible())
            panel->toFront (false);
    if (auto* top = topDialogHost.getComponent())
        top->toFront (false);
}

//==============================================================================
void KelvoAudioProcessorEditor::refreshModeButton (float rawMode)
{
    if (rawMode > 0.5f)
    {
        modeButton.setButtonText ("VINTAGE");
        modeButton.setToggleState (false, juce::dontSendNotification);
        applyTriple (modeButton, pinkOn);
    }
    else
    {
        modeButton.setButtonText ("MODERN");
        modeButton.setToggleState (true, juce::dontSendNotification);
        applyTriple (modeButton, plainOff);
    }
    modeButton.repaint();
}

void KelvoAudioProcessorEditor::refreshLimiterButton (float rawLimiterMode)
{
    const int v = juce::jlimit (0, 2, static_cast<int> (rawLimiterMode));
    static const char* const texts[] = { "OFF", "SAFE", "AGGRO" };
    limiterModeButton.setButtonText (texts[v]);
    applyTriple (limiterModeButton, v == 0 ? plainOff : (v == 1 ? pinkOn : inverted));
    limiterModeButton.repaint();
}

void KelvoAudioProcessorEditor::refreshLinkButton()
{
    if (processor.getTotalNumInputChannels() > 1)
    {
        linkModeButton.setEnabled (true);
        const bool dual = static_cast<int> (rawValue (ids::clampLinkMode, 0.0f)) == 1;
        linkModeButton.setButtonText (dual ? "DUAL MONO" : "STEREO");
        linkModeButton.setToggleState (dual, juce::dontSendNotification);
        applyTriple (linkModeButton, dual ? pinkOn : plainOff);
    }
    else
    {
        linkModeButton.setEnabled (false);
        linkModeButton.setHoldHighlight (false);
        linkModeButton.fadeHoverOut();
        linkModeButton.setToggleState (false, juce::dontSendNotification);
        linkModeButton.setButtonText ("MONO");
        applyTriple (linkModeButton, developerOff, true);
    }
    linkModeButton.repaint();
}

void KelvoAudioProcessorEditor::refreshShortcutsButton()
{
    const bool on = processor.uiShortcutsEnabled.load();
    applyTriple (shortcutsButton, on ? magentaOn : plainOff);
    shortcutsButton.setToggleState (on, juce::dontSendNotification);
    shortcutsButton.repaint();
}

void KelvoAudioProcessorEditor::refreshShapeButton (BarButton& button, const juce::String& name, int value)
{
    const int v = juce::jlimit (0, 2, value);
    static const char* const shapes[] = { "OFF", "SOFT", "ROUND" };
    button.setButtonText (name + " " + shapes[v]);
    applyTriple (button, v != 0 ? developerOn : developerOff);
    button.setToggleState (v != 0, juce::dontSendNotification);
    button.repaint();
}

void KelvoAudioProcessorEditor::refreshFilterSwitchButton()
{
    const int v = juce::jlimit (0, 1, processor.inputFiltersBypassed);
    filterSwitchButton.setButtonText (v == 0 ? "SV TPT" : "OFF");
    filterSwitchButton.setToggleState (v == 0, juce::dontSendNotification);
    applyTriple (filterSwitchButton, v == 0 ? developerOn : developerOff);
    filterSwitchButton.repaint();
}

void KelvoAudioProcessorEditor::refreshDevPanel()
{
    devPanel.setVisible (devPanelShown);
}

void KelvoAudioProcessorEditor::applyGritColours (bool gritOn)
{
    const auto colour = gritOn ? paletteWhite : paletteDark;
    inCaption.setColour (juce::Label::textColourId, colour);
    outCaption.setColour (juce::Label::textColourId, colour);
    inGainFader.setColour (juce::Slider::textBoxTextColourId, colour);
    outGainFader.setColour (juce::Slider::textBoxTextColourId, colour);
    clampCeilFader.setColour (juce::Slider::textBoxTextColourId, clampCaption.findColour (juce::Label::textColourId));
    inCaption.repaint();
    outCaption.repaint();
}

//==============================================================================
void KelvoAudioProcessorEditor::refreshPresetList()
{
    presetList.clear();

    if (presetStore != nullptr)
        for (const auto& key : presetStore->listPresetKeys())
            presetList.push_back ({ key, PresetStore::isFactoryKey (key) });

    std::sort (presetList.begin(), presetList.end(), [] (const PresetListEntry& a, const PresetListEntry& b) {
        return a.key.compareNatural (b.key, false) < 0;
    });

    if (presetList.empty())
        presetList.push_back ({ kelvo::state::defaultPresetKey, true });

    presetListLoaded = true;
}

void KelvoAudioProcessorEditor::refreshPresetLabel()
{
    const int slot = processor.isStateA.load() ? 0 : 1;
    auto key = processor.getSlotPresetKey (slot).trim();
    if (key.isEmpty())
        key = kelvo::state::defaultPresetKey;

    if (presetListLoaded)
    {
        const auto found = std::find_if (presetList.begin(), presetList.end(), [&key] (const PresetListEntry& e) { return e.key == key; });
        if (found == presetList.end() && (presetStore == nullptr || ! presetStore->resolvePresetFile (key).existsAsFile()))
            key = kelvo::state::defaultPresetKey;
    }

    presetDisplay.setButtonText (presetLabelText (kelvo::state::presetDisplayName (key), processor.isSlotDirty (slot), presetDisplay.getFont(), presetDisplay.getWidth()));
}

//==============================================================================
juce::Component* KelvoAudioProcessorEditor::pushDialog (std::unique_ptr<juce::Component> host)
{
    if (host == nullptr)
        return nullptr;

    closePresetBrowser();

    auto* added = dialogHosts.add (host.release());
    added->setVisible (true);
    addAndMakeVisible (added);
    added->setBounds (getLocalBounds());
    topDialogHost = added;
    ++openDialogCount;
    updateLayering();
    added->grabKeyboardFocus();
    return added;
}

void KelvoAudioProcessorEditor::closeDialog (juce::Component* host)
{
    if (host == nullptr || ! dialogHosts.contains (host))
        return;

    host->setLookAndFeel (nullptr);
    if (auto* embedded = dynamic_cast<TavDialog::EmbeddedDialogHost*> (host))
        embedded->onResult = nullptr;

    removeChildComponent (host);
    dialogHosts.removeObject (host, true);
    openDialogCount = juce::jmax (0, openDialogCount.load() - 1);
    topDialogHost = dialogHosts.getLast();

    // The layering pass hands the keyboard to the dialog below; with none left the window takes it.
    updateLayering();
    if (topDialogHost == nullptr && isShowing() && ! destroying)
        grabKeyboardFocus();

    // The window system may answer the removed field's focus loss later with the window itself:
    // once that has settled, the topmost dialog takes the keyboard back.
    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis] {
        if (safeThis == nullptr || safeThis->destroying)
            return;
        if (auto* top = safeThis->topDialogHost.getComponent(); top != nullptr && top->isShowing() && ! top->hasKeyboardFocus (true))
            top->grabKeyboardFocus();
    });
}

void KelvoAudioProcessorEditor::updateLayering()
{
    // 1.-2.
    if (gritBackground != nullptr)
        gritBackground->toBack();
    if (bypassDimOverlay.getParentComponent() == this && bypassDimOverlay.isVisible())
        bypassDimOverlay.toFront (false);

    // 3.
    for (auto* panel : { &menuPanel, &advancedPanel, &devPanel })
        if (panel->isVisible())
            panel->toFront (false);

    // 4.
    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton, &stateAButton, &stateBButton, &advancedButton, &bypassButton })
        b->toFront (false);

    // 5.
    if (menuPanel.isVisible())
    {
        menuDismissLayer.setBounds (getLocalBounds());
        menuDismissLayer.setVisible (true);
        menuDismissLayer.toFront (false);
        menuPanel.toFront (false);
    }
    else
    {
        menuDismissLayer.setVisible (false);
    }

    // 6.
    menuToggleHitbox.toFront (false);

    // 7.-8.
    for (auto* flash : { &presetFlashOverlay, &clickFlashOverlay })
        if (flash->getParentComponent() == this)
            flash->toFront (false);
    for (auto* flash : { &warmFlash, &trafoFlash, &tubeFlash, &claraFlash, &gritFlash, &fxFlash })
        if (flash->isVisible() && flash->getParentComponent() == this)
            flash->toFront (false);

    // An open typed-entry field stays over the caption it replaces.
    for (auto* slider : { &inGainFader, &outGainFader, &clampCeilFader })
        if (auto* capsule = slider->getOpenCapsule(); capsule != nullptr && capsule->getParentComponent() == this)
            capsule->toFront (false);

    // 9.
    for (auto* callout : { presetBrowser.getComponent(), stateMenuCallout.getComponent() })
        if (callout != nullptr && callout->isVisible() && callout->isShowing())
            callout->toFront (false);

    // 10.
    if (auto* top = topDialogHost.getComponent())
    {
        top->setBounds (getLocalBounds());
        top->toFront (true);
    }
}

//==============================================================================
void KelvoAudioProcessorEditor::setAdvancedPanelOpen (bool shouldBeOpen)
{
    advancedButton.setButtonText (shouldBeOpen ? "-" : "+");

    if (shouldBeOpen)
    {
        panelAnimator.cancelAnimation (&advancedPanel, false);
        advancedPanel.setAlpha (1.0f);
        advancedPanel.toFront (false);
        advancedPanel.setVisible (true);
    }
    else if (advancedPanel.isVisible())
    {
        panelAnimator.fadeOut (&advancedPanel, panelFadeMs);
    }

    updateLayering();
}

void KelvoAudioProcessorEditor::toggleMenuPanel()
{
    if (destroying)
        return;

    if (! menuPanel.isVisible())
    {
        menuDismissLayer.setBounds (getLocalBounds());
        menuDismissLayer.setVisible (true);
        panelAnimator.cancelAnimation (&menuPanel, false);
        menuPanel.setAlpha (1.0f);
        menuPanel.toFront (false);
        menuPanel.setVisible (true);
    }
    else
    {
        panelAnimator.fadeOut (&menuPanel, panelFadeMs);
        menuDismissLayer.setVisible (false);
    }

    updateLayering();
}

void KelvoAudioProcessorEditor::startCharacterFlash (EphemeralOverlay& flash, juce::Button& button)
{
    flash.setBounds (button.getBounds());
    flash.toFront (false);
    flash.startFlash (characterPeak, clickRiseMs, clickFallMs, 1);
}

void KelvoAudioProcessorEditor::flashButton (BarButton& button)
{
    const auto& corners = button.getCorners();
    clickFlashOverlay.setFillColour (paletteWhite);
    clickFlashOverlay.setCornerRadius (corners.radius, corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight);

    auto* parent = button.getParentComponent();
    if (parent != nullptr && clickFlashOverlay.getParentComponent() != parent)
    {
        if (auto* old = clickFlashOverlay.getParentComponent())
            old->removeChildComponent (&clickFlashOverlay);
        parent->addAndMakeVisible (clickFlashOverlay);
    }

    clickFlashOverlay.setBounds (button.getBounds());
    clickFlashOverlay.toFront (false);
    clickFlashOverlay.startFlash (clickPeak, clickRiseMs, clickFallMs, 1);
}

void KelvoAudioProcessorEditor::flashSlotButton (int slot)
{
    if (slot != 0 && slot != 1)
        slot = processor.isStateA.load() ? 1 : 0;

    auto& button = slot == 0 ? stateAButton : stateBButton;
    const auto& corners = button.getCorners();
    clickFlashOverlay.setFillColour (paletteWhite);
    clickFlashOverlay.setCornerRadius (corners.radius, corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight);

    if (clickFlashOverlay.getParentComponent() != this)
    {
        if (auto* old = clickFlashOverlay.getParentComponent())
            old->removeChildComponent (&clickFlashOverlay);
        addAndMakeVisible (clickFlashOverlay);
    }

    clickFlashOverlay.setBounds (button.getBounds());
    clickFlashOverlay.toFront (false);
    clickFlashOverlay.startFlash (clickPeak, clickRiseMs, clickFallMs, 2);
}

void KelvoAudioProcessorEditor::flashPresetDisplay()
{
    presetFlashOverlay.setBounds (presetDisplay.getBounds());
    presetFlashOverlay.toFront (false);
    presetFlashOverlay.startFlash (presetPeak, presetRiseMs, presetFallMs, 1);
    updateLayering();
}

//==============================================================================
void KelvoAudioProcessorEditor::launchCallout (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component::SafePointer<juce::CallOutBox>& holder)
{
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, this);
    box.setLookAndFeel (calloutLookAndFeel.get());
    box.setArrowSize (0.0f);
    box.updatePosition (area, getLocalBounds()); // again, with this look's border of 0
    box.addComponentListener (this);
    box.setAlpha (0.0f);
    box.toFront (true);
    juce::Desktop::getInstance().getAnimator().fadeIn (&box, calloutFadeMs);
    holder = &box;
    updateLayering();
}

void KelvoAudioProcessorEditor::showStateMenu (int slot, juce::Component& anchor)
{
    if (destroying)
        return;

    slot = juce::jlimit (0, 1, slot);
    closeStateMenu();
    closePresetBrowser();

    auto content = stateMenuContentFactory != nullptr ? stateMenuContentFactory (slot) : createStateMenuContent (slot);
    if (content == nullptr)
        return;

    content->setSize (stateMenuWidth, stateMenuHeight);
    launchCallout (std::move (content), anchor.getBounds().translated (0, -stateMenuLift), stateMenuCallout);
}

void KelvoAudioProcessorEditor::openPresetBrowser()
{
    if (destroying)
        return;

    closeStateMenu();
    if (! presetListLoaded)
        refreshPresetList();

    auto content = presetBrowserContentFactory != nullptr ? presetBrowserContentFactory() : createPresetBrowserContent();
    if (content == nullptr)
        return;

    const int left = prevPresetButton.getX();
    const int width = nextPresetButton.getRight() - left;
    if (content->getWidth() <= 0)
        content->setSize (width, content->getHeight());
    const juce::Rectangle<int> area (left, presetDisplay.getBottom() + browserGapBelowDisplay, width, 1);
    launchCallout (std::move (content), area, presetBrowser);

    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
    {
        b->getProperties().set ("menuHoverLock", true);
        b->animateHoverTo (1.0f);
    }
}

void KelvoAudioProcessorEditor::togglePresetBrowser()
{
    if (destroying)
        return;

    if (presetBrowser != nullptr)
    {
        closePresetBrowser();
        browserReopenBlockedUntil = juce::Time::getMillisecondCounter() + browserReopenBlockMs;
        return;
    }

    if (juce::Time::getMillisecondCounter() >= browserReopenBlockedUntil)
        openPresetBrowser();
}

void KelvoAudioProcessorEditor::closeStateMenu()
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        if (destroying)
            return;
        juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
        juce::MessageManager::callAsync ([safeThis] {
            if (safeThis != nullptr)
                safeThis->closeStateMenu();
        });
        return;
    }

    auto* box = stateMenuCallout.getComponent();
    stateMenuCallout = nullptr;
    if (box == nullptr)
        return;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.cancelAnimation (box, false);
    box->removeComponentListener (this);
    box->setInterceptsMouseClicks (false, false);

    if (destroying)
    {
        box->setLookAndFeel (nullptr);
        dismissNow (*box);
        return;
    }

    animator.fadeOut (box, calloutFadeMs);
    juce::Component::SafePointer<juce::CallOutBox> safeBox (box);
    juce::Timer::callAfterDelay (calloutFadeMs, [safeBox] {
        if (safeBox != nullptr)
            safeBox->dismiss();
    });
}

void KelvoAudioProcessorEditor::closePresetBrowser()
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        if (destroying)
            return;
        juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
        juce::MessageManager::callAsync ([safeThis] {
            if (safeThis != nullptr)
                safeThis->closePresetBrowser();
        });
        return;
    }

    auto* box = presetBrowser.getComponent();
    presetBrowser = nullptr;
    if (box == nullptr)
        return;

    juce::Desktop::getInstance().getAnimator().cancelAnimation (box, true);
    box->removeComponentListener (this);
    box->setLookAndFeel (nullptr);

    if (destroying)
        dismissNow (*box);
    else
    {
        box->setVisible (false);
        box->dismiss();
    }

    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
    {
        b->getProperties().set ("menuHoverLock", false);
        if (destroying)
            b->repaint();
        else if (! b->isMouseOver (true))
            b->fadeHoverOut();
    }
}

void KelvoAudioProcessorEditor::releaseMenuHoverLock()
{
    if (auto* browser = presetBrowser.getComponent(); browser != nullptr && browser->isShowing())
        return;

    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
    {
        b->getProperties().set ("menuHoverLock", false);
        if (! b->isMouseOver (true))
            b->fadeHoverOut();
    }
}

void KelvoAudioProcessorEditor::componentVisibilityChanged (juce::Component& component)
{
    if (destroying || dynamic_cast<juce::CallOutBox*> (&component) == nullptr)
        return;

    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    juce::Timer::callAfterDelay (1, [safeThis] {
        if (safeThis != nullptr && ! safeThis->destroying)
            safeThis->releaseMenuHoverLock();
    });
}

void KelvoAudioProcessorEditor::componentBeingDeleted (juce::Component& component)
{
    if (destroying)
        return;

    if (&component == presetBrowser.getComponent())
        presetBrowser = nullptr;
    if (&component == stateMenuCallout.getComponent())
        stateMenuCallout = nullptr;

    releaseMenuHoverLock();
}

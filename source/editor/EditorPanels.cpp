// The advanced, developer and menu panels: building them, what their buttons show, and opening
// and closing them.

#include "editor/PluginEditor.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

#include <optional>
#include <utility>

namespace
{
namespace ids = kelvo::params::ids;

constexpr float panelButtonCornerRadius = 12.0f;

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

// With keepHover the button's present hover colour stays as it is; the link button needs that
// while its highlight fades out.
void applyTriple (BarButton& b, const Triple& t, bool keepHover = false)
{
    b.setCustomColours (std::pair { t.fill, t.text });
    if (! keepHover)
        b.setHoverColour (t.hover);
    b.setHoverRing (false);
}
} // namespace

//==============================================================================
void KelvoAudioProcessorEditor::configurePanels()
{
    // Builds the three panels once. They are added with addChildComponent, so they start hidden;
    // configuring them opens nothing.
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
        // Clicks on these buttons arrive in buttonClicked, which tells them apart by address.
        b->addListener (this);
        b->setPillLook (true);
        b->setCornerRadius (panelButtonCornerRadius);
        b->setDrawOutline (false);
    }

    for (auto* b : { &modeButton, &linkModeButton, &limiterModeButton })
    {
        // A click on these leaves the keyboard where it was, so the window's shortcuts go on
        // working.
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
    // The layer lies behind the menu and catches clicks beside it. toggleMenuPanel would open a
    // closed menu, so the callback first checks that the menu is visible.
    menuDismissLayer.setPanel (&menuPanel);
    menuDismissLayer.onDismiss = [this] {
        if (! destroying && menuPanel.isVisible())
            toggleMenuPanel();
    };
    addChildComponent (menuDismissLayer);

    // The editor keeps this look alive, because the button stores only a plain pointer to it.
    hitboxLookAndFeel = std::make_unique<TavLabHitboxLNF>();
    // All four colours are transparent, so the button is just an invisible area that reacts to
    // clicks.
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
    // The shortcuts button gets no colours here, since they depend on its state;
    // refreshShortcutsButton sets them.
    applyTriple (manualButton, plainOff);
    applyTriple (websiteButton, plainOff);
}

//==============================================================================
void KelvoAudioProcessorEditor::refreshModeButton (float rawMode)
{
    // The toggle state runs opposite to the parameter: a raw 1 shows VINTAGE with the toggle off,
    // a raw 0 shows MODERN with it on. As in the other refreshes, dontSendNotification keeps the
    // update from acting like a click.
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
    // The fraction is cut off and the result clamped, so it can index the texts: 1.0 gives SAFE,
    // 2.7 gives AGGRO, and 5 is held at 2.
    const int v = juce::jlimit (0, 2, static_cast<int> (rawLimiterMode));
    static const char* const texts[] = { "OFF", "SAFE", "AGGRO" };
    limiterModeButton.setButtonText (texts[v]);
    applyTriple (limiterModeButton, v == 0 ? plainOff : (v == 1 ? pinkOn : inverted));
    limiterModeButton.repaint();
}

void KelvoAudioProcessorEditor::refreshLinkButton()
{
    // With more than one input channel the button shows the parameter; with one or none it is
    // disabled and reads MONO. The parameter itself is left alone, so the earlier choice shows
    // again when a second channel returns.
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
        // A disabled button should not stay lit, so any highlight is dropped before the colours
        // change.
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

// Serves both shape buttons: the name ONE with value 1 gives "ONE SOFT". Values outside 0 to 2 are
// clamped, as they index the array.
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
    // The stored value says bypassed, so 0 means the filters are running and the button is lit; 1
    // shows OFF.
    const int v = juce::jlimit (0, 1, processor.inputFiltersBypassed.load());
    filterSwitchButton.setButtonText (v == 0 ? "SV TPT" : "OFF");
    filterSwitchButton.setToggleState (v == 0, juce::dontSendNotification);
    applyTriple (filterSwitchButton, v == 0 ? developerOn : developerOff);
    filterSwitchButton.repaint();
}

void KelvoAudioProcessorEditor::refreshDevPanel()
{
    // Visibility follows devPanelShown alone. The caller runs updateLayering afterwards, since
    // showing the panel does not raise it.
    devPanel.setVisible (devPanelShown);
}

//==============================================================================
void KelvoAudioProcessorEditor::setAdvancedPanelOpen (bool shouldBeOpen)
{
    // The panel opens at once but closes with a fade. Only the panel and the button's text change
    // here; the button's toggle state is up to the caller.
    advancedButton.setButtonText (shouldBeOpen ? "-" : "+");

    if (shouldBeOpen)
    {
        // A fade from a recent close may still be running. It is stopped and the alpha set back to
        // full, or the reopened panel could end up half transparent.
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

// Whether to open or close is read from the panel itself, so there is no separate flag to keep in
// step. The toggle area, the dismiss layer and its callback all end up here.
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
        // The layer goes at once, without waiting for the fade, so the next click already reaches
        // the controls beneath.
        menuDismissLayer.setVisible (false);
    }

    updateLayering();
}

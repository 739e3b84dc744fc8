// Where everything sits: the window's fixed geometry, grouped per panel, and resized().

#include "editor/PluginEditor.h"

namespace
{
// Window and header geometry; header positions run right to left from the width.
constexpr int headerY = 15;
constexpr int headerButtonSize = 34;
// With a window 800 wide, bypass starts at 800 - 48 - 50 = 702, advanced at 656, B at 610, A at
// 576 and the next button at 530.
constexpr int headerRightMargin = 48;
constexpr int headerGap = 12;
constexpr int bypassWidth = 50;
// The left end of the preset row is fixed, while its right end follows the width, so the display
// between them takes up all the change.
constexpr int prevPresetX = 172;
const juce::Rectangle<int> menuToggleBounds { 32, 0, 128, 64 };

// Main area.
const juce::Rectangle<int> inGainBounds { 41, 96, 72, 336 };
// The faders end at y 432 and the captions start at 412, so each caption covers the lowest 20
// pixels of its fader. The captions also overlap sideways by 16 pixels: the first ends at 128, the
// second starts at 112.
const juce::Rectangle<int> clampCeilBounds { 137, 96, 40, 336 };
const juce::Rectangle<int> outGainBounds { 201, 96, 72, 336 };
const juce::Rectangle<int> inCaptionBounds { 32, 412, 96, 32 };
const juce::Rectangle<int> clampCaptionBounds { 112, 412, 96, 32 };
const juce::Rectangle<int> outCaptionBounds { 192, 412, 96, 32 };
const juce::Rectangle<int> releaseBounds { 312, 128, 96, 96 };
// The six character buttons form two columns, at x 424 and 504, and three rows 48 apart, with 16
// pixels between neighbours both ways. Moving one alone breaks the grid.
const juce::Rectangle<int> warmBounds { 424, 128, 64, 32 };
const juce::Rectangle<int> claraBounds { 504, 128, 64, 32 };
const juce::Rectangle<int> trafoBounds { 424, 176, 64, 32 };
const juce::Rectangle<int> tubeBounds { 504, 176, 64, 32 };
const juce::Rectangle<int> gritBounds { 424, 224, 64, 32 };
const juce::Rectangle<int> fxBounds { 504, 224, 64, 32 };
// Both meters share top and height, so their scales line up.
const juce::Rectangle<int> gainReductionBounds { 616, 128, 48, 272 };
const juce::Rectangle<int> outputMeterBounds { 696, 128, 48, 272 };

// Advanced panel (its x is W - 232) and its children.
constexpr int advancedPanelRightOffset = 232;
// Only y, width and height count here; the x of 0 is replaced in resized(). At 224 wide and 232
// from the right, the panel keeps 8 pixels to the window's edge.
const juce::Rectangle<int> advancedPanelSize { 0, 72, 224, 280 };
// Children are placed in the panel's own coordinates. The buttons are centred: 48 + 128 + 48 =
// 224, and so is the knob pair, with 40 pixels on either side.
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
// The right edge lies at W - 440 + 192 = W - 248, 16 pixels left of the advanced panel, so both
// can be open side by side. The x of 0 is replaced here too.
const juce::Rectangle<int> devPanelSize { 0, 164, 192, 192 };
const juce::Rectangle<int> clampShapeBounds { 32, 24, 128, 32 };
const juce::Rectangle<int> twoBounds { 32, 64, 128, 32 };
const juce::Rectangle<int> filterSwitchBounds { 32, 104, 128, 32 };

// Menu panel and its children.
const juce::Rectangle<int> menuPanelBounds { 8, 72, 240, 288 };
// These are relative to the menu panel, which is 240 wide: 56 + 128 + 56. The rows are 40 apart.
const juce::Rectangle<int> manualBounds { 56, 152, 128, 32 };
const juce::Rectangle<int> websiteBounds { 56, 192, 128, 32 };
const juce::Rectangle<int> shortcutsBounds { 56, 232, 128, 32 };
} // namespace

//==============================================================================
void KelvoAudioProcessorEditor::paint (juce::Graphics&)
{
}

// The order matters: each header button is placed from the one to its right, and the flashes copy
// the bounds of buttons that must already be in place. The dimming starts at headerHeight, so the
// header stays bright under bypass.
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
    // No gap is subtracted here, so A and B touch and read as one pair.
    stateAButton.setBounds (stateBButton.getX() - headerButtonSize, headerY, headerButtonSize, headerButtonSize);
    nextPresetButton.setBounds (stateAButton.getX() - headerGap - headerButtonSize, headerY, headerButtonSize, headerButtonSize);
    // The display fills what is left between the two arrows. At a width of 800 that is 530 - 206 =
    // 324; at 400 it would be 130 - 206 = -76, which is held at 0.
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
    // Each flash copies its button's bounds unchanged, which fits only while both have the same
    // parent.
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

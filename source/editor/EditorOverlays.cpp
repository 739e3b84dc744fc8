// What lies over the controls: the bypass dimming, the click and preset flashes, the in-window
// dialogs, and the layering pass that keeps every layer in its order.

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

namespace
{
// Flashes: rise, fall, peak.
constexpr int clickRiseMs = 60;
constexpr int clickFallMs = 260;
constexpr float clickPeak = 0.4f;
constexpr float characterPeak = 0.6f;
constexpr int presetRiseMs = 50;
constexpr int presetFallMs = 300;
constexpr float presetPeak = 0.4f;
} // namespace

//==============================================================================
void KelvoAudioProcessorEditor::showBypassNow (bool on)
{
    // Sets the dimming without a fade. Raising the overlay puts it over any open panel or dialog,
    // so those have to be raised again straight after.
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

// Fades the dimming in or out, starting from whatever level it has, so a quick change of mind does
// not jump. The developer panel is not raised here; uiTick follows up with updateLayering, which
// does that.
void KelvoAudioProcessorEditor::animateBypass (bool on)
{
    if (on)
    {
        bypassDimOverlay.toFront (false);
        bypassDimOverlay.riseFromCurrent (bypassDimAlpha, bypassDimFadeMs);
        // Passing true also hands the panel the keyboard, which is one reason an open dialog takes
        // it back at the end.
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

// The order is from bottom to top, so a dialog ends up over all three panels.
void KelvoAudioProcessorEditor::raiseOpenLayersAboveDimming()
{
    for (auto* panel : { &menuPanel, &advancedPanel, &devPanel })
        if (panel->isVisible())
            panel->toFront (false);
    if (auto* top = topDialogHost.getComponent())
        top->toFront (false);
}

//==============================================================================
juce::Component* KelvoAudioProcessorEditor::pushDialog (std::unique_ptr<juce::Component> host)
{
    // A null host changes nothing. Otherwise the caller gives up ownership, and the returned
    // pointer is only good until closeDialog is called with it.
    if (host == nullptr)
        return nullptr;

    closePresetBrowser();

    // From here the list owns the host, and closeDialog deletes it through the list.
    auto* added = dialogHosts.add (host.release());
    added->setVisible (true);
    addAndMakeVisible (added);
    added->setBounds (getLocalBounds());
    // This has to be set before the layering pass, which sizes and raises whatever topDialogHost
    // points to.
    topDialogHost = added;
    // While the count is above 0, keyPressed ignores every key meant for the window.
    ++openDialogCount;
    updateLayering();
    added->grabKeyboardFocus();
    return added;
}

// Dialogs can be stacked, and any of them may be closed, not just the top one. The lookup compares
// addresses only, so a host that was already closed is ignored.
void KelvoAudioProcessorEditor::closeDialog (juce::Component* host)
{
    if (host == nullptr || ! dialogHosts.contains (host))
        return;

    // The host lets go of its look and its result callback before it is deleted, so taking it down
    // cannot report a result.
    host->setLookAndFeel (nullptr);
    if (auto* embedded = dynamic_cast<TavDialog::EmbeddedDialogHost*> (host))
        embedded->onResult = nullptr;

    removeChildComponent (host);
    dialogHosts.removeObject (host, true);
    openDialogCount = juce::jmax (0, openDialogCount.load() - 1);
    // With the list empty this becomes null, which marks that no dialog is left.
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
        // A field inside the dialog that already has the keyboard counts as well, so it is not
        // interrupted.
        if (auto* top = safeThis->topDialogHost.getComponent(); top != nullptr && top->isShowing() && ! top->hasKeyboardFocus (true))
            top->grabKeyboardFocus();
    });
}

// Each toFront puts a component above everything raised before it, so the steps run from the
// bottom layer to the top one and must keep their order. Code that raises or shows a layer
// elsewhere calls this afterwards to restore the whole stack. toFront only sorts children of the
// same parent, hence the parent checks.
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
        // The layer covers the whole window, header buttons included, and the menu goes on top of
        // it, so a click beside the menu lands on the layer. The toggle area is raised after this
        // and stays clickable.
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
    // A flash at rest is invisible and is left where it is.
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
        // The dialog always fills the window, so it follows a resize through this pass. Raising it
        // with true also gives it the keyboard.
        top->setBounds (getLocalBounds());
        top->toFront (true);
    }
}

// Each character button has its own flash, so several can run at once without cutting each other
// off.
void KelvoAudioProcessorEditor::startCharacterFlash (EphemeralOverlay& flash, juce::Button& button)
{
    flash.setBounds (button.getBounds());
    flash.toFront (false);
    flash.startFlash (characterPeak, clickRiseMs, clickFallMs, 1);
}

// All bar buttons share one overlay, so a new flash takes it away from the previous button.
void KelvoAudioProcessorEditor::flashButton (BarButton& button)
{
    const auto& corners = button.getCorners();
    clickFlashOverlay.setFillColour (paletteWhite);
    clickFlashOverlay.setCornerRadius (corners.radius, corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight);

    auto* parent = button.getParentComponent();
    // The overlay moves into the button's parent, because the button's bounds are only valid
    // there: the mode button at 48, 24 is placed within the advanced panel, not the window.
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

// Any slot other than 0 or 1 stands for the inactive one. With A active, -1 becomes 1 and B
// flashes, which is the slot a copy has just gone to.
void KelvoAudioProcessorEditor::flashSlotButton (int slot)
{
    if (slot != 0 && slot != 1)
        slot = processor.isStateA.load() ? 1 : 0;

    auto& button = slot == 0 ? stateAButton : stateBButton;
    const auto& corners = button.getCorners();
    clickFlashOverlay.setFillColour (paletteWhite);
    clickFlashOverlay.setCornerRadius (corners.radius, corners.topLeft, corners.topRight, corners.bottomLeft, corners.bottomRight);

    // The overlay may still sit in a panel from an earlier flashButton and has to come back to the
    // window first.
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
    // The pass puts call-outs and dialogs back over the overlay that was just raised.
    updateLayering();
}

// The call-outs: the A/B state menu and the preset browser, opened, closed and watched.

#include "editor/PluginEditor.h"

namespace
{
constexpr int stateMenuWidth = 160;
constexpr int stateMenuHeight = 128;
// The menu is aimed at the anchor's bounds moved up by this much: an anchor at y 60 gives a target
// area starting at y 48.
constexpr int stateMenuLift = 12;
constexpr int browserGapBelowDisplay = 6;

/** Takes a call-out box off the window at once. The framework owns the box and deletes it on a
    later message, by which time it has no parent, listener or look-and-feel of ours. */
void dismissNow (juce::CallOutBox& box)
{
    box.exitModalState (0);
    box.setVisible (false);
    if (auto* parent = box.getParentComponent())
        parent->removeChildComponent (&box);
}
} // namespace

//==============================================================================
void KelvoAudioProcessorEditor::launchCallout (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component::SafePointer<juce::CallOutBox>& holder)
{
    // The launch already places the box, with its default look and arrow. The next lines replace
    // both, which is why the position has to be worked out a second time.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, this);
    box.setLookAndFeel (calloutLookAndFeel.get());
    box.setArrowSize (0.0f);
    box.updatePosition (area, getLocalBounds()); // again, with this look's border of 0
    // The listener clears the holder when the box is deleted and lets go of the hover lock when
    // its visibility changes.
    box.addComponentListener (this);
    // JUCE's fadeIn skips a component that is already visible at full alpha, so the box starts at
    // 0.
    box.setAlpha (0.0f);
    box.toFront (true);
    juce::Desktop::getInstance().getAnimator().fadeIn (&box, calloutFadeMs);
    // The holder has to be set before the layering pass, which raises only the call-outs it finds
    // in the two holders.
    holder = &box;
    updateLayering();
}

// Both call-outs are closed first, so at most one is open at a time. The slot is clamped, so 5
// counts as 1 and -1 as 0. The anchor has to be a direct child of the editor, since its bounds are
// used as editor coordinates.
void KelvoAudioProcessorEditor::showStateMenu (int slot, juce::Component& anchor)
{
    if (destroying)
        return;

    slot = juce::jlimit (0, 1, slot);
    closeStateMenu();
    closePresetBrowser();

    // A factory, when set, replaces the built-in content. If the content is null nothing opens,
    // but the earlier call-outs stay closed.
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
    // The list is loaded on the first opening, before the content that shows it is built.
    if (! presetListLoaded)
        refreshPresetList();

    auto content = presetBrowserContentFactory != nullptr ? presetBrowserContentFactory() : createPresetBrowserContent();
    if (content == nullptr)
        return;

    const int left = prevPresetButton.getX();
    const int width = nextPresetButton.getRight() - left;
    // Content that brings its own width keeps it. Otherwise it spans from the left edge of the
    // previous button to the right edge of the next one.
    if (content->getWidth() <= 0)
        content->setSize (width, content->getHeight());
    // A strip one pixel high serves as the target, so the box hangs just below the display.
    const juce::Rectangle<int> area (left, presetDisplay.getBottom() + browserGapBelowDisplay, width, 1);
    launchCallout (std::move (content), area, presetBrowser);

    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
    {
        // The three buttons stay lit together while the browser is open. closePresetBrowser or
        // releaseMenuHoverLock clears the flag again.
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
        // For a short time after this close a further toggle does nothing, so one click cannot
        // close the browser and open it again.
        browserReopenBlockedUntil = juce::Time::getMillisecondCounter() + browserReopenBlockMs;
        return;
    }

    if (juce::Time::getMillisecondCounter() >= browserReopenBlockedUntil)
        openPresetBrowser();
}

// Returns true when the caller has to stop: the command was posted to run again on the message
// thread, or the editor is going away. On the message thread it returns false and the caller does
// its work itself.
bool KelvoAudioProcessorEditor::deferToMessageThread (void (KelvoAudioProcessorEditor::*command)())
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        return false;
    if (destroying)
        return true;
    juce::Component::SafePointer<KelvoAudioProcessorEditor> safeThis (this);
    juce::MessageManager::callAsync ([safeThis, command] {
        if (safeThis != nullptr)
            (safeThis.getComponent()->*command)();
    });
    return true;
}

void KelvoAudioProcessorEditor::closeStateMenu()
{
    if (deferToMessageThread (&KelvoAudioProcessorEditor::closeStateMenu))
        return;

    auto* box = stateMenuCallout.getComponent();
    // The holder is emptied before the fade, so the menu counts as closed at once and a new one
    // can be launched while the old box disappears.
    stateMenuCallout = nullptr;
    if (box == nullptr)
        return;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    animator.cancelAnimation (box, false);
    // Removed before the fade, which hides the box and would otherwise call
    // componentVisibilityChanged.
    box->removeComponentListener (this);
    box->setInterceptsMouseClicks (false, false);

    if (destroying)
    {
        box->setLookAndFeel (nullptr);
        dismissNow (*box);
        return;
    }

    animator.fadeOut (box, calloutFadeMs);
    // The framework may delete the box before the delay is over, so the timer holds a pointer that
    // turns null with it.
    juce::Component::SafePointer<juce::CallOutBox> safeBox (box);
    juce::Timer::callAfterDelay (calloutFadeMs, [safeBox] {
        if (safeBox != nullptr)
            safeBox->dismiss();
    });
}

void KelvoAudioProcessorEditor::closePresetBrowser()
{
    if (deferToMessageThread (&KelvoAudioProcessorEditor::closePresetBrowser))
        return;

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
        // Unlike the state menu, the browser vanishes without a fade; dismiss only asks for the
        // removal, which follows on a later message.
        box->setVisible (false);
        box->dismiss();
    }

    for (auto* b : { &prevPresetButton, &presetDisplay, &nextPresetButton })
    {
        // The flag is cleared before the fade, and a button still under the mouse keeps its
        // highlight. During destruction no new animation is started.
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

// The check runs a moment later, once the change that is being reported has finished. It reacts to
// either call-out, but releaseMenuHoverLock does nothing while the browser is still showing.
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

// The box's own destructor has already run here, so a cast to CallOutBox would fail; the address
// is compared instead. The holders are cleared first, so that releaseMenuHoverLock no longer finds
// a browser.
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

#pragma once

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace juce
{
// The framework's own step of its message loop (Linux), used to let posted messages, timers and
// asynchronous updates run without a modal loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace edtest
{
/** Runs the message loop for about the given time. */
inline void pump (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

/** Runs the message loop until the condition holds or the time is up; returns the condition.
    Animations advance a fixed step per timer tick, so a slow machine needs more time, not less. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        pump (2);
    }
    return true;
}

/** A processor and its editor in a window of its own on the (virtual) screen, driven through the
    window's peer as the windowing system drives it: mouse events at positions, key presses to the
    focused component. */
class Window
{
public:
    explicit Window (bool mono = false)
    {
        processor = std::make_unique<KelvoAudioProcessor>();
        if (mono)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            processor->setBusesLayout (layout);
        }
    }

    ~Window() { close(); }

    KelvoAudioProcessorEditor& open()
    {
        editor = std::make_unique<KelvoAudioProcessorEditor> (*processor);
        editor->setUrlOpener ([this] (const juce::URL& url) { openedUrls.add (url.toString (false)); });
        editor->setVisible (true);
        // A title bar keeps the window clear of hints a bare X server without a window manager lacks.
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->toFront (true);
        editor->grabKeyboardFocus();
        pump (20);
        return *editor;
    }

    void close()
    {
        editor.reset();
        // A call-out closed just before is still fading out; its deferred dismissal runs now, so
        // nothing is left pending when the process ends.
        pump (KelvoAudioProcessorEditor::calloutFadeMs + 50);
    }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    juce::Point<float> positionOf (juce::Component& c, juce::Point<int> local) { return editor->getLocalPoint (&c, local).toFloat(); }
    juce::Point<float> centreOf (juce::Component& c) { return positionOf (c, c.getLocalBounds().getCentre()); }

    void mouse (juce::Point<float> pos, juce::ModifierKeys mods)
    {
        time += 20;
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    /** A press and release at a point of the window; a fresh click, never part of a double-click. */
    void clickAt (juce::Point<float> pos, bool right = false)
    {
        time += 1000;
        mouse (pos, {});
        mouse (pos, juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
        mouse (pos, {});
        pump (2);
    }

    void click (juce::Component& c, bool right = false) { clickAt (centreOf (c), right); }

    /** A click as a person makes it: the pointer at the point, the press, the message loop
        running for about 30 ms (as it does while a finger is down), then the release. The pointer
        goes back where it was afterwards, so no later test finds it over a control. */
    void personClickAt (juce::Point<float> pos, bool right = false)
    {
        time += 1000;
        const PointerAt pointer (*this, pos);
        personPressAndRelease (pos, right);
    }

    void personClick (juce::Component& c, bool right = false) { personClickAt (centreOf (c), right); }

    /** Two person-like clicks, close enough in time to make a double-click. */
    void personDoubleClick (juce::Component& c)
    {
        time += 1000;
        const auto pos = centreOf (c);
        const PointerAt pointer (*this, pos);
        personPressAndRelease (pos, false);
        personPressAndRelease (pos, false);
    }

    void doubleClick (juce::Component& c)
    {
        time += 1000;
        const auto pos = centreOf (c);
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        mouse (pos, {});
        mouse (pos, left);
        mouse (pos, {});
        mouse (pos, left);
        mouse (pos, {});
        pump (2);
    }

    /** A key pressed in the window: goes to the focused component and up through its parents. */
    bool key (const juce::KeyPress& k)
    {
        const bool used = peer().handleKeyPress (k);
        pump (2);
        return used;
    }
    bool key (char c, juce::ModifierKeys mods = {}) { return key (juce::KeyPress (c, mods, static_cast<juce::juce_wchar> (c))); }

    float parameter (const char* id) { return processor->getValueTreeState().getRawParameterValue (id)->load(); }
    void setParameter (const char* id, float plain)
    {
        auto* p = processor->getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    /** The stacking position of a child of the editor (higher is in front), -1 when not a child. */
    int zOf (juce::Component& c) { return editor->getIndexOfChildComponent (&c); }

    std::unique_ptr<KelvoAudioProcessor> processor;
    std::unique_ptr<KelvoAudioProcessorEditor> editor;
    juce::StringArray openedUrls;
    juce::int64 time = juce::Time::currentTimeMillis();

private:
    /** Puts the display's pointer at a point of the window for as long as it lives. The framework
        asks the display where the pointer really is (a call-out does, to tell a press on the
        button it belongs to from one elsewhere); the pointer's own moves arrive before the press
        and after the release. */
    struct PointerAt
    {
        PointerAt (Window& w, juce::Point<float> pos)
        {
            juce::Desktop::setMousePosition (w.editor->localPointToGlobal (pos).roundToInt());
            pump (5);
            w.mouse (pos, {});
        }

        ~PointerAt()
        {
            juce::Desktop::setMousePosition (before);
            pump (5);
        }

        const juce::Point<int> before = juce::Desktop::getMousePosition();
    };

    void personPressAndRelease (juce::Point<float> pos, bool right)
    {
        constexpr int heldMs = 30;
        mouse (pos, juce::ModifierKeys (right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier));
        pump (heldMs);
        time += heldMs;
        mouse (pos, {});
        pump (2);
    }
};
} // namespace edtest

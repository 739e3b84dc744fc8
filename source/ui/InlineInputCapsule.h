#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A small borderless text field that opens over a caption label for typed entry.

    It fades in and out over 50 ms on its own timer, commits on Return, cancels on Escape, loss of
    focus or any mouse press outside itself, and then calls onClosed once its fade-out ends. It is
    a global mouse listener while open. Message thread only.
*/
class InlineInputCapsule : public juce::Component
    , public juce::Timer
    , public std::enable_shared_from_this<InlineInputCapsule>
{
public:
    static constexpr int fadeInMs = 50;
    static constexpr int fadeOutMs = 50;
    static constexpr int capsuleWidth = 64;
    static constexpr int capsuleHeight = 32;

    enum class State
    {
        fadingIn,
        shown,
        closing
    };

    InlineInputCapsule();
    ~InlineInputCapsule() override;

    /** Adds the capsule to parent, centred on the anchor, and gives its text field the focus. */
    void show (juce::Component& parent, juce::Rectangle<int> anchor, juce::Colour textColour);

    void commit();
    void cancel();

    /** Closes at once without calling anything: stops listening, hides and leaves its parent. */
    void dismiss();

    State getState() const noexcept { return state; }
    juce::TextEditor& getEditor() noexcept { return editor; }

    void timerCallback() override;
    void mouseDown (const juce::MouseEvent& e) override;

    std::function<void (const juce::String&)> onCommit;
    std::function<void()> onCancel;
    std::function<void()> onClosed;

private:
    void startClosing();

    juce::TextEditor editor;
    std::shared_ptr<InlineInputCapsule> selfReference;
    State state = State::fadingIn;
    juce::uint32 stateStartMs = 0;
    bool listeningGlobally = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InlineInputCapsule)
};

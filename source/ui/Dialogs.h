#pragma once

#include "ui/Buttons.h"
#include "ui/LookAndFeels.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

/** In-window dialogs: a glass card with a header, a message and buttons, shown by a host that dims
    its owner and delivers exactly one result. No native modal loop is ever used.

    The owner is any component offering
        juce::Component* pushDialog (std::unique_ptr<juce::Component> host);  // owns, shows, focuses
        void closeDialog (juce::Component* host);                              // clears, removes, deletes
    Message thread only.
*/
namespace TavDialog
{
enum Result
{
    cancelled = 0,
    confirmed = 1
};

/** The maker's name that heads every dialog. */
inline const juce::String brandText { "tavLab  |" };

/** Base of dialog contents: draws the glass card and lends its look-and-feel to its host. */
class TavModalContent : public juce::Component
{
public:
    TavModalContent();
    ~TavModalContent() override;

    void paint (juce::Graphics& g) override;

    /** Whether Return alone confirms; when false Return reaches the content and Ctrl+Return confirms. */
    virtual bool returnKeyConfirms() const { return true; }

    TavDialogLookAndFeel& getDialogLookAndFeel() noexcept { return dialogLookAndFeel; }

private:
    TavDialogLookAndFeel dialogLookAndFeel;
};

/** A confirmation or a one-button notice (empty cancel caption). Captions are upper-cased. */
class ConfirmContent : public TavModalContent
{
public:
    ConfirmContent (const juce::String& title, const juce::String& message, const juce::String& confirmCaption, const juce::String& cancelCaption);

    void resized() override;

    juce::Label brandLabel, titleLabel, messageLabel;
    BarButton confirmButton, cancelButton;
};

/** A text prompt: brand, title and prompt, a single-line text field and two buttons. The
    confirm caption is set by the subclass. */
class TextInputContent : public TavModalContent
{
public:
    TextInputContent (const juce::String& title, const juce::String& prompt, const juce::String& initialText, bool singleLine);

    void resized() override;
    bool returnKeyConfirms() const override { return singleLineMode; }

    juce::String getText() const { return editor.getText(); }

    juce::Label brandLabel, titleLabel, promptLabel;
    juce::TextEditor editor;
    BarButton confirmButton, cancelButton;
    std::function<void()> onReturnPressed;

private:
    bool singleLineMode;
};

/** The full-window host: dims everything behind it, centres its content, takes every click inside
    its bounds, and turns Escape and Return into results. Owns its content. */
class EmbeddedDialogHost : public juce::Component
{
public:
    explicit EmbeddedDialogHost (std::unique_ptr<juce::Component> contentToShow);
    ~EmbeddedDialogHost() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    std::function<void (int)> onResult;

private:
    void deliver (int result);

    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedDialogHost)
};

/** A list box that tracks the row under the mouse for its model to paint. */
class HoverListBox : public juce::ListBox
{
public:
    using juce::ListBox::ListBox;
    ~HoverListBox() override;

    int getHoveredRow() const noexcept { return hoveredRow; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void resized() override;

    std::function<void()> onMouseLeave;

private:
    void updateHover (const juce::MouseEvent& e);

    int hoveredRow = -1;
    juce::Component::SafePointer<juce::Component> listenedContent;
};

/** Creates a content with makeContent, shows it in a host through owner.pushDialog, lets
    wireContent connect its controls to finish(result), and calls onResult(content, result) at most
    once, before owner.closeDialog(host). A missing owner or content shows nothing and calls
    nothing. */
template <typename Content, typename Owner>
void showModal (Owner* owner,
                std::function<std::unique_ptr<Content>()> makeContent,
                std::function<void (Content&, EmbeddedDialogHost&, std::function<void (int)>)> wireContent,
                std::function<void (Content&, int)> onResult)
{
    if (owner == nullptr || makeContent == nullptr)
        return;

    auto content = makeContent();
    if (content == nullptr)
        return;

    juce::Component::SafePointer<Content> safeContent (content.get());
    auto host = std::make_unique<EmbeddedDialogHost> (std::move (content));

    juce::Component::SafePointer<Owner> safeOwner (owner);
    juce::Component::SafePointer<EmbeddedDialogHost> safeHost (host.get());
    auto delivered = std::make_shared<std::atomic<bool>> (false);

    std::function<void (int)> finish = [safeOwner, safeContent, safeHost, delivered, onResult] (int result) {
        if (delivered->exchange (true))
            return;

        if (safeOwner == nullptr)
            return;

        if (safeContent != nullptr && onResult != nullptr)
            onResult (*safeContent, result);

        // Closing deletes the host, and with it the callback running now: nothing is touched after.
        auto* ownerNow = safeOwner.getComponent();
        auto* hostNow = safeHost.getComponent();
        if (ownerNow != nullptr && hostNow != nullptr)
            ownerNow->closeDialog (hostNow);
    };

    host->onResult = finish;
    auto* shown = owner->pushDialog (std::move (host));

    if (shown != nullptr && wireContent != nullptr && safeContent != nullptr && safeHost != nullptr)
        wireContent (*safeContent, *safeHost, finish);
}

/** Connects a ConfirmContent's buttons to finish and lends the host its look-and-feel. */
void wireConfirm (ConfirmContent& content, EmbeddedDialogHost& host, std::function<void (int)> finish);

/** Connects a text prompt: buttons, Return in the text field, look-and-feel, focus with all text selected. */
void wireTextPrompt (TextInputContent& content, EmbeddedDialogHost& host, std::function<void (int)> finish);

/** Shows a confirmation (or a one-button notice with an empty cancel caption). */
template <typename Owner>
void showConfirmation (Owner* owner, const juce::String& title, const juce::String& message, const juce::String& confirmCaption, const juce::String& cancelCaption, std::function<void (int)> callback)
{
    showModal<ConfirmContent> (
        owner,
        [=] { return std::make_unique<ConfirmContent> (title, message, confirmCaption, cancelCaption); },
        [] (ConfirmContent& c, EmbeddedDialogHost& h, std::function<void (int)> f) { wireConfirm (c, h, std::move (f)); },
        [callback] (ConfirmContent&, int result) {
            if (callback != nullptr)
                callback (result);
        });
}

/** Shows a text prompt made by makePrompt; the callback gets the result and the field's text. */
template <typename Prompt, typename Owner>
void showTextPrompt (Owner* owner, std::function<std::unique_ptr<Prompt>()> makePrompt, std::function<void (int, const juce::String&)> callback)
{
    showModal<Prompt> (
        owner,
        std::move (makePrompt),
        [] (Prompt& c, EmbeddedDialogHost& h, std::function<void (int)> f) { wireTextPrompt (c, h, std::move (f)); },
        [callback] (Prompt& c, int result) {
            if (callback != nullptr)
                callback (result, c.getText());
        });
}

/** A minimal dialog owner for components that are not the editor (the gallery, tests): a stack of
    hosts over the whole component, the newest on top with the keyboard focus. */
class DialogOwnerComponent : public juce::Component
{
public:
    ~DialogOwnerComponent() override;

    juce::Component* pushDialog (std::unique_ptr<juce::Component> host);
    void closeDialog (juce::Component* host);

    int getNumDialogs() const noexcept { return hosts.size(); }
    juce::Component* getTopDialog() const noexcept { return hosts.getLast(); }

    void resized() override;

private:
    juce::OwnedArray<juce::Component> hosts;
};
} // namespace TavDialog

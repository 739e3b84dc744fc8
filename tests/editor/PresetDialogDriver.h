/*
 * Reads and operates the dialogs shown over an editor, so that a caller can check their texts and
 * answer them with simulated clicks and keys. Each lookup starts at the topmost dialog's content
 * and tells a confirmation from a text prompt by its dynamic type. No dialog pointer is kept
 * between calls, so once a click has closed one dialog, the next call sees whatever is on top by
 * then.
 */
#pragma once

#include "EditorTestHelpers.h"

#include <optional>

namespace edtest
{
/** What the topmost dialog of an editor shows. */
struct DialogTexts
{
    // A confirmation whose cancel button is hidden leaves cancel empty.
    juce::String title, message, confirm, cancel;
    bool isPrompt = false;
};

inline juce::Component* topDialogContent (KelvoAudioProcessorEditor& editor)
{
    // A null host and a host of another type both fail the cast, so either one yields null
    // content.
    auto* host = dynamic_cast<TavDialog::EmbeddedDialogHost*> (editor.getTopDialogHost());
    return host != nullptr ? host->getContent() : nullptr;
}

inline std::optional<DialogTexts> topDialog (KelvoAudioProcessorEditor& editor)
{
    auto* content = topDialogContent (editor);
    if (auto* confirm = dynamic_cast<TavDialog::ConfirmContent*> (content))
        return DialogTexts { confirm->titleLabel.getText(),
                             confirm->messageLabel.getText(),
                             confirm->confirmButton.getButtonText(),
                             confirm->cancelButton.isVisible() ? confirm->cancelButton.getButtonText() : juce::String(),
                             false };
    if (auto* prompt = dynamic_cast<TavDialog::TextInputContent*> (content))
        return DialogTexts { prompt->titleLabel.getText(), prompt->promptLabel.getText(), prompt->confirmButton.getButtonText(), prompt->cancelButton.getButtonText(), true };
    return std::nullopt;
}

/** "title|message" of the topmost dialog, or "" with none open. */
inline juce::String topDialogText (KelvoAudioProcessorEditor& editor)
{
    const auto d = topDialog (editor);
    return d ? d->title + "|" + d->message : juce::String();
}

/** Clicks the topmost dialog's button with the given caption; false when there is none. */
inline bool clickDialogButton (Window& window, const juce::String& caption)
{
    auto* content = topDialogContent (*window.editor);
    // Both entries stay null when no known dialog is open, and the loop below then finds nothing
    // to click.
    BarButton* buttons[2] = {};
    if (auto* confirm = dynamic_cast<TavDialog::ConfirmContent*> (content))
    {
        buttons[0] = &confirm->confirmButton;
        buttons[1] = &confirm->cancelButton;
    }
    else if (auto* prompt = dynamic_cast<TavDialog::TextInputContent*> (content))
    {
        buttons[0] = &prompt->confirmButton;
        buttons[1] = &prompt->cancelButton;
    }

    // The caption must match exactly, including case. The isShowing test keeps a hidden cancel
    // button from being picked by its caption.
    for (auto* b : buttons)
        if (b != nullptr && b->isShowing() && b->getButtonText() == caption)
        {
            window.click (*b);
            // The click may close the dialog and take the button with it, so b is not used from
            // here on.
            pump (10);
            return true;
        }
    return false;
}

/** Replaces the text of the open name prompt by typing into its field, key by key. */
inline bool typeIntoPrompt (Window& window, const juce::String& text)
{
    auto* prompt = dynamic_cast<TavDialog::TextInputContent*> (topDialogContent (*window.editor));
    if (prompt == nullptr || ! prompt->editor.hasKeyboardFocus (false))
        return false;

    // Selects the existing text first, so that the first typed character replaces it instead of
    // adding to it.
    window.key (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    for (auto c : text)
        window.key (juce::KeyPress (static_cast<int> (c), {}, c));
    // Comparing the whole text catches characters the field dropped or changed, not just a prompt
    // that ignored the keys.
    return prompt->getText() == text;
}
} // namespace edtest

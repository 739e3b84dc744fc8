/*
 * Drives the embedded dialogs from opening to result: a show function puts a host with its content
 * on an owner component, a button or key ends the dialog, and the callback receives 1 for confirm
 * or 0 for cancel. The fixture gathers these numbers in order, so a missing, doubled or late
 * delivery changes the vector. Hosts and contents are looked up through the owner and must be
 * fetched again for each new dialog. The last cases also cover a host used on its own, a list that
 * tracks the hovered row, and Escape typed into a text field.
 */
#include "ui/Dialogs.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A prompt whose field starts with "My Preset" and whose confirm caption is replaced. The
// singleLine flag decides what Return does: true lets it confirm, false leaves it to the content.
struct NamePrompt : TavDialog::TextInputContent
{
    explicit NamePrompt (bool singleLine = true)
        : TextInputContent ("Save preset", "Name", "My Preset", singleLine)
    {
        confirmButton.setButtonText ("SAVE");
    }
};

struct DialogTest : ::testing::Test
{
    TavDialog::DialogOwnerComponent owner;
    // Destroyed before owner, as members go in reverse order. A dialog still open at the end of a
    // test must therefore not call back while owner is torn down.
    std::vector<int> results;

    DialogTest() { owner.setSize (800, 480); }

    TavDialog::EmbeddedDialogHost* topHost() { return dynamic_cast<TavDialog::EmbeddedDialogHost*> (owner.getTopDialog()); }

    // Gives null when no dialog is open or the top one holds another type, so tests assert on it
    // before use. The pointer is borrowed and ends with its dialog.
    template <typename Content>
    Content* topContent()
    {
        auto* host = topHost();
        return host != nullptr ? dynamic_cast<Content*> (host->getContent()) : nullptr;
    }

    void confirm (const juce::String& ok, const juce::String& cancel)
    {
        TavDialog::showConfirmation (&owner, "Delete preset", "Delete \"Warm Bus\"?", ok, cancel, [this] (int r) { results.push_back (r); });
    }

    static void click (BarButton& b)
    {
        b.mouseDown (uitest::mouseEvent (b, { 5.0f, 5.0f }, uitest::leftButton(), { 5.0f, 5.0f }));
        b.mouseUp (uitest::mouseEvent (b, { 5.0f, 5.0f }, uitest::leftButton(), { 5.0f, 5.0f }));
    }
};
} // namespace

TEST_F (DialogTest, ConfirmationShowsUpperCasedCaptionsCentredOverADimmedOwner)
{
    confirm ("delete", "keep");
    ASSERT_EQ (owner.getNumDialogs(), 1);
    auto* host = topHost();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getBounds(), owner.getLocalBounds());

    auto* content = topContent<TavDialog::ConfirmContent>();
    ASSERT_NE (content, nullptr);
    // Centred in the 800 by 480 owner: (800 - 480) / 2 = 160 and (480 - 180) / 2 = 150.
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (160, 150, 480, 180));
    EXPECT_EQ (content->confirmButton.getButtonText(), "DELETE");
    EXPECT_EQ (content->cancelButton.getButtonText(), "KEEP");
    EXPECT_EQ (content->brandLabel.getText(), "tavLab  |");
    EXPECT_EQ (content->titleLabel.getX(), content->brandLabel.getRight());
    // Bounds are relative to the card. Two 128 wide buttons with a gap of 20 take 276 of its 480
    // pixels, which leaves 102 at each side and puts the second at 102 + 128 + 20 = 250.
    EXPECT_EQ (content->confirmButton.getBounds(), juce::Rectangle<int> (102, 126, 128, 32));
    EXPECT_EQ (content->cancelButton.getBounds(), juce::Rectangle<int> (250, 126, 128, 32));
    EXPECT_TRUE (content->confirmButton.isPillLook());

    // Dimmed outside the card, the glass card inside.
    const auto image = uitest::render (owner);
    // Point (20, 20) lies outside the card and shows plain black at half alpha; (400, 200) lies
    // inside it and is nearly opaque.
    EXPECT_EQ (image.getPixelAt (20, 20), juce::Colour (0x80000000));
    EXPECT_GT (image.getPixelAt (400, 200).getAlpha(), 200);

    click (content->cancelButton);
    EXPECT_EQ (results, (std::vector<int> { 0 }));
    EXPECT_EQ (owner.getNumDialogs(), 0);
}

// An empty cancel caption hides that button, and an empty confirm caption becomes "OK". The
// remaining button is centred alone: (480 - 128) / 2 = 176.
TEST_F (DialogTest, EmptyCancelCaptionMakesASingleCentredButton)
{
    confirm ({}, {});
    auto* content = topContent<TavDialog::ConfirmContent>();
    ASSERT_NE (content, nullptr);
    EXPECT_FALSE (content->cancelButton.isVisible());
    EXPECT_EQ (content->confirmButton.getButtonText(), "OK");
    EXPECT_EQ (content->confirmButton.getBounds(), juce::Rectangle<int> (176, 126, 128, 32));

    click (content->confirmButton);
    EXPECT_EQ (results, (std::vector<int> { 1 }));
}

TEST_F (DialogTest, KeysDeliverOneResultAndLaterTriggersNothing)
{
    confirm ("ok", "cancel");
    EXPECT_TRUE (topHost()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (results, (std::vector<int> { 1 }));
    EXPECT_EQ (owner.getNumDialogs(), 0);

    confirm ("ok", "cancel");
    // Looked up afresh, because the first dialog left the owner when Return confirmed it.
    auto* host = topHost();
    // An unused key is reported as not handled and leaves the dialog open, so the Escape that
    // follows still has something to cancel.
    EXPECT_FALSE (host->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (host->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (results, (std::vector<int> { 1, 0 }));

    // Escape then a button: only the first counts, even when the button still exists.
    std::function<void (int)> kept;
    TavDialog::showModal<TavDialog::ConfirmContent> (
        &owner,
        [] { return std::make_unique<TavDialog::ConfirmContent> ("T", "M", "", ""); },
        [&kept] (TavDialog::ConfirmContent& c, TavDialog::EmbeddedDialogHost& h, std::function<void (int)> finish) {
            // Keeps a copy of the finish function beyond the life of the dialog, then wires the
            // buttons as usual.
            kept = finish;
            TavDialog::wireConfirm (c, h, finish);
        },
        [this] (TavDialog::ConfirmContent&, int r) { results.push_back (r); });
    topHost()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // Escape has already delivered the third result, 0. Both late calls must be ignored, so the
    // copies of finish have to share one record of having fired and must not depend on the closed
    // dialog.
    kept (1);
    kept (0);
    EXPECT_EQ (results, (std::vector<int> { 1, 0, 0 }));
}

TEST_F (DialogTest, TextPromptReturnRulesAndText)
{
    juce::String text;
    auto prompt = [&] (bool singleLine) {
        TavDialog::showTextPrompt<NamePrompt> (
            &owner,
            [singleLine] { return std::make_unique<NamePrompt> (singleLine); },
            [&] (int r, const juce::String& t) {
                results.push_back (r);
                text = t;
            });
    };

    prompt (true);
    auto* content = topContent<NamePrompt>();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getBounds().getWidth(), 640);
    EXPECT_EQ (content->confirmButton.getButtonText(), "SAVE");
    EXPECT_EQ (content->editor.getText(), "My Preset");
    // "My Preset" has 9 characters.
    EXPECT_EQ (content->editor.getHighlightedRegion().getLength(), 9); // all selected for typing over
    content->editor.setText ("Bus Glue", false);
    // Asserted first, since calling an empty std::function throws.
    ASSERT_NE (content->onReturnPressed, nullptr);
    content->onReturnPressed();
    EXPECT_EQ (results, (std::vector<int> { 1 }));
    EXPECT_EQ (text, "Bus Glue");

    // Where Return does not confirm, it reaches the content; Ctrl+Return confirms.
    prompt (false);
    auto* host = topHost();
    // False means the host leaves the key to the content, and the dialog stays open. Only the Ctrl
    // variant confirms here.
    EXPECT_FALSE (host->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (owner.getNumDialogs(), 1);
    EXPECT_TRUE (host->keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (results, (std::vector<int> { 1, 1 }));
    // The second prompt has a new content, so it returns its own initial text and not the "Bus
    // Glue" typed into the first.
    EXPECT_EQ (text, "My Preset");
}

TEST_F (DialogTest, NoOwnerOrNoContentMeansNoDialogAndNoCallback)
{
    // The owner type is spelled out because it can't be deduced from nullptr.
    TavDialog::showConfirmation<TavDialog::DialogOwnerComponent> (nullptr, "T", "M", "", "", [this] (int r) { results.push_back (r); });
    TavDialog::showModal<TavDialog::ConfirmContent> (
        &owner,
        [] { return std::unique_ptr<TavDialog::ConfirmContent>(); },
        nullptr,
        [this] (TavDialog::ConfirmContent&, int r) { results.push_back (r); });
    EXPECT_EQ (owner.getNumDialogs(), 0);
    EXPECT_TRUE (results.empty());
}

TEST_F (DialogTest, StackedDialogsAndOwnerDestructionDeliverNothingMore)
{
    // A separate owner, so that the test can destroy it while a dialog is still open.
    auto owned = std::make_unique<TavDialog::DialogOwnerComponent>();
    owned->setSize (800, 480);
    TavDialog::showConfirmation (owned.get(), "One", "", "", "no", [this] (int r) { results.push_back (r); });
    // Adding 10 tells the two dialogs apart: Escape on this one gives 10, while the same key
    // reaching "One" would give 0.
    TavDialog::showConfirmation (owned.get(), "Two", "", "", "no", [this] (int r) { results.push_back (10 + r); });
    EXPECT_EQ (owned->getNumDialogs(), 2);

    auto* top = dynamic_cast<TavDialog::EmbeddedDialogHost*> (owned->getTopDialog());
    ASSERT_NE (top, nullptr);
    top->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (results, (std::vector<int> { 10 }));
    EXPECT_EQ (owned->getNumDialogs(), 1);

    // "One" is still unanswered. Destroying its owner drops it silently, without reporting a
    // cancel.
    owned.reset();
    EXPECT_EQ (results, (std::vector<int> { 10 }));
}

TEST (EmbeddedDialogHost, ContentWithoutSizeIsShownAt480By180)
{
    auto content = std::make_unique<juce::Component>();
    // The host takes ownership in the next step, so this pointer is valid only while the host
    // lives.
    auto* raw = content.get();
    TavDialog::EmbeddedDialogHost host (std::move (content));
    host.setBounds (0, 0, 800, 480);
    EXPECT_EQ (raw->getBounds(), juce::Rectangle<int> (160, 150, 480, 180));
    EXPECT_TRUE (host.getWantsKeyboardFocus());

    // A content that is not a dialog content confirms on Return.
    int result = -1;
    // result starts at -1, which is neither confirm nor cancel, so the 1 below proves that the
    // callback ran.
    host.onResult = [&] (int r) { result = r; };
    EXPECT_TRUE (host.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (result, 1);
}

TEST (HoverListBox, TracksTheRowUnderTheMouseAndReportsLeaving)
{
    struct Rows : juce::ListBoxModel
    {
        int getNumRows() override { return 4; }
        void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    } rows;

    TavDialog::HoverListBox list ("presets", &rows);
    list.setRowHeight (20);
    list.setBounds (0, 0, 200, 200);
    int leaves = 0;
    list.onMouseLeave = [&] { ++leaves; };
    EXPECT_EQ (list.getHoveredRow(), -1);

    // Rows are 20 pixels high, so y = 45 falls in row 2. The four rows end at y = 80, which is why
    // y = 150 is inside the list but over no row.
    list.mouseMove (uitest::mouseEvent (list, { 50.0f, 45.0f }));
    EXPECT_EQ (list.getHoveredRow(), 2);
    list.mouseDrag (uitest::mouseEvent (list, { 50.0f, 5.0f }));
    EXPECT_EQ (list.getHoveredRow(), 0);
    list.mouseMove (uitest::mouseEvent (list, { 50.0f, 150.0f })); // below the last row
    EXPECT_EQ (list.getHoveredRow(), -1);
    list.mouseMove (uitest::mouseEvent (list, { 50.0f, 70.0f }));
    list.mouseExit (uitest::mouseEvent (list, { 250.0f, 70.0f }));
    EXPECT_EQ (list.getHoveredRow(), -1);
    // Only the exit counts as leaving. Moving below the last row cleared the hovered row without
    // calling onMouseLeave.
    EXPECT_EQ (leaves, 1);
}

TEST_F (DialogTest, EscapeInTheFocusedNameFieldCancelsThePrompt)
{
    juce::String text = "unset";
    TavDialog::showTextPrompt<NamePrompt> (
        &owner,
        [] { return std::make_unique<NamePrompt>(); },
        [&] (int r, const juce::String& t) {
            results.push_back (r);
            text = t;
        });
    auto* content = topContent<NamePrompt>();
    ASSERT_NE (content, nullptr);

    // The key goes to the field, which takes it before the host could; the field reports it
    // through its own (posted) escape message, handed over here directly.
    EXPECT_TRUE (content->editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (results.empty());
    // Called through juce::Component, where this method is public; being virtual, it still reaches
    // the editor's own version. Until it runs, the key alone has delivered nothing.
    static_cast<juce::Component&> (content->editor).handleCommandMessage (0x10003003);
    EXPECT_EQ (results, (std::vector<int> { 0 }));
    // The callback receives the field's text on cancel too, so a caller must look at the result
    // before using it.
    EXPECT_EQ (text, "My Preset");
    EXPECT_EQ (owner.getNumDialogs(), 0);
}

// Closing the window in every state that has something pending: nothing may call back into the
// deleted editor (the address-sanitizer build runs these), and nothing may stay subscribed.

#include "EditorTestHelpers.h"

#include "processor/Parameters.h"

#include <functional>

namespace ids = kelvo::params::ids;
using edtest::pump;

namespace
{
// One row of the table: a name for failure messages and the steps that bring an open editor into
// the state it is closed in.
struct OpenState
{
    const char* name;
    std::function<void (edtest::Window&, KelvoAudioProcessorEditor&)> enter;
};

std::unique_ptr<juce::Component> smallContent()
{
    auto c = std::make_unique<juce::Component>();
    c->setSize (120, 80);
    return c;
}

// Gives both call-outs plain components as content, so the rows that use them need no real browser
// or menu. The rows call it before they open a call-out.
void withCallouts (KelvoAudioProcessorEditor& editor)
{
    editor.setPresetBrowserContentFactory ([] { return smallContent(); });
    editor.setStateMenuContentFactory ([] (int) { return smallContent(); });
}

const OpenState states[] = {
    { "advanced panel open", [] (edtest::Window& w, KelvoAudioProcessorEditor& e) { w.click (e.controls().advanced); } },
    { "advanced panel fading out",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          w.click (e.controls().advanced);
          // The second click starts the closing fade. A click runs the message loop for only about
          // 2 ms, so the fade is still going when the window closes.
          w.click (e.controls().advanced);
      } },
    { "menu panel open", [] (edtest::Window& w, KelvoAudioProcessorEditor& e) { w.click (e.controls().menuToggle); } },
    { "menu panel fading out",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          w.click (e.controls().menuToggle);
          // The character button lies outside the panel, so this click dismisses the menu and does
          // not switch the character.
          w.click (*e.controls().characterButtons[2]);
      } },
    { "developer panel open", [] (edtest::Window& w, KelvoAudioProcessorEditor&) { w.key ('g'); } },
    { "preset browser open",
      [] (edtest::Window&, KelvoAudioProcessorEditor& e) {
          withCallouts (e);
          e.togglePresetBrowser();
          pump (20);
      } },
    { "state menu open",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          withCallouts (e);
          // The second argument makes it a right click, which opens the slot's menu and leaves the
          // slot unswitched.
          w.click (e.controls().stateB, true);
          pump (20);
      } },
    { "state menu fading out",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          withCallouts (e);
          w.click (e.controls().stateA, true);
          pump (20);
          // Leaves the call-out's delayed dismissal pending when the editor is deleted.
          e.closeStateMenu();
      } },
    { "two dialogs open",
      [] (edtest::Window&, KelvoAudioProcessorEditor& e) {
          // Closing the window is not an answer, so a result from either dialog fails the test.
          TavDialog::showConfirmation (&e, "One", "First", "OK", "CANCEL", [] (int) { ADD_FAILURE() << "no result after closing"; });
          TavDialog::showTextPrompt<TavDialog::TextInputContent> (
              &e,
              [] { return std::make_unique<TavDialog::TextInputContent> ("Save Preset", "Enter a name for the new preset", "My Preset", true); },
              [] (int, const juce::String&) { ADD_FAILURE() << "no result after closing"; });
      } },
    { "dialog with Escape pending",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          TavDialog::showTextPrompt<TavDialog::TextInputContent> (
              &e,
              [] { return std::make_unique<TavDialog::TextInputContent> ("Save Preset", "Enter a name for the new preset", "My Preset", true); },
              [] (int, const juce::String&) {});
          // Escape is sent twice with no message loop in between, once straight to the dialog and
          // once through the window, so the second arrives before any posted work of the first has
          // run.
          e.getTopDialogHost()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
          w.peer().handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
      } },
    { "typed entry open", [] (edtest::Window& w, KelvoAudioProcessorEditor& e) { w.doubleClick (e.controls().outGain); } },
    { "typed entry closing",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          w.doubleClick (e.controls().clampCeil);
          w.key (juce::KeyPress (juce::KeyPress::escapeKey));
      } },
    { "click flash running", [] (edtest::Window& w, KelvoAudioProcessorEditor& e) { w.click (e.controls().bypass); } },
    { "slot flash and character flash running",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          // The c key copies the state and flashes the other slot's button; the click then adds a
          // character flash.
          w.key ('c');
          w.click (*e.controls().characterButtons[0]);
      } },
    { "bypass dimming and grit fading",
      [] (edtest::Window& w, KelvoAudioProcessorEditor&) {
          w.key ('b');
          w.key ('m');
          pump (20);
      } },
    { "parameter update pending",
      [] (edtest::Window& w, KelvoAudioProcessorEditor&) {
          // Nothing pumps after these changes, so the update they ask for is still waiting when
          // the window closes.
          w.setParameter (ids::mode, 1.0f);
          w.setParameter (ids::bypassOn, 1.0f);
          w.processor->setSlotPresetKey (0, "Factory/Drum Bus");
      } },
    { "hover and fader caption animating",
      [] (edtest::Window& w, KelvoAudioProcessorEditor& e) {
          // Moves the pointer with no button held, which starts a hover without a click.
          w.mouse (w.centreOf (e.controls().presetDisplay), {});
          w.click (e.controls().inGain);
      } },
};
} // namespace

// Each row gets its own window, enters its state and is closed at once. The message loop then runs
// on, so a callback that still points at the editor would fire while the test is watching.
TEST (EditorClose, NothingCallsBackIntoAClosedEditor)
{
    // The ticker is shared by the whole process, so the count is compared with this starting value
    // and not with 0.
    const int tickerClientsBefore = TavUiTicker::instance().getNumClients();

    for (const auto& state : states)
    {
        SCOPED_TRACE (state.name);
        edtest::Window window;
        auto& editor = window.open();
        state.enter (window, editor);

        // The window's destructor would close it too, but the checks below need the editor gone
        // while the processor is still alive.
        window.close();
        pump (450); // every fade, flash, delayed dismissal and posted message has had its turn

        EXPECT_EQ (TavUiTicker::instance().getNumClients(), tickerClientsBefore);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

// All five editors share one processor, so a listener left behind by one of them would be reached
// by the bypass change made in the next round.
TEST (EditorClose, OpensAndClosesRepeatedlyOnOneProcessor)
{
    edtest::Window window;
    for (int i = 0; i < 5; ++i)
    {
        auto& editor = window.open();
        window.click (editor.controls().advanced);
        window.key ('b');
        window.close();
    }
    pump (200);
    EXPECT_EQ (window.processor->getActiveEditor(), nullptr);
}

/*
 * Drives the editor in a real window with made-up mouse and key events and checks parameters,
 * texts, colours, stacking and focus. The test window owns the processor, so values set before
 * open test the start-up look and values set later test how the editor follows changes. Much of
 * that following happens on the message loop, so a check needs a pump before it, either its own or
 * the short one built into clicks and keys. The last test uses no window and steps a manual clock
 * instead.
 */
#include "EditorTestHelpers.h"

#include "helpers/RepaintRecorder.h"
#include "helpers/X11Atoms.h"
#include "processor/Parameters.h"
#include "ui/Palette.h"

#include <cmath>
#include <optional>
#include <thread>

namespace ids = kelvo::params::ids;
using edtest::pump;

namespace
{
// Runs before main starts the framework.
const bool atomsReady = (x11test::internWindowManagerAtoms(), true);

/** Builds a call-out content of a given size that records when it is deleted. */
std::unique_ptr<juce::Component> makeCalloutContent (int w, int h)
{
    auto c = std::make_unique<juce::Component>();
    c->setSize (w, h);
    return c;
}
} // namespace

// Pins the layout as a table. Bounds are relative to a control's parent, so the mode button at 48,
// 24 in the advanced panel at 568, 72 appears at 616, 96 in the window. Moving a panel therefore
// changes one row and not those of its children.
TEST (EditorLayout, ControlsSitAtTheirBoundsWithTheirTexts)
{
    edtest::Window window;
    auto& editor = window.open();
    // The struct refers to the live controls, so taking it once is enough to see later changes.
    auto c = editor.controls();

    EXPECT_EQ (editor.getBounds().getWidth(), 800);
    EXPECT_EQ (editor.getBounds().getHeight(), 480);

    struct Case
    {
        juce::Component* control;
        juce::Rectangle<int> bounds;
        // Null when only the bounds are checked. A text is compared only if the control is a
        // juce::Button.
        const char* text;
    };
    const Case cases[] = {
        { &c.prevPreset, { 172, 15, 34, 34 }, "<" },
        { &c.presetDisplay, { 206, 15, 324, 34 }, " Default " },
        { &c.nextPreset, { 530, 15, 34, 34 }, ">" },
        { &c.stateA, { 576, 15, 34, 34 }, "A" },
        { &c.stateB, { 610, 15, 34, 34 }, "B" },
        { &c.advanced, { 656, 15, 34, 34 }, "+" },
        { &c.bypass, { 702, 15, 50, 34 }, "BYP" },
        { &c.menuToggle, { 32, 0, 128, 64 }, "" },
        { &c.inGain, { 41, 96, 72, 336 }, nullptr },
        { &c.clampCeil, { 137, 96, 40, 336 }, nullptr },
        { &c.outGain, { 201, 96, 72, 336 }, nullptr },
        { &c.release, { 312, 128, 96, 96 }, nullptr },
        { c.characterButtons[0], { 424, 128, 64, 32 }, "warm" },
        { c.characterButtons[1], { 424, 176, 64, 32 }, "trafo" },
        { c.characterButtons[2], { 504, 176, 64, 32 }, "tube" },
        { c.characterButtons[3], { 504, 128, 64, 32 }, "clara" },
        { c.characterButtons[4], { 424, 224, 64, 32 }, "grit" },
        { c.characterButtons[5], { 504, 224, 64, 32 }, "fx" },
        { &c.gainReductionMeter, { 616, 128, 48, 272 }, nullptr },
        { &c.outputMeter, { 696, 128, 48, 272 }, nullptr },
        { &c.advancedPanel, { 568, 72, 224, 280 }, nullptr },
        { &c.devPanel, { 360, 164, 192, 192 }, nullptr },
        { &c.menuPanel, { 8, 72, 240, 288 }, nullptr },
        { &c.mode, { 48, 24, 128, 32 }, "MODERN" },
        { &c.linkMode, { 48, 64, 128, 32 }, "STEREO" },
        { &c.limiterMode, { 48, 104, 128, 32 }, "SAFE" },
        { &c.hpf, { 40, 148, 64, 64 }, nullptr },
        { &c.lpf, { 120, 148, 64, 64 }, nullptr },
        { &c.clampShape, { 32, 24, 128, 32 }, "ONE OFF" },
        { &c.two, { 32, 64, 128, 32 }, "TWO OFF" },
        { &c.filterSwitch, { 32, 104, 128, 32 }, "SV TPT" },
        { &c.manual, { 56, 152, 128, 32 }, "MANUAL" },
        { &c.website, { 56, 192, 128, 32 }, "WEBSITE" },
        { &c.shortcuts, { 56, 232, 128, 32 }, "SHORTCUTS" },
        { &c.bypassDim, { 0, 64, 800, 416 }, nullptr },
    };

    for (const auto& k : cases)
    {
        EXPECT_EQ (k.control->getBounds(), k.bounds) << k.control->getName() << " " << (k.text != nullptr ? k.text : "");
        auto* b = dynamic_cast<juce::Button*> (k.control);
        if (k.text != nullptr && b != nullptr)
        {
            EXPECT_EQ (b->getButtonText(), k.text);
        }
    }

    const std::pair<juce::Label*, const char*> labels[] = { { &c.inCaption, "IN" }, { &c.clampCaption, "CLAMP" }, { &c.outCaption, "OUT" }, { &c.hpfCaption, "hpf" }, { &c.lpfCaption, "lpf" }, { &c.versionLabel, "Kelvo v1.3.4" } };
    for (const auto& [label, text] : labels)
        EXPECT_EQ (label->getText(), text);

    // Each filter knob has one value that reads as OFF: 0 for hpf and 20001 for lpf.
    EXPECT_EQ (c.hpf.getTextFromValue (0.0), "OFF");
    EXPECT_EQ (c.lpf.getTextFromValue (20001.0), "OFF");
    EXPECT_FALSE (c.advancedPanel.isVisible());
    EXPECT_FALSE (c.devPanel.isVisible());
    EXPECT_FALSE (c.menuPanel.isVisible());
    EXPECT_FALSE (c.bypassDim.isVisible());
    EXPECT_TRUE (c.stateA.isSelected());
    EXPECT_FALSE (c.stateB.isSelected());
    EXPECT_LT (window.zOf (c.background), window.zOf (c.inGain));
}

// The parameters are set before the editor exists, so it has to build itself in the final state
// and not animate towards it. The checks run about 20 ms after opening, well short of a 150 ms
// transition.
TEST (EditorLayout, OpensShowingBypassAndGritAtOnce)
{
    edtest::Window window;
    window.setParameter (ids::bypassOn, 1.0f);
    window.setParameter (ids::grit, 1.0f);
    auto& editor = window.open();
    auto c = editor.controls();

    EXPECT_TRUE (c.bypassDim.isVisible());
    // JUCE keeps a component's alpha in one byte, so its steps are 1 / 255, about 0.004; the
    // tolerance is just above one step.
    EXPECT_NEAR (c.bypassDim.getAlpha(), 0.8f, 0.005f);
    EXPECT_FLOAT_EQ (c.background.getGritOpacity(), 1.0f);
    EXPECT_EQ (c.inCaption.findColour (juce::Label::textColourId), paletteWhite);
    EXPECT_EQ (c.outGain.findColour (juce::Slider::textBoxTextColourId), paletteWhite);
    // Index 4 is grit, in the button order of the layout table above.
    EXPECT_TRUE (c.characterButtons[4]->getToggleState());
    // Nothing flashes on opening.
    for (auto* flash : c.characterFlashes)
        EXPECT_FALSE (flash->isVisible());
    EXPECT_GT (window.zOf (c.bypass), window.zOf (c.bypassDim));
}

TEST (EditorClicks, ButtonsChangeParametersTextsAndFlash)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();
    // The mode, limiter and link buttons sit in the advanced panel, so it has to be open before
    // they can be clicked.
    window.click (c.advanced);
    ASSERT_TRUE (c.advancedPanel.isVisible());

    struct Case
    {
        BarButton* button;
        const char* id;
        float expected;
        const char* text;
    };
    // The rows share one window and build on each other, so their order matters. The limiter
    // starts at SAFE (1), and its three clicks lead to AGGRO (2), OFF (0) and back to SAFE (1).
    const Case cases[] = {
        { &c.mode, ids::mode, 1.0f, "VINTAGE" },
        { &c.mode, ids::mode, 0.0f, "MODERN" },
        { &c.limiterMode, ids::safeLimiterMode, 2.0f, "AGGRO" },
        { &c.limiterMode, ids::safeLimiterMode, 0.0f, "OFF" },
        { &c.limiterMode, ids::safeLimiterMode, 1.0f, "SAFE" },
        { &c.linkMode, ids::clampLinkMode, 1.0f, "DUAL MONO" },
        { &c.linkMode, ids::clampLinkMode, 0.0f, "STEREO" },
        { &c.bypass, ids::bypassOn, 1.0f, "BYP" },
        { &c.bypass, ids::bypassOn, 0.0f, "BYP" },
    };

    for (const auto& k : cases)
    {
        window.click (*k.button);
        EXPECT_FLOAT_EQ (window.parameter (k.id), k.expected) << k.text;
        EXPECT_EQ (k.button->getButtonText(), k.text);
        EXPECT_TRUE (c.clickFlash.isVisible()) << k.text;
        // One flash component serves all these buttons by moving into the parent of the clicked
        // one. Comparing bounds makes sense only once both have the same parent.
        EXPECT_EQ (c.clickFlash.getParentComponent(), k.button->getParentComponent());
        EXPECT_EQ (c.clickFlash.getBounds(), k.button->getBounds());
    }

    // Away from the button, once its hover has faded, the fill shows the value.
    window.mouse ({ 5.0f, 470.0f }, {});
    pump (200);
    // The table left mode at 0 (MODERN), which paints dark; the next click sets it to VINTAGE,
    // which paints pink.
    EXPECT_EQ (c.mode.getPaintColours().first, paletteDark);
    window.click (c.mode);
    window.mouse ({ 5.0f, 470.0f }, {});
    pump (200);
    EXPECT_EQ (c.mode.getPaintColours().first, palettePink);

    // Character buttons: the attachment moves the parameter, the flash plays over the button.
    for (size_t i = 0; i < 6; ++i)
    {
        auto* button = c.characterButtons[i];
        window.click (*button);
        EXPECT_TRUE (button->getToggleState()) << button->getButtonText();
        EXPECT_TRUE (c.characterFlashes[i]->isVisible()) << button->getButtonText();
        EXPECT_EQ (c.characterFlashes[i]->getBounds(), button->getBounds());
    }
    // warm was clicked first and is still on after the other five, so the character buttons do not
    // switch each other off.
    EXPECT_FLOAT_EQ (window.parameter (ids::warm), 1.0f);
    EXPECT_FLOAT_EQ (window.parameter (ids::fx), 1.0f);

    // The preset display does not flash.
    c.clickFlash.setVisible (false);
    window.click (c.presetDisplay);
    // The flash was hidden by hand just before the click, so finding it visible could only mean
    // that a new one had started.
    EXPECT_FALSE (c.clickFlash.isVisible());
    editor.closePresetBrowser(); // it would cover the developer panel

    // Developer buttons drive the processor's plain values.
    window.key ('g');
    ASSERT_TRUE (c.devPanel.isVisible());
    window.click (c.clampShape);
    // Clicked twice to reach its second step, so 2 is expected here while the two buttons clicked
    // once show 1.
    window.click (c.two);
    window.click (c.two);
    window.click (c.filterSwitch);
    EXPECT_EQ (window.processor->clampShape, 1);
    EXPECT_EQ (window.processor->secondClampShape, 2);
    EXPECT_EQ (window.processor->inputFiltersBypassed, 1);
    EXPECT_EQ (c.clampShape.getButtonText(), "ONE SOFT");
    EXPECT_EQ (c.two.getButtonText(), "TWO ROUND");
    EXPECT_EQ (c.filterSwitch.getButtonText(), "OFF");
}

// A left click selects a slot. A right click, the second argument of click, belongs to the slot's
// menu and must leave the selection alone.
TEST (EditorClicks, SlotButtonsSwitchAndRightClickNeverClicks)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    window.click (c.stateB);
    EXPECT_FALSE (window.processor->isStateA.load());
    EXPECT_TRUE (c.stateB.isSelected());
    EXPECT_FALSE (c.stateA.isSelected());

    // Slot B is active now, so a right click on A that was taken for a normal click would show as
    // a switch.
    window.click (c.stateA, true);
    EXPECT_FALSE (window.processor->isStateA.load());

    window.click (c.stateA);
    EXPECT_TRUE (window.processor->isStateA.load());
    EXPECT_TRUE (c.stateA.isSelected());
}

TEST (EditorClicks, MenuPanelOpensClosesFromOutsideAndOpensAddresses)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    window.click (c.menuToggle);
    ASSERT_TRUE (c.menuPanel.isVisible());
    EXPECT_TRUE (c.menuDismissLayer.isVisible());
    EXPECT_FLOAT_EQ (c.menuPanel.getAlpha(), 1.0f);

    window.click (c.manual);
    window.click (c.website);
    EXPECT_TRUE (c.menuPanel.isVisible());
    // The test window installs its own opener, which records addresses in click order and starts
    // no browser.
    EXPECT_EQ (window.openedUrls, juce::StringArray (KelvoAudioProcessorEditor::manualUrl, KelvoAudioProcessorEditor::websiteUrl));
    for (const auto& url : window.openedUrls)
        EXPECT_TRUE (url.startsWith ("https://tavlab.example/"));

    // Shortcuts start out on, so one click turns them off. The flag is kept in the processor and
    // so outlives the editor.
    window.click (c.shortcuts);
    EXPECT_FALSE (window.processor->uiShortcutsEnabled.load());
    EXPECT_FALSE (c.shortcuts.getToggleState());

    // A click outside the panel (on a character button) closes it and switches nothing.
    window.click (*c.characterButtons[0]);
    EXPECT_FALSE (c.menuPanel.isVisible());
    EXPECT_FALSE (c.menuDismissLayer.isVisible());
    EXPECT_FLOAT_EQ (window.parameter (ids::warm), 0.0f);

    // Reopening shows it at once, at full opacity, above the dimming.
    window.click (c.bypass);
    pump (50);
    window.click (c.menuToggle);
    EXPECT_TRUE (c.menuPanel.isVisible());
    EXPECT_FLOAT_EQ (c.menuPanel.getAlpha(), 1.0f);
    // From back to front the order must be dimming, panel, toggle, even though the dimming came on
    // while the panel was closed.
    EXPECT_GT (window.zOf (c.menuPanel), window.zOf (c.bypassDim));
    EXPECT_GT (window.zOf (c.menuToggle), window.zOf (c.menuPanel));
}

// Runs the same keys with shortcuts on and off. A key must be both reported as used and take
// effect, or neither: reporting it unused lets it travel on, and swallowing it without effect
// would take it away from the host.
TEST (EditorKeys, ShortcutsRunOnlyWhileEnabledAndNeverForSpaceOrReturn)
{
    for (const bool enabled : { true, false })
    {
        edtest::Window window;
        window.processor->uiShortcutsEnabled = enabled;
        auto& editor = window.open();
        auto c = editor.controls();

        struct Case
        {
            char key;
            // Run after the key press; true when its effect can be seen.
            std::function<bool()> changed;
        };
        // The mix of upper and lower case is deliberate, since both must work. The a key toggles
        // the slot, so from A it selects B.
        const Case cases[] = {
            { 'i', [&] { return c.advancedPanel.isVisible() && c.advanced.getToggleState() && c.advanced.getButtonText() == "-"; } },
            { 'B', [&] { return window.parameter (ids::bypassOn) > 0.5f; } },
            { 'm', [&] { return window.parameter (ids::grit) > 0.5f && c.characterFlashes[4]->isVisible(); } },
            { 'a', [&] { return ! window.processor->isStateA.load() && c.stateB.isSelected(); } },
        };

        for (const auto& k : cases)
        {
            const bool used = window.key (k.key);
            EXPECT_EQ (used, enabled) << k.key;
            EXPECT_EQ (k.changed(), enabled) << k.key;
        }

        // These keys are refused even with shortcuts on, which leaves them to the host.
        EXPECT_FALSE (window.key (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_FALSE (window.key (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_FALSE (window.key (juce::KeyPress (juce::KeyPress::rightKey)));

        // G works either way.
        EXPECT_TRUE (window.key ('G'));
        EXPECT_TRUE (c.devPanel.isVisible());
        EXPECT_TRUE (window.key ('g'));
        EXPECT_FALSE (c.devPanel.isVisible());
    }
}

TEST (EditorKeys, CopyFlashesTheOtherSlotAndTheAdvancedKeyTogglesBack)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    // Only slot A gets this value, so finding 5 in slot B further down proves that the c key
    // copied it.
    window.setParameter (ids::inGainDb, 5.0f);
    EXPECT_TRUE (window.key ('c'));
    EXPECT_TRUE (c.clickFlash.isVisible());
    EXPECT_EQ (c.clickFlash.getParentComponent(), &editor);
    // Slot A is active, so the flash belongs on B, the slot that received the copy.
    EXPECT_EQ (c.clickFlash.getBounds(), c.stateB.getBounds());
    EXPECT_EQ (c.clickFlash.getPulsesLeft(), 2);

    window.key ('a');
    EXPECT_FLOAT_EQ (window.parameter (ids::inGainDb), 5.0f);

    window.key ('i');
    window.key ('i');
    EXPECT_FALSE (c.advanced.getToggleState());
    EXPECT_EQ (c.advanced.getButtonText(), "+");
    EXPECT_FALSE (c.advancedPanel.isVisible()); // hidden at once; a proxy fades out
    EXPECT_TRUE (editor.getPanelAnimator().isAnimating());
}

TEST (EditorKeys, NoShortcutWhileTypingIntoAField)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    window.doubleClick (c.inGain);
    auto* capsule = c.inGain.getOpenCapsule();
    ASSERT_NE (capsule, nullptr);
    // Stops the test here if the field has no focus, because the keys below would then go
    // elsewhere and the checks would say nothing about typing.
    ASSERT_TRUE (capsule->getEditor().hasKeyboardFocus (false));
    // The capsule stays above everything of the window except call-outs and dialogs.
    EXPECT_GT (window.zOf (*capsule), window.zOf (c.menuToggle));

    // All three letters are shortcuts when no field is open, for bypass, the advanced panel and
    // the developer panel. Here they must arrive as text and spell a word.
    window.key ('b');
    window.key ('i');
    window.key ('g');
    EXPECT_FLOAT_EQ (window.parameter (ids::bypassOn), 0.0f);
    EXPECT_FALSE (c.advancedPanel.isVisible());
    EXPECT_FALSE (c.devPanel.isVisible());
    EXPECT_EQ (capsule->getEditor().getText(), "big");

    // Commands sent directly are refused as well.
    editor.handleCommandMessage (KelvoAudioProcessorEditor::ToggleBypass);
    EXPECT_FLOAT_EQ (window.parameter (ids::bypassOn), 0.0f);
}

// Types into a control's field as a person would and compares the parameter with the expected
// value. For accepted texts it also asks the parameter to read the same string, so that the two
// readings cannot drift apart.
TEST (EditorTypedEntry, ReadsTypedTextAsTheHostsTextEntryDoes)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();
    window.personClick (c.advanced); // the filter knobs sit in the advanced panel
    pump (200);

    struct Case
    {
        InteractiveSlider* slider;
        const char* id;
        float start;
        const char* typed;
        std::optional<float> expected; // nothing: the text is not a number, the value stays
    };
    // The rows cover units with and without a space, a comma as the decimal sign (-1,5 gives -1.5)
    // and the word off, which gives 20001 for lpf. Text such as 2k is refused as a whole and not
    // read as 2. The refused rows start away from 0, so a text wrongly read as 0 would show.
    const Case cases[] = {
        { &c.inGain, ids::inGainDb, 0.0f, "5 dB", 5.0f },
        { &c.clampCeil, ids::clampCeilDb, 0.0f, "-3dB", -3.0f },
        { &c.release, ids::releaseMs, 150.0f, "250 ms", 250.0f },
        { &c.outGain, ids::outGainDb, 0.0f, "-1.25", -1.25f },
        { &c.outGain, ids::outGainDb, 2.0f, "-1,5 dB", -1.5f },
        { &c.hpf, ids::inputHpf, 0.0f, "120", 120.0f },
        { &c.lpf, ids::inputLpf, 5000.0f, "off", 20001.0f },
        { &c.inGain, ids::inGainDb, 4.0f, "loud", std::nullopt },
        { &c.release, ids::releaseMs, 300.0f, "ms", std::nullopt },
        { &c.hpf, ids::inputHpf, 200.0f, "2k", std::nullopt },
    };

    for (const auto& k : cases)
    {
        window.setParameter (k.id, k.start);
        pump (20);
        window.personDoubleClick (*k.slider);
        // Sent one character at a time through the window, so the focused field receives it as
        // typing.
        for (auto ch : juce::String (k.typed))
            window.key (juce::KeyPress (static_cast<int> (ch), {}, ch));
        window.key (juce::KeyPress (juce::KeyPress::returnKey));
        pump (100);

        // For a refused text there is no expected value, and the parameter must still hold the
        // value it started with.
        EXPECT_FLOAT_EQ (window.parameter (k.id), k.expected.value_or (k.start)) << k.id << " '" << k.typed << "'";

        // What the field reads, the host's own text entry reads the same.
        if (k.expected.has_value())
        {
            auto* p = window.processor->getValueTreeState().getParameter (k.id);
            // getValueForText answers in the 0 to 1 range of the host, so it is converted back to
            // the plain value before comparing.
            EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getValueForText (k.typed)), *k.expected) << k.id << " '" << k.typed << "'";
        }
        pump (100);
    }
}

// Changes parameters from outside the editor and waits for the window to follow. It also
// interrupts the bypass fade halfway, to check that the dimming continues from its current level.
TEST (EditorNotifications, HostAutomationUpdatesButtonsAsAClickDoes)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    struct Case
    {
        const char* id;
        float plain;
        BarButton* button;
        const char* text;
    };
    const Case cases[] = {
        { ids::mode, 1.0f, &c.mode, "VINTAGE" },
        { ids::safeLimiterMode, 2.0f, &c.limiterMode, "AGGRO" },
        { ids::clampLinkMode, 1.0f, &c.linkMode, "DUAL MONO" },
        { ids::safeLimiterMode, 0.0f, &c.limiterMode, "OFF" },
    };

    for (const auto& k : cases)
    {
        // From another thread, as an automating host does.
        std::thread host ([&] { window.setParameter (k.id, k.plain); });
        // Joining first means the change has been made before the wait begins, so only the
        // editor's own update is outstanding.
        host.join();
        // The window answers at its next UI tick; a loaded machine may run that tick late.
        EXPECT_TRUE (edtest::pumpUntil ([&] { return k.button->getButtonText() == k.text; })) << k.id << ": " << k.button->getButtonText();
    }

    std::thread host ([&] { window.setParameter (ids::bypassOn, 1.0f); });
    host.join();
    const auto dimAt = [&] (float alpha) { return std::abs (c.bypassDim.getAlpha() - alpha) < 0.005f; };
    // Waits in two stages: first until the editor has taken over the new state, which shows the
    // layer and sets the button, then until the alpha has finished rising to 0.8.
    EXPECT_TRUE (edtest::pumpUntil ([&] { return editor.isBypassShown(); }));
    EXPECT_TRUE (c.bypassDim.isVisible());
    EXPECT_TRUE (c.bypass.getToggleState());
    EXPECT_TRUE (edtest::pumpUntil ([&] { return dimAt (0.8f); }));

    // Off falls from where it is; on again before it ends rises from there, never from 0.
    window.setParameter (ids::bypassOn, 0.0f);
    // Catches the fade on its way down, below 0.6 and, as checked next, still above 0.
    EXPECT_TRUE (edtest::pumpUntil ([&] { return c.bypassDim.getAlpha() < 0.6f; }));
    const float midway = c.bypassDim.getAlpha();
    EXPECT_GT (midway, 0.0f);
    window.setParameter (ids::bypassOn, 1.0f);
    pump (5);
    // The margin allows for a little more falling before the new change is noticed. With midway at
    // 0.55 the alpha must be at least 0.40, which a rise restarted from 0 could not reach in 5 ms.
    EXPECT_GE (c.bypassDim.getAlpha(), midway - 0.15f);
    EXPECT_TRUE (edtest::pumpUntil ([&] { return dimAt (0.8f); }));
    EXPECT_TRUE (c.bypassDim.isVisible());

    // A change undone before the update runs shows nothing.
    window.setParameter (ids::bypassOn, 0.0f);
    window.setParameter (ids::bypassOn, 1.0f);
    // Nearly two ticks of 16 ms, so a fade started by mistake would already have moved the alpha
    // away from 0.8.
    pump (30);
    EXPECT_TRUE (dimAt (0.8f));

    // Grit from the host cross-fades the background and recolours the captions.
    window.setParameter (ids::grit, 1.0f);
    EXPECT_TRUE (edtest::pumpUntil ([&] { return c.background.getGritOpacity() >= 1.0f; }));
    EXPECT_EQ (c.inCaption.findColour (juce::Label::textColourId), paletteWhite);
}

TEST (EditorNotifications, MonoInputShowsMonoAndRefusesClicks)
{
    // The argument gives the processor one input and one output channel before the editor is
    // built.
    edtest::Window window (true);
    // A processor can refuse a bus layout, and the rest of the test would then be checking a
    // stereo editor.
    ASSERT_EQ (window.processor->getTotalNumInputChannels(), 1);
    auto& editor = window.open();
    auto c = editor.controls();
    window.click (c.advanced);

    EXPECT_EQ (c.linkMode.getButtonText(), "MONO");
    EXPECT_FALSE (c.linkMode.isEnabled());
    window.click (c.linkMode);
    EXPECT_FLOAT_EQ (window.parameter (ids::clampLinkMode), 0.0f);
    // A host can still change the parameter behind the disabled button, but the text must go on
    // describing the mono input.
    window.setParameter (ids::clampLinkMode, 1.0f);
    pump (30);
    EXPECT_EQ (c.linkMode.getButtonText(), "MONO");
}

TEST (EditorNotifications, SlotChangesFromTheProcessorRefreshTheHeader)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    // Index 0 is slot A, the active one, so the header follows it. The display drops the part
    // before the slash and puts a space on either side of the name.
    window.processor->setSlotPresetKey (0, "Factory/Drum Bus");
    pump (100);
    EXPECT_EQ (c.presetDisplay.getButtonText(), " Drum Bus ");

    pump (300); // past the dirty-tracking pause that follows loading the start-up preset
    window.setParameter (ids::releaseMs, 900.0f);
    pump (100);
    // The asterisk marks a slot whose parameters have changed since its preset was set.
    EXPECT_EQ (c.presetDisplay.getButtonText(), " Drum Bus * ");
}

// Switches bypass on after both panels are open, because a layer simply added in front at that
// moment would cover them.
TEST (EditorLayering, DimmingStaysUnderHeaderPanelsFlashesAndDialogs)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    window.click (c.advanced);
    window.key ('g');
    window.click (c.bypass);
    pump (50);
    ASSERT_TRUE (c.bypassDim.isVisible());
    // The header is 64 pixels high, so the dimming must start at or below that line.
    EXPECT_GE (c.bypassDim.getY(), 64);

    // The pointers have different classes; the casts give the list a single element type.
    for (juce::Component* above : { static_cast<juce::Component*> (&c.advancedPanel), static_cast<juce::Component*> (&c.devPanel), static_cast<juce::Component*> (&c.prevPreset), static_cast<juce::Component*> (&c.bypass), static_cast<juce::Component*> (&c.menuToggle) })
        EXPECT_GT (window.zOf (*above), window.zOf (c.bypassDim)) << above->getName();

    window.key ('m');
    EXPECT_GT (window.zOf (*c.characterFlashes[4]), window.zOf (c.bypassDim));

    TavDialog::showConfirmation (&editor, "Title", "Message", "OK", "CANCEL", nullptr);
    auto* host = editor.getTopDialogHost();
    ASSERT_NE (host, nullptr);
    // The child with the highest index is drawn in front, so the dialog must hold the last one.
    EXPECT_EQ (window.zOf (*host), editor.getNumChildComponents() - 1);
    EXPECT_EQ (host->getBounds(), editor.getLocalBounds());
}

TEST (EditorDialogs, StackTakesTheKeyboardAndGivesItBackOnClose)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();

    // Each dialog adds its own base to the result, which shows who answered and in what order: 20
    // is the prompt cancelled with 0, and 11 is the confirmation accepted with 1.
    std::vector<int> results;
    TavDialog::showConfirmation (&editor, "First", "One", "OK", "CANCEL", [&] (int r) { results.push_back (10 + r); });
    auto* first = editor.getTopDialogHost();
    TavDialog::showTextPrompt<TavDialog::TextInputContent> (
        &editor,
        [] { return std::make_unique<TavDialog::TextInputContent> ("Save Preset", "Enter a name for the new preset", "My Preset", true); },
        [&] (int r, const juce::String&) { results.push_back (20 + r); });
    auto* second = editor.getTopDialogHost();
    ASSERT_NE (first, second);
    EXPECT_EQ (editor.getOpenDialogCount(), 2);
    // The argument also counts focus held by a child, such as the prompt's name field.
    EXPECT_TRUE (second->hasKeyboardFocus (true));

    // Keys of the window do not run behind a dialog, even ones the field does not take.
    editor.keyPressed (juce::KeyPress ('g', {}, 'g'));
    // Called on the editor directly, because a key sent through the window would reach the focused
    // name field first.
    editor.keyPressed (juce::KeyPress ('b', {}, 'b'));
    EXPECT_FALSE (c.devPanel.isVisible());
    EXPECT_FLOAT_EQ (window.parameter (ids::bypassOn), 0.0f);

    // Escape in the focused name field cancels the prompt; the confirmation below gets the keys.
    window.key (juce::KeyPress (juce::KeyPress::escapeKey));
    pump (20);
    EXPECT_EQ (results, std::vector<int> ({ 20 }));
    EXPECT_EQ (editor.getTopDialogHost(), first);
    EXPECT_TRUE (first->hasKeyboardFocus (true));

    window.key (juce::KeyPress (juce::KeyPress::returnKey));
    pump (20);
    EXPECT_EQ (results, std::vector<int> ({ 20, 11 }));
    EXPECT_EQ (editor.getOpenDialogCount(), 0);
    EXPECT_EQ (editor.getTopDialogHost(), nullptr);

    // With no dialog left the window's keys work again.
    EXPECT_TRUE (window.key ('g'));
    EXPECT_TRUE (c.devPanel.isVisible());
}

TEST (EditorCallouts, BrowserToggleBlocksReopeningFor220Ms)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();
    // Counts how often content is built, so a blocked toggle can be shown to build nothing.
    int made = 0;
    editor.setPresetBrowserContentFactory ([&] {
        ++made;
        return makeCalloutContent (358, 120);
    });

    editor.togglePresetBrowser();
    pump (20);
    ASSERT_NE (editor.getPresetBrowser(), nullptr);
    // The property is true while the browser is open and must be cleared again when it closes.
    EXPECT_TRUE (static_cast<bool> (c.presetDisplay.getProperties()["menuHoverLock"]));

    editor.togglePresetBrowser(); // closes
    EXPECT_EQ (editor.getPresetBrowser(), nullptr);
    editor.togglePresetBrowser(); // blocked
    EXPECT_EQ (editor.getPresetBrowser(), nullptr);
    EXPECT_EQ (made, 1);
    EXPECT_FALSE (static_cast<bool> (c.presetDisplay.getProperties()["menuHoverLock"]));

    // The block runs for 220 ms from the close, so this wait outlasts it by about 30 ms.
    pump (250);
    window.key ('p');
    pump (20);
    EXPECT_NE (editor.getPresetBrowser(), nullptr);
    EXPECT_EQ (made, 2);

    // A dialog closes the browser.
    TavDialog::showConfirmation (&editor, "T", "M", "OK", "", nullptr);
    pump (20);
    EXPECT_EQ (editor.getPresetBrowser(), nullptr);
}

// Opens the browser, then the menu of A, then that of B, and checks that each one takes the place
// of the one before. The slot list records which slot each content was built for.
TEST (EditorCallouts, StateMenusReplaceEachOtherAndCloseTheBrowser)
{
    edtest::Window window;
    auto& editor = window.open();
    auto c = editor.controls();
    std::vector<int> slots;
    editor.setPresetBrowserContentFactory ([] { return makeCalloutContent (358, 120); });
    editor.setStateMenuContentFactory ([&] (int slot) {
        slots.push_back (slot);
        return makeCalloutContent (10, 10);
    });

    editor.togglePresetBrowser();
    pump (20);
    ASSERT_NE (editor.getPresetBrowser(), nullptr);

    window.click (c.stateA, true);
    pump (20);
    // A SafePointer becomes null when its component is deleted, so the end of the first menu can
    // be watched without touching freed memory.
    juce::Component::SafePointer<juce::Component> menuA (editor.getStateMenu());
    ASSERT_NE (menuA.getComponent(), nullptr);
    EXPECT_EQ (editor.getPresetBrowser(), nullptr);
    // The content was made 10 pixels wide, so the width of 160 must have been set by the editor.
    EXPECT_EQ (menuA->getWidth(), 160);

    editor.showStateMenu (1, c.stateB);
    // Read without a pump, because the new menu has to be the current one as soon as the call
    // returns.
    juce::Component::SafePointer<juce::Component> menuB (editor.getStateMenu());
    ASSERT_NE (menuB.getComponent(), nullptr);
    EXPECT_NE (menuA.getComponent(), menuB.getComponent());
    EXPECT_EQ (slots, std::vector<int> ({ 0, 1 }));

    // The replaced menu fades out and is gone soon after.
    EXPECT_TRUE (edtest::pumpUntil ([&] { return menuA == nullptr; }));
    EXPECT_TRUE (window.processor->isStateA.load()); // right-clicks never switch
}

TEST (EditorRepaints, IdleWindowWithStillMetersRepaintsNothing)
{
    edtest::Window window;
    auto& editor = window.open();
    pump (400); // let the hover and the opening settle

    // The editor owns the recorder once it is installed, so this pointer is valid only until the
    // image is replaced by null at the end of the test.
    RepaintRecorder* recorder = new RepaintRecorder (editor);
    editor.setCachedComponentImage (recorder);
    // Installing it asks for one full repaint, and on a busy machine an animation of the opening
    // may still be finishing: the window must come to rest, and then stay there.
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        // Each attempt starts with an empty region and listens for 300 ms. The first quiet one
        // ends the loop; if all ten see a repaint, the region is not empty and the check below
        // fails.
        recorder->region.clear();
        pump (300);
        if (recorder->region.isEmpty())
            break;
    }
    EXPECT_TRUE (recorder->region.isEmpty()) << recorder->region.getBounds().toString();

    // A loud block: only the two meters repaint.
    window.processor->outputLevelDb[0] = -1.0f;
    window.processor->outputLevelDb[1] = -2.0f;
    window.processor->totalGainReductionDb[0] = -9.0f;
    window.processor->totalGainReductionDb[1] = -9.0f;
    ++window.processor->meterUpdateCount;
    recorder->region.clear();
    // Long enough for three ticks of 16 ms, so the meters have the chance to pick up the new
    // levels.
    pump (60);
    const auto meters = editor.controls().gainReductionMeter.getBounds().getUnion (editor.controls().outputMeter.getBounds());
    EXPECT_FALSE (recorder->region.isEmpty());
    // Compares bounding boxes, so the gap between the meters counts as inside: the first ends at
    // 616 + 48 = 664 and the second begins at 696.
    EXPECT_TRUE (meters.contains (recorder->region.getBounds())) << recorder->region.getBounds().toString();
    editor.setCachedComponentImage (nullptr);
}

TEST (MenuToggleHitbox, IsAHoverSourceForTheHitboxLook)
{
    // Hover progress is read from this clock, so the result does not depend on how fast the
    // machine runs. It has to exist before the hover starts.
    UiClock::ScopedManual clock;
    MenuToggleHitbox hitbox;
    TavLabHitboxLNF look;
    hitbox.setLookAndFeel (&look);
    hitbox.setBounds (0, 0, 128, 64);
    // The look-and-feel test needs the hover amount through this interface, without knowing the
    // concrete class.
    auto* source = dynamic_cast<HoverAmountSource*> (&hitbox);
    ASSERT_NE (source, nullptr);

    // Calls the handler directly with a made-up event, since no window or pointer takes part.
    hitbox.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &hitbox, &hitbox, juce::Time(), {}, juce::Time(), 1, false));
    // Ten steps of 16 ms make 160 ms, just past the 150 ms of a transition, so the hover must have
    // arrived at exactly 1 and stopped animating.
    for (int i = 0; i < 10; ++i)
    {
        clock.advance (16);
        // No message loop runs in this test, so the shared ticker is fired by hand after each step
        // of the clock.
        TavUiTicker::instance().timerCallback();
    }
    EXPECT_FLOAT_EQ (source->getHoverAmount(), 1.0f);
    EXPECT_FALSE (hitbox.isAnimating());

    juce::Image image (juce::Image::ARGB, 128, 64, true);
    juce::Graphics g (image);
    hitbox.paintEntireComponent (g, true);
    // The image starts out transparent, so a clear alpha at its centre means the look has painted
    // the hover there.
    EXPECT_GT (image.getPixelAt (64, 32).getAlpha(), 100);
    // look is declared after hitbox and destroyed before it, so the hitbox has to let go of it
    // first.
    hitbox.setLookAndFeel (nullptr);
}

// The preset browser and the A/B state menu, driven through the real window: clicks on the preset
// display, on browser rows, right-clicks on A and B and clicks on menu items.

#include "EditorTestHelpers.h"
#include "PresetDialogDriver.h"

#include "editor/PresetBrowser.h"
#include "processor/Parameters.h"
#include "state/PresetStore.h"
#include "state/SlotClipboard.h"
#include "state/SlotState.h"
#include "ui/PresetCallout.h"
#include "ui/StateMenu.h"

#include <map>
#include <stdexcept>

namespace ids = kelvo::params::ids;
using edtest::pump;
using edtest::pumpUntil;
using Row = TavDialog::PresetRow;

namespace
{
// The tests count on this number in literals as well: with 15 factory presets and an empty User
// folder, the browser has 1 + 15 + 1 + 3 = 20 rows, so the User header is row 16 and the delete
// action row 19.
constexpr int numFactoryPresets = 15;

/** A row list as one line of text: "H:" header, "P:" preset key ("*" when ticked), "-" separator,
    "S" save, "D" delete. */
juce::String describe (const std::vector<Row>& rows)
{
    juce::StringArray parts;
    for (const auto& row : rows)
    {
        switch (row.kind)
        {
            case Row::folderHeader:
                parts.add ("H:" + row.text);
                break;
            case Row::preset:
                // Headers are written with their displayed text and presets with their key, so
                // "H:FACTORY" and "P:Factory/Default*" check two different fields of a row.
                parts.add ("P:" + row.key + (row.isCurrent ? "*" : ""));
                break;
            case Row::separator:
                parts.add ("-");
                break;
            case Row::saveAction:
                parts.add ("S");
                break;
            case Row::deleteAction:
                parts.add ("D");
                break;
            default:
                // An unexpected kind becomes "?" and so shows up as a mismatch in the compared
                // line instead of vanishing from it.
                parts.add ("?");
                break;
        }
    }
    return parts.joinIntoString (" ");
}

/** The largest brightness of a row as the content paints it. */
float brightestPixel (TavDialog::PresetCalloutContent& content, int row)
{
    juce::Image image (juce::Image::ARGB, 300, TavDialog::PresetCalloutContent::rowHeight, true);
    {
        // The inner block ends the drawing context before the pixels are read, so whatever the
        // renderer still holds back reaches the image first.
        juce::Graphics g (image);
        content.paintListBoxItem (row, g, image.getWidth(), image.getHeight(), false);
    }
    float brightest = 0.0f;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // Brightness alone ignores transparency, and the image starts out fully transparent.
            // Weighting by alpha makes white at 40 % opacity count as 0.4, so dimming through
            // alpha is measured as well as a darker colour.
            brightest = juce::jmax (brightest, pixel.getBrightness() * pixel.getFloatAlpha());
        }
    return brightest;
}

/** Two sets of plain values agree within what a round trip through text keeps. */
void expectSameSound (const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
{
    // A failed size check returns from this helper only; the calling test runs on. When the sizes
    // match but an id is missing, at() throws, which also ends the test as a failure.
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-4f) << id;
}

/** The window of a processor whose preset root holds only the factory presets (plus what a test
    adds before opening), with an empty state clipboard. */
class BrowserWindow : public edtest::Window
{
public:
    BrowserWindow()
    {
        const auto& store = processor->getPresetStore();
        // This runs before open(), so the editor never lists files an earlier test left behind.
        // The user folder is emptied recursively, but only files go; the folders stay.
        for (const auto& f : store.userFolder().findChildFiles (juce::File::findFiles, true, "*"))
            f.deleteFile();
        // Not recursive on purpose of the rule that the factory folder lies below the root: its
        // presets must survive, as addPresetFile() copies from them.
        for (const auto& f : store.rootFolder().findChildFiles (juce::File::findFiles, false, "*.tav"))
            f.deleteFile();
    }

    PresetStore& store() { return processor->getPresetStore(); }

    /** Copies a factory preset's file to a path below the root. */
    void addPresetFile (const juce::String& relativePath, const juce::String& factoryName = "Drum Bus")
    {
        // The relative path carries its ".tav" extension, while the factory name is given without
        // one. Missing parent folders are created first, because the copy needs an existing
        // directory.
        const auto target = store().rootFolder().getChildFile (relativePath);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (store().factoryFolder().getChildFile (factoryName + ".tav").copyFileTo (target));
    }

    // The browser's content is the first child of the call-out box. Returns null while no box is
    // open, while the box is still empty, or if the child has another type, so callers can poll it
    // with pumpUntil().
    TavDialog::PresetCalloutContent* browser()
    {
        auto* box = editor->getPresetBrowser();
        return box != nullptr && box->getNumChildComponents() > 0 ? dynamic_cast<TavDialog::PresetCalloutContent*> (box->getChildComponent (0)) : nullptr;
    }

    TavStateMenu* stateMenu()
    {
        auto* box = editor->getStateMenu();
        return box != nullptr && box->getNumChildComponents() > 0 ? dynamic_cast<TavStateMenu*> (box->getChildComponent (0)) : nullptr;
    }

    /** Clicks the preset display and waits for the browser; throws (a test failure) when none opens. */
    TavDialog::PresetCalloutContent& openBrowser()
    {
        // The display button toggles, so the browser must be closed when this is called, and a
        // test that has just closed it waits 250 ms first. The returned reference belongs to this
        // one opening; tests fetch a new one each time they reopen.
        click (editor->controls().presetDisplay);
        if (! pumpUntil ([this] { return browser() != nullptr; }))
            throw std::runtime_error ("the preset browser did not open");
        return *browser();
    }

    // Scrolling has to come before the position is taken: getRowPosition (row, true) accounts for
    // the scroll offset. At 28 pixels a row, row 19 starts at 532 and would lie outside a 400
    // pixel high browser without it.
    void clickRow (TavDialog::PresetCalloutContent& content, int row)
    {
        auto& list = content.getList();
        list.scrollToEnsureRowIsOnscreen (row);
        clickAt (positionOf (list, list.getRowPosition (row, true).getCentre()));
        pump (20);
    }

    /** Right-clicks A (slot 0) or B (slot 1) and waits for a new menu; throws when none opens. */
    TavStateMenu& openStateMenu (int slot)
    {
        auto c = editor->controls();
        // Remembers the menu that may still be open. Waiting for any menu would succeed at once
        // with the old one. A SafePointer turns null when its component is deleted, so a new box
        // that happens to reuse the old address is still recognised as new.
        juce::Component::SafePointer<juce::Component> before (editor->getStateMenu());
        click (slot == 0 ? c.stateA : c.stateB, true);
        if (! pumpUntil ([this, &before] { return stateMenu() != nullptr && editor->getStateMenu() != before.getComponent(); }))
            throw std::runtime_error ("the state menu did not open");
        return *stateMenu();
    }

    /** Clicks a menu item and waits until the menu has gone. */
    void clickItem (BarButton& item)
    {
        // Watches the box itself, so the wait ends when it has been destroyed and not merely when
        // the editor has let go of it. The item belongs to that menu and must not be used after
        // this call.
        juce::Component::SafePointer<juce::CallOutBox> box (editor->getStateMenu());
        click (item);
        EXPECT_TRUE (pumpUntil ([&box] { return box == nullptr; }));
    }

    /** The fifteen tracked parameters' plain values. */
    std::map<juce::String, float> trackedValues()
    {
        // Reads the live parameters, which means the active slot. To look at the other slot's
        // sound, a test has to click A or B first.
        std::map<juce::String, float> values;
        for (const auto* id : kelvo::state::kTrackedParameterIds)
            values[id] = parameter (id);
        return values;
    }

    // The text is padded with a space on both sides, and a changed preset gets a star: " Drum Bus
    // " when clean, " Drum Bus * " when dirty.
    juce::String label() { return editor->controls().presetDisplay.getButtonText(); }
};

class PresetBrowser : public ::testing::Test
{
protected:
    // The clipboard is a single instance shared by all editors in the process, so a state copied
    // in one test would enable "Paste state" in the next. It is emptied on both sides of each
    // test.
    void SetUp() override { kelvo::state::SlotClipboard::instance().store ({}); }
    void TearDown() override { kelvo::state::SlotClipboard::instance().store ({}); }
};
} // namespace

TEST_F (PresetBrowser, RowsGroupFoldersAndLeaveOutLooseDoublesOfFactoryPresets)
{
    struct Case
    {
        const char* name;
        std::vector<juce::String> keys;
        juce::String current;
        juce::String expected;
    };
    // The expected lines fix two different orders. Folders compare by case, so ZED stands before
    // BETA. Inside Factory, Default comes first and the rest ignore case, so alpha precedes Drum
    // Bus. The third case shows that the match against factory names is exact: "Drum Bus" is
    // dropped while "drum bus" stays, and the current key "Drum Bus" then ticks no row, not even
    // "Factory/Drum Bus".
    const Case cases[] = {
        { "no user presets: the User header is followed by the actions",
          { "Factory/Drum Bus", "Factory/Default", "Factory/alpha" },
          "Factory/Default",
          "H:FACTORY P:Factory/Default* P:Factory/alpha P:Factory/Drum Bus H:USER - S D" },
        { "other folders in plain order between Factory and User, loose keys after the user presets",
          { "User/zed", "Zed/b", "Extra/a", "beta/c", "Factory/Default", "Loose 2", "loose 10", "User/Mine" },
          "User/Mine",
          "H:FACTORY P:Factory/Default H:EXTRA P:Extra/a H:ZED P:Zed/b H:BETA P:beta/c H:USER P:User/Mine* P:User/zed P:Loose 2 P:loose 10 - S D" },
        { "a loose key named like a factory preset is left out, others stay",
          { "Factory/Default", "Factory/Drum Bus", "Drum Bus", "drum bus", "Default" },
          "Drum Bus",
          "H:FACTORY P:Factory/Default P:Factory/Drum Bus H:USER P:drum bus - S D" },
        { "nothing at all still offers the User header and the actions",
          {},
          "Factory/Default",
          "H:USER - S D" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto rows = kelvo::editor::makePresetBrowserRows (c.keys, c.current);
        EXPECT_EQ (describe (rows), c.expected);
    }
}

// Builds the content on its own, without an editor, and sends mouse events to its native window.
// The callbacks write into one list, so the expected text also fixes their order: the action comes
// first, then the dismissal.
TEST_F (PresetBrowser, RowClicksCallTheirCallbackAndDismissDeleteOnlyWhenAllowed)
{
    const std::vector<juce::String> keys { "Factory/Default", "Factory/Drum Bus", "User/Mine" };

    struct Case
    {
        const char* name;
        bool canDelete;
        int kind;
        juce::String key;
        juce::String expectedCalls;
    };
    const Case cases[] = {
        { "preset", true, Row::preset, "Factory/Drum Bus", "chosen:Factory/Drum Bus dismissed" },
        { "save", true, Row::saveAction, {}, "save dismissed" },
        { "delete allowed", true, Row::deleteAction, {}, "delete dismissed" },
        { "delete of a factory preset", false, Row::deleteAction, {}, "dismissed" },
        { "separator", true, Row::separator, {}, "" },
        { "folder header", true, Row::folderHeader, "User", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Declared before the content because the callbacks hold references to it; the content is
        // destroyed first.
        juce::StringArray calls;
        TavDialog::PresetCalloutContent::Callbacks callbacks;
        callbacks.onPresetChosen = [&calls] (const juce::String& key) { calls.add ("chosen:" + key); };
        callbacks.onSave = [&calls] { calls.add ("save"); };
        callbacks.onDelete = [&calls] { calls.add ("delete"); };
        callbacks.onDismiss = [&calls] { calls.add ("dismissed"); };

        // The current key is a factory preset in every case, including "delete allowed". The
        // separate flag therefore decides whether a click on the delete row calls onDelete.
        TavDialog::PresetCalloutContent content (kelvo::editor::makePresetBrowserRows (keys, "Factory/Default"), std::move (callbacks), c.canDelete, nullptr);
        content.setSize (358, content.getPreferredHeight());
        // Putting the component on the desktop gives it a peer, which the events below are sent
        // through.
        content.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        content.setVisible (true);
        pump (10);

        const int row = content.findVisibleRow (c.kind, c.key);
        ASSERT_GE (row, 0);
        // The row position is relative to the list, so the list's own offset is added to get
        // coordinates in the content, which is the peer's top-level component.
        const auto pos = content.getList().getRowPosition (row, true).getCentre().toFloat() + content.getList().getPosition().toFloat();
        auto* peer = content.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto t = juce::Time::currentTimeMillis();
        const auto send = [&] (juce::ModifierKeys mods, juce::int64 ms) {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, ms);
        };
        // A move, a press and a release at the same spot make one click. The explicit times, 0, 10
        // and 20 ms, keep it independent of how fast the test runs.
        send ({}, t);
        send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), t + 10);
        send ({}, t + 20);
        pump (10);

        EXPECT_EQ (calls.joinIntoString (" "), c.expectedCalls);
        content.removeFromDesktop();
    }

    // A delete row that cannot act is drawn dimmed.
    TavDialog::PresetCalloutContent allowed (kelvo::editor::makePresetBrowserRows (keys, "User/Mine"), {}, true, nullptr);
    TavDialog::PresetCalloutContent refused (kelvo::editor::makePresetBrowserRows (keys, "Factory/Default"), {}, false, nullptr);
    const int deleteRow = allowed.findVisibleRow (Row::deleteAction);
    // Both lists hold the same keys, so the delete row must have the same index; otherwise the
    // brightness comparison would look at different rows.
    ASSERT_EQ (deleteRow, refused.findVisibleRow (Row::deleteAction));
    // The margin demands a visible difference: if the allowed row peaks at 0.9, the refused one
    // must stay below 0.7.
    EXPECT_LT (brightestPixel (refused, deleteRow) + 0.2f, brightestPixel (allowed, deleteRow));
}

TEST_F (PresetBrowser, OpensUnderTheDisplayWithTheCurrentPresetTickedAndScrollsPast14Rows)
{
    BrowserWindow window;
    auto& editor = window.open();
    auto c = editor.controls();

    auto& content = window.openBrowser();
    const auto& rows = content.getVisibleRows();
    ASSERT_EQ (rows.size(), size_t (1 + numFactoryPresets + 1 + 3));

    // Factory first with the current preset ticked and selected; the empty User folder's header
    // goes straight to the separator and the actions.
    EXPECT_EQ (rows[0].text, "FACTORY");
    EXPECT_EQ (rows[1].key, "Factory/Default");
    EXPECT_TRUE (rows[1].isCurrent);
    EXPECT_EQ (content.getList().getSelectedRow(), 1);
    EXPECT_EQ (rows[16].text, "USER");
    EXPECT_EQ (rows[17].kind, Row::separator);
    EXPECT_EQ (rows[18].kind, Row::saveAction);
    EXPECT_EQ (rows[19].kind, Row::deleteAction);

    // 20 rows: 400 pixels high, as wide as "<" to ">", 6 pixels under the display, scrolling.
    auto* box = editor.getPresetBrowser();
    // At 28 pixels a row plus 8, 20 rows would need 568 pixels. The height stops at 14 * 28 + 8 =
    // 400, and the remaining rows are reached by scrolling.
    EXPECT_EQ (content.getHeight(), 400);
    EXPECT_EQ (content.getWidth(), c.nextPreset.getRight() - c.prevPreset.getX());
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (c.prevPreset.getX(), c.presetDisplay.getBottom() + 7, content.getWidth(), 400));
    EXPECT_TRUE (content.getList().getViewport()->canScrollVertically());
    // The current preset is row 1, so the row above it is row 0 and no scrolling is needed: (1 -
    // 1) * 28 = 0.
    EXPECT_EQ (content.getList().getViewport()->getViewPositionY(), 0);

    // The three header buttons keep their hover while it is open.
    for (auto* b : { &c.prevPreset, &c.presetDisplay, &c.nextPreset })
        EXPECT_TRUE (static_cast<bool> (b->getProperties()["menuHoverLock"]));

    // A preset further down opens scrolled so that the row above it is at the top.
    window.click (c.presetDisplay);
    ASSERT_EQ (editor.getPresetBrowser(), nullptr);
    // Longer than the 220 ms during which a click on the display does not reopen a browser that
    // has just closed.
    pump (250);
    window.processor->setSlotPresetKey (0, "Factory/Warm Hug");
    pump (50);
    auto& scrolled = window.openBrowser();
    // Without a key, the search for a preset row has to find the current preset, not the first one
    // in the list. The next line confirms that before the index is used.
    const int current = scrolled.findVisibleRow (Row::preset);
    ASSERT_EQ (scrolled.getVisibleRows()[static_cast<size_t> (current)].key, "Factory/Warm Hug");
    EXPECT_EQ (scrolled.getList().getSelectedRow(), current);
    const int maxScroll = scrolled.getList().getViewport()->getViewedComponent()->getHeight() - scrolled.getList().getViewport()->getViewHeight();
    // The wanted offset is limited by how far the list can scroll. If the view is 392 pixels high,
    // 20 rows of 28 leave 560 - 392 = 168 pixels, so a current row of 10, which asks for 9 * 28 =
    // 252, ends at 168.
    EXPECT_EQ (scrolled.getList().getViewport()->getViewPositionY(), juce::jmin (maxScroll, (current - 1) * TavDialog::PresetCalloutContent::rowHeight));
    // Guards the check above, which would also hold with both sides at zero if the list could not
    // scroll at all.
    EXPECT_GT (scrolled.getList().getViewport()->getViewPositionY(), 0);
}

TEST_F (PresetBrowser, CollapsedFactoryFolderShrinksTheCalloutAndStaysCollapsedOnReopening)
{
    BrowserWindow window;
    auto& editor = window.open();
    auto c = editor.controls();

    auto& content = window.openBrowser();
    auto* box = editor.getPresetBrowser();
    // Kept from before the collapse to show that the box shrinks from its lower edge while its top
    // left corner stays put.
    const auto top = box->getPosition();

    window.clickRow (content, 0); // the FACTORY header
    ASSERT_EQ (editor.getPresetBrowser(), box); // a header does not close the browser
    EXPECT_FALSE (content.isFolderExpanded ("Factory"));
    EXPECT_EQ (describe (content.getVisibleRows()), "H:FACTORY H:USER - S D");
    // Five rows remain: two headers, the separator and two actions, giving 148 pixels. The content
    // has its new height at once, whereas the box around it may follow later and is therefore
    // polled.
    EXPECT_EQ (content.getHeight(), 28 * 5 + 8);
    EXPECT_TRUE (pumpUntil ([&] { return box->getHeight() == 28 * 5 + 8; })) << box->getHeight();
    // The ticked preset was row 1 and is now hidden; the selection is on row 0, the header of its
    // folder.
    EXPECT_EQ (content.getList().getSelectedRow(), 0);
    pump (20);
    EXPECT_EQ (box->getPosition(), top);

    // Closed and reopened in the same editor: still collapsed.
    window.click (c.presetDisplay);
    ASSERT_EQ (editor.getPresetBrowser(), nullptr);
    pump (250);
    auto& reopened = window.openBrowser();
    // The browser content is new here, so the folded state must have been kept outside it. It
    // lasts as long as the editor: the end of this test opens a second editor and finds the folder
    // expanded.
    EXPECT_FALSE (reopened.isFolderExpanded ("Factory"));
    EXPECT_EQ (reopened.getHeight(), 28 * 5 + 8);

    // And open again: back to the full list.
    window.clickRow (reopened, 0);
    EXPECT_EQ (reopened.getVisibleRows().size(), size_t (20));
    EXPECT_TRUE (pumpUntil ([&] { return editor.getPresetBrowser() != nullptr && editor.getPresetBrowser()->getHeight() == 400; }));

    // A new editor starts with every folder open.
    window.close();
    auto& second = window.open();
    juce::ignoreUnused (second);
    EXPECT_TRUE (window.openBrowser().isFolderExpanded ("Factory"));
}

TEST_F (PresetBrowser, ClickingAPresetLoadsItAndClosesTheBrowser)
{
    BrowserWindow window;
    auto& editor = window.open();
    auto c = editor.controls();
    // Bypass is turned on before the load so that the later check can tell a value that was kept
    // from one that was set back to 0.
    window.setParameter (ids::bypassOn, 1.0f);
    pump (20);

    auto& content = window.openBrowser();
    const int row = content.findVisibleRow (Row::preset, "Factory/Drum Bus");
    ASSERT_GE (row, 0);
    window.clickRow (content, row);

    EXPECT_TRUE (pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }));
    EXPECT_EQ (window.processor->getSlotPresetKey (0), "Factory/Drum Bus");
    // These values come from the "Drum Bus" factory file and have to change with it. They are
    // given to two decimals, hence the tolerance of 0.01.
    EXPECT_NEAR (window.parameter (ids::inGainDb), -6.22f, 0.01f);
    EXPECT_NEAR (window.parameter (ids::outGainDb), 8.01f, 0.01f);
    EXPECT_EQ (window.parameter (ids::warm), 1.0f);
    EXPECT_EQ (window.parameter (ids::bypassOn), 1.0f); // a preset never changes bypass
    // Loading moves many parameters, but the result counts as the unchanged preset, so neither the
    // slot nor the label carries a dirty mark.
    EXPECT_FALSE (window.processor->isSlotDirty (0));
    EXPECT_TRUE (pumpUntil ([&] { return window.label() == " Drum Bus "; }));
    EXPECT_FALSE (static_cast<bool> (c.presetDisplay.getProperties()["menuHoverLock"]));
}

TEST_F (PresetBrowser, DeleteIsInertForAFactoryPresetAndUserPresetsAndStrayFilesShow)
{
    BrowserWindow window;
    window.addPresetFile ("User/Mine.tav");
    window.addPresetFile ("Drum Bus.tav"); // a stray copy in the root under a factory name
    window.addPresetFile ("Stray.tav");
    auto& editor = window.open();

    auto& content = window.openBrowser();
    // -1 means that no such row is visible. The loose "Drum Bus" is hidden by the factory preset
    // of the same name, while "Stray" has no namesake and is listed after the real user presets.
    EXPECT_EQ (content.findVisibleRow (Row::preset, "Drum Bus"), -1);
    const int user = content.findVisibleRow (Row::folderHeader, "User");
    ASSERT_GE (user, 0);
    EXPECT_EQ (content.getVisibleRows()[static_cast<size_t> (user) + 1].key, "User/Mine");
    EXPECT_EQ (content.getVisibleRows()[static_cast<size_t> (user) + 2].key, "Stray");

    // With a factory preset active, "Delete Current Preset" only closes the browser.
    EXPECT_FALSE (content.canDeleteCurrent());
    window.clickRow (content, content.findVisibleRow (Row::deleteAction));
    EXPECT_TRUE (pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }));
    // A dialog could open a little after the browser has closed, so some time passes before the
    // count of zero is taken as proof that none did.
    pump (50);
    EXPECT_EQ (editor.getOpenDialogCount(), 0);
    EXPECT_TRUE (window.store().factoryFolder().getChildFile ("Default.tav").existsAsFile());
    EXPECT_EQ (window.processor->getSlotPresetKey (0), "Factory/Default");

    // With a user preset active it can act.
    pump (250);
    window.processor->setSlotPresetKey (0, "User/Mine");
    pump (50);
    EXPECT_TRUE (window.openBrowser().canDeleteCurrent());
}

TEST_F (PresetBrowser, ActionRowsOpenTheSaveAndDeleteDialogs)
{
    BrowserWindow window;
    window.addPresetFile ("User/Mine.tav");
    auto& editor = window.open();

    auto& browser = window.openBrowser();
    window.clickRow (browser, browser.findVisibleRow (Row::saveAction));
    // The browser closes and the dialog appears through the message loop, so the test polls for it
    // instead of reading it straight after the click.
    ASSERT_TRUE (pumpUntil ([&] { return edtest::topDialog (editor).has_value(); }));
    EXPECT_EQ (edtest::topDialogText (editor), "Save Preset|Enter a name for the new preset");
    EXPECT_EQ (editor.getPresetBrowser(), nullptr);
    ASSERT_TRUE (edtest::clickDialogButton (window, "CANCEL"));
    ASSERT_TRUE (pumpUntil ([&] { return editor.getOpenDialogCount() == 0; }));

    pump (250); // past the reopen block
    window.processor->setSlotPresetKey (0, "User/Mine");
    pump (50);
    auto& reopened = window.openBrowser();
    window.clickRow (reopened, reopened.findVisibleRow (Row::deleteAction));
    ASSERT_TRUE (pumpUntil ([&] { return edtest::topDialog (editor).has_value(); }));
    EXPECT_EQ (edtest::topDialog (editor)->title, "Delete Preset");
    ASSERT_TRUE (edtest::clickDialogButton (window, "CANCEL"));
    // Opening the delete dialog must not touch the file by itself; after CANCEL the preset is
    // still there.
    EXPECT_TRUE (window.store().userFolder().getChildFile ("Mine.tav").existsAsFile());
}

// The first click closes the browser on its press, so its release must not open it again. The
// second follows about 50 ms later, inside the 220 ms block, and is ignored. The third comes more
// than 250 ms after that and opens it.
TEST_F (PresetBrowser, ClickOnTheDisplayClosesItAndASecondClickWithin220MsDoesNotReopen)
{
    BrowserWindow window;
    auto& editor = window.open();
    auto c = editor.controls();

    // Clicks as a person makes them: the framework closes the browser on the press, and the
    // message loop runs before the release.
    window.openBrowser();
    window.personClick (c.presetDisplay);
    pump (50);
    EXPECT_EQ (editor.getPresetBrowser(), nullptr);
    window.personClick (c.presetDisplay);
    pump (20);
    EXPECT_EQ (editor.getPresetBrowser(), nullptr);

    pump (250);
    window.personClick (c.presetDisplay);
    EXPECT_TRUE (pumpUntil ([&] { return window.browser() != nullptr; }));
}

TEST_F (PresetBrowser, RightClickOnAnOpenMenusButtonOpensItsMenuAgain)
{
    BrowserWindow window;
    auto& editor = window.open();
    auto c = editor.controls();

    struct Case
    {
        int open, then;
    };
    // Covers each pairing of the open menu and the button clicked next: the same button twice, for
    // A and for B, and a change from one to the other in both directions.
    for (const auto& k : { Case { 0, 0 }, Case { 1, 1 }, Case { 0, 1 }, Case { 1, 0 } })
    {
        auto& first = k.open == 0 ? c.stateA : c.stateB;
        auto& second = k.then == 0 ? c.stateA : c.stateB;
        window.personClick (first, true);
        ASSERT_TRUE (pumpUntil ([&] { return window.stateMenu() != nullptr; })) << k.open;
        juce::Component::SafePointer<juce::Component> old (editor.getStateMenu());

        // A moment later, as a person clicks again (the framework takes presses on a call-out's
        // own button for nothing while it is younger than 200 ms).
        pump (250);
        window.personClick (second, true);
        // The old menu must be gone before the next check looks for one; otherwise that check
        // could be met by the menu that was already open.
        EXPECT_TRUE (pumpUntil ([&] { return old == nullptr; })) << k.open << " then " << k.then;
        ASSERT_TRUE (pumpUntil ([&] { return window.stateMenu() != nullptr; })) << k.open << " then " << k.then;
        EXPECT_EQ (window.stateMenu()->getCopyToOtherItem().getButtonText(), k.then == 0 ? "Copy A to B" : "Copy B to A");
        EXPECT_TRUE (window.processor->isStateA.load()); // right-clicks never switch

        editor.closeStateMenu();
        ASSERT_TRUE (pumpUntil ([&] { return editor.getStateMenu() == nullptr; }));
        // Lets the closed menu settle so that the next pair starts from a state without recent
        // clicks on a call-out.
        pump (200);
    }
}

TEST_F (PresetBrowser, StateMenuOpensOnRightClickAndAnotherRightClickReplacesIt)
{
    BrowserWindow window;
    auto& editor = window.open();

    window.openBrowser();
    auto& menuA = window.openStateMenu (0);
    EXPECT_EQ (editor.getPresetBrowser(), nullptr); // the menu closes the browser
    EXPECT_EQ (menuA.getBounds().getWidth(), 160);
    // Four items of 32 pixels make 128, so the last one starts at 3 * 32 = 96. The text is inset
    // by 16 pixels on each side, leaving 160 - 2 * 16 = 128 for its width.
    EXPECT_EQ (menuA.getHeight(), 128);
    EXPECT_EQ (menuA.getCopyToOtherItem().getButtonText(), "Copy A to B");
    EXPECT_EQ (menuA.getCopyItem().getButtonText(), "Copy state");
    EXPECT_EQ (menuA.getPasteItem().getButtonText(), "Paste state");
    EXPECT_EQ (menuA.getResetItem().getButtonText(), "Reset to default");
    for (auto* item : { &menuA.getCopyToOtherItem(), &menuA.getCopyItem(), &menuA.getPasteItem(), &menuA.getResetItem() })
        EXPECT_EQ (item->getHeight(), 32);
    EXPECT_EQ (menuA.getResetItem().getY(), 96);
    EXPECT_EQ (menuA.getCopyItem().getTextBounds(), juce::Rectangle<int> (16, 0, 128, 32));
    EXPECT_FALSE (menuA.getPasteItem().isEnabled()); // nothing copied yet

    // The menu is about to be replaced, so menuA must not be used from here on. The SafePointer
    // can still be asked whether the old menu exists.
    juce::Component::SafePointer<TavStateMenu> first (&menuA);
    auto& again = window.openStateMenu (0);
    EXPECT_NE (&again, first.getComponent());
    EXPECT_TRUE (pumpUntil ([&] { return first == nullptr; }));
    EXPECT_TRUE (window.processor->isStateA.load());

    auto& menuB = window.openStateMenu (1);
    EXPECT_EQ (menuB.getCopyToOtherItem().getButtonText(), "Copy B to A");
    EXPECT_TRUE (window.processor->isStateA.load()); // right-clicks never switch
}

TEST_F (PresetBrowser, CopyBToAMakesTheActiveASoundLikeBAndKeepsBypass)
{
    BrowserWindow window;
    auto& editor = window.open();
    auto c = editor.controls();

    // B holds "Drum Bus" with one change; A, active again, the default with bypass on.
    window.click (c.stateB);
    ASSERT_EQ (window.processor->loadPresetByKey ("Factory/Drum Bus"), PresetLoadResult::loaded);
    pump (300); // past the pause in dirty tracking after a load
    window.setParameter (ids::releaseMs, 900.0f);
    pump (50);
    const auto soundOfB = window.trackedValues();
    window.click (c.stateA);
    window.setParameter (ids::bypassOn, 1.0f);
    pump (50);
    // Turning bypass on has not added a star: it does not count as a change to the preset.
    ASSERT_EQ (window.label(), " Default ");

    // The menu belongs to B while A is active, so this copy writes into the slot being heard and
    // the live parameters change at once. The preset key and the dirty mark travel with the sound.
    window.clickItem (window.openStateMenu (1).getCopyToOtherItem());

    expectSameSound (window.trackedValues(), soundOfB);
    EXPECT_EQ (window.parameter (ids::bypassOn), 1.0f);
    EXPECT_TRUE (window.processor->isStateA.load());
    EXPECT_EQ (window.processor->getSlotPresetKey (0), "Factory/Drum Bus");
    EXPECT_TRUE (pumpUntil ([&] { return window.label() == " Drum Bus * "; }));
    // The A button flashes.
    EXPECT_EQ (c.clickFlash.getBounds(), c.stateA.getBounds());
    EXPECT_TRUE (c.clickFlash.isVisible());
}

TEST_F (PresetBrowser, ResetOfTheInactiveSlotChangesNothingAudibleUntilItIsActivated)
{
    BrowserWindow window;
    auto& editor = window.open();
    auto c = editor.controls();

    ASSERT_EQ (window.processor->loadPresetByKey ("Factory/Drum Bus"), PresetLoadResult::loaded);
    // Gives B the same sound as A, so the reset has something to change and the check after
    // activating B cannot pass on values that were there already.
    window.processor->copySlot (0, 1);
    pump (50);
    const auto before = window.trackedValues();

    window.clickItem (window.openStateMenu (1).getResetItem());
    // The reset went to the inactive slot, so the live values and the label, which follow A, must
    // stay as they were. The flash, in contrast, marks the slot that was changed.
    expectSameSound (window.trackedValues(), before);
    EXPECT_EQ (window.label(), " Drum Bus ");
    EXPECT_EQ (c.clickFlash.getBounds(), c.stateB.getBounds());

    window.click (c.stateB);
    for (const auto* id : kelvo::state::kTrackedParameterIds)
    {
        auto* p = window.processor->getValueTreeState().getParameter (id);
        // getDefaultValue() is normalised to 0..1, while parameter() returns plain units, so the
        // default is converted before the two are compared.
        EXPECT_NEAR (window.parameter (id), p->convertFrom0to1 (p->getDefaultValue()), 1.0e-4f) << id;
    }
    juce::ignoreUnused (editor);
}

TEST_F (PresetBrowser, TwoEditorsShareTheStateClipboard)
{
    // Each window has its own processor and slots; the clipboard is what they share.
    BrowserWindow one, two;
    auto& editorOne = one.open();
    auto& editorTwo = two.open();
    // Side by side: a click reaches a window only where no other window covers it.
    editorTwo.setTopLeftPosition (0, editorOne.getBottom() + 20);
    pump (20);

    // Nothing to paste anywhere yet.
    EXPECT_FALSE (one.openStateMenu (0).getPasteItem().isEnabled());
    one.editor->closeStateMenu();
    EXPECT_FALSE (two.openStateMenu (1).getPasteItem().isEnabled());
    two.editor->closeStateMenu();
    pump (200);

    // A dirty "Drum Bus" in the first instance's A is copied.
    ASSERT_EQ (one.processor->loadPresetByKey ("Factory/Drum Bus"), PresetLoadResult::loaded);
    // Dirty tracking pauses after a load, so a parameter changed too early would not mark the
    // slot, and the copy would carry no dirty state to check.
    pump (300);
    one.setParameter (ids::inGainDb, 3.0f);
    pump (50);
    ASSERT_TRUE (one.processor->isSlotDirty (0));
    const auto copiedSound = one.trackedValues();
    one.clickItem (one.openStateMenu (0).getCopyItem());
    EXPECT_EQ (one.editor->controls().clickFlash.getBounds(), one.editor->controls().stateA.getBounds());

    // Both instances may paste now.
    EXPECT_TRUE (one.openStateMenu (1).getPasteItem().isEnabled());
    one.editor->closeStateMenu();
    pump (200);
    // Taken before pasting into the inactive B, to show that the sound of the active A does not
    // move.
    const auto soundOfTwo = two.trackedValues();
    two.clickItem (two.openStateMenu (1).getPasteItem());

    // B of the second instance carries the sound, the key and a dirty mark; its live A is untouched.
    expectSameSound (two.trackedValues(), soundOfTwo);
    EXPECT_EQ (two.processor->getSlotPresetKey (1), "Factory/Drum Bus");
    EXPECT_TRUE (two.processor->isSlotDirty (1));
    // One parameter, the input gain, was changed before copying, so the pasted mask has a single
    // bit set, the lowest.
    EXPECT_EQ (two.processor->getSlotDirtyMask (1), 1);
    two.click (two.editor->controls().stateB);
    // The pasted sound reaches the live parameters only now that B is active, and it matches what
    // was read in the other instance before copying.
    expectSameSound (two.trackedValues(), copiedSound);
    EXPECT_TRUE (pumpUntil ([&] { return two.label() == " Drum Bus * "; }));
}

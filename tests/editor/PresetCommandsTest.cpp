// The header's preset and A/B commands driven through the real window: the "<", ">", A and B
// buttons, the keys, and the in-window dialogs typed into and clicked. Every test has a home and
// so a preset root of its own.

#include "helpers/BuiltPaths.h"
#include "PresetDialogDriver.h"
#include "X11Access.h"

#include "editor/PresetNameContent.h"
#include "helpers/AudioFiles.h"
#include "helpers/RunAsNobody.h"
#include "helpers/Signals.h"
#include "processor/Parameters.h"
#include "state/PresetKeys.h"
#include "state/PresetStore.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace ids = kelvo::params::ids;
using edtest::pump;

namespace
{
namespace fs = std::filesystem;

using PlainValues = std::map<juce::String, float>;

/** Points HOME (and with it the preset root) at a fresh folder for one test. */
class ScopedHome
{
public:
    // Moves both variables into the new folder after noting their old values, so code that follows
    // either one ends up inside this test's home.
    ScopedHome()
    {
        // The value is copied into a std::string at once, because the pointer from getenv may no
        // longer hold the old text after the setenv calls below.
        for (const auto* name : { "HOME", "XDG_CONFIG_HOME" })
            if (const auto* value = std::getenv (name))
                saved[name] = value;

        // getNonexistentChildFile adds a number when the name is taken, so a folder left behind by
        // an earlier run is not reused.
        folder = traversableTempFolder().getNonexistentChildFile ("kelvo-commands-home", "");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        // XDG_CONFIG_HOME has to move along with HOME: where it is set it takes precedence over
        // HOME/.config, so an inherited value would lead out of the test's home.
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        for (const auto& [name, value] : saved)
            setenv (name.c_str(), value.c_str(), 1);

        // Folders a test locked must open again before they can go.
        std::error_code ec;
        // Each folder gets its rights back while it is the current entry, before the iterator
        // steps into it, so a locked parent is open by the time its children are read. Links are
        // skipped because fs::permissions follows them and would change a target that may lie
        // outside the home.
        for (const auto& entry : fs::recursive_directory_iterator (folder.getFullPathName().toStdString(), ec))
            if (entry.is_directory() && ! entry.is_symlink())
                fs::permissions (entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        folder.deleteRecursively();
    }

    /** The temporary folder, or /tmp when another user could not pass through it. */
    static juce::File traversableTempFolder()
    {
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        // Climbs from the temporary folder towards the root and stops there, since the root is its
        // own parent; the root itself is not tested. One closed folder on the way is enough to
        // fall back: a temporary folder inside a 0700 folder gives /tmp.
        for (auto dir = temp; dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
        {
            std::error_code ec;
            // The execute bit for others is what lets another user pass through a folder. A folder
            // whose status cannot be read counts as closed.
            const auto perms = fs::status (dir.getFullPathName().toStdString(), ec).permissions();
            if (ec || (perms & fs::perms::others_exec) == fs::perms::none)
                return juce::File ("/tmp");
        }
        return temp;
    }

    // Public because tests also put their own files here, such as the helper's copy and the render
    // folder; whatever lies in it goes with the destructor.
    juce::File folder;

private:
    // Holds an entry just for the variables that had a value when the test began, keyed by
    // variable name.
    std::map<std::string, std::string> saved;
};

// Fixture for the tests below. SetUp builds the window but not the editor, so a test can write
// preset files first and then call open(), after which the editor meets them as existing files.
// editor() and controls() follow the window's editor pointer and therefore need open() first;
// processor() needs just the window.
class PresetCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = PresetStore::defaultRootFolder ("Kelvo");
        // A guard for the user's real presets: if the root were not under the test home, the tests
        // would overwrite files there, and one of them deletes the whole root. The ASSERT leaves
        // SetUp before the window is built, and googletest then skips the test body.
        ASSERT_TRUE (root.isAChildOf (home.folder)) << root.getFullPathName();
        // The processor's store installs the factory presets into this test's root.
        window = std::make_unique<edtest::Window>();
        // writePreset() uses this file as its template, so without it the other helpers could not
        // work.
        ASSERT_TRUE (root.getChildFile ("Factory/Default.tav").existsAsFile());
    }

    // Closes the window, and the processor with it, while the test's home still exists; the home
    // is removed later, when the fixture's members are destroyed.
    void TearDown() override { window.reset(); }

    KelvoAudioProcessorEditor& open() { return window->open(); }
    KelvoAudioProcessorEditor& editor() { return *window->editor; }
    KelvoAudioProcessorEditor::Controls controls() { return window->editor->controls(); }
    KelvoAudioProcessor& processor() { return *window->processor; }

    int activeSlot() { return processor().activeSlotIndex.load(); }
    // Follows the active slot, so the same call answers for A or B depending on which one is
    // switched on at that moment.
    juce::String activeKey() { return processor().getSlotPresetKey (activeSlot()); }
    // The text as the button holds it, padding included: " Default " for a clean preset and "
    // Default * " for a changed one.
    juce::String label() { return controls().presetDisplay.getButtonText(); }
    // Title and message of the topmost dialog joined by "|", or an empty string when no dialog is
    // open. Comparing with "" is how the tests state that nothing was reported.
    juce::String dialog() { return edtest::topDialogText (editor()); }
    float value (const char* id) { return window->parameter (id); }

    /** A user's change: made once the mute that follows a load is over, so that it counts. */
    void change (const char* id, float plain)
    {
        // An ASSERT inside a helper leaves just the helper. If the mute does not end in time the
        // parameter stays unchanged, the failure is recorded, and the calling test runs on.
        ASSERT_TRUE (edtest::pumpUntil ([this] { return ! processor().isDirtyTrackingMuted(); }));
        window->setParameter (id, plain);
        pump (20);
    }

    /** A complete preset file: the shipped Default with some values changed. */
    juce::File writePreset (const juce::String& relativePath, const PlainValues& values)
    {
        // The template is read from disk on each call. A test that has replaced
        // Factory/Default.tav gets the replaced values in the presets it writes afterwards.
        auto xml = juce::XmlDocument::parse (root.getChildFile ("Factory/Default.tav"));
        EXPECT_NE (xml, nullptr);
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (const auto found = values.find (param->getStringAttribute ("id")); found != values.end())
                param->setAttribute ("value", static_cast<double> (found->second));

        // The path is relative to the preset root, so callers can write to "User", replace a file
        // in "Factory" or place one directly in the root. The parent folder is created when it is
        // missing.
        const auto file = root.getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (xml->writeTo (file));
        return file;
    }

    // Takes the bare name and adds the ending itself; "Keep" gives User/Keep.tav.
    juce::File userFile (const juce::String& name) const { return root.getChildFile ("User").getChildFile (name + ".tav"); }

    juce::StringArray userFileNames() const
    {
        juce::StringArray names;
        // Folders and files of any ending are included, so a leftover temporary file from a save
        // would show up in the comparison too.
        for (const auto& f : root.getChildFile ("User").findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // The file system returns entries in no fixed order, so they are sorted to compare with a
        // literal list.
        names.sort (false);
        return names;
    }

    /** The live parameter values as text: equal texts mean an unchanged state. */
    juce::String liveState() { return processor().getValueTreeState().copyState().toXmlString(); }

    /** Opens the save dialog, types the name and clicks SAVE. */
    void saveAs (const juce::String& name)
    {
        // Returns right after SAVE has been handled. A notice or an overwrite question that the
        // name brings up is left open for the caller to check and answer.
        editor().showSavePresetDialog();
        pump (10);
        ASSERT_TRUE (edtest::typeIntoPrompt (*window, name)) << name;
        ASSERT_TRUE (edtest::clickDialogButton (*window, "SAVE"));
        pump (20);
    }

    // Declared before the window so that it is destroyed after it: members go in reverse order,
    // and the folder must outlast whatever still uses its files.
    ScopedHome home;
    juce::File root;
    std::unique_ptr<edtest::Window> window;
};

//==============================================================================
TEST_F (PresetCommands, StepButtonsAndKeysWrapAroundTheBrowseOrder)
{
    writePreset ("User/Zed.tav", { { ids::clampCeilDb, -4.0f } });
    writePreset ("User/alpha.tav", { { ids::clampCeilDb, -2.0f } });
    open();
    auto c = controls();

    const auto order = editor().presetBrowseOrder();
    // Fifteen factory presets at positions 0 to 14 and the two written above at 15 and 16. "alpha"
    // before "Zed" shows that case is ignored, since plain character order would put the capital
    // first.
    ASSERT_EQ (order.size(), 17u);
    EXPECT_EQ (order.front(), "Factory/Default");
    EXPECT_EQ (order[1], "Factory/808 Texture");
    EXPECT_EQ (order[15], "User/alpha");
    EXPECT_EQ (order.back(), "User/Zed");

    enum Input
    {
        next,
        previous,
        shiftRight,
        shiftLeft
    };
    // One step: the key the slot starts from, the input, the key expected afterwards and the
    // padded label that goes with it.
    struct Case
    {
        const char* from;
        Input input;
        juce::String expected;
        const char* shown;
    };
    // With 17 entries, previous from position 0 wraps to 16, which is User/Zed, and next from 16
    // wraps to 0. For a key that is not listed, next therefore gives position 1 and previous gives
    // 16.
    const Case cases[] = {
        { "Factory/Default", next, order[1], " 808 Texture " },
        { "Factory/Default", previous, "User/Zed", " Zed " },
        { "User/Zed", next, "Factory/Default", " Default " },
        { "User/Zed", previous, "User/alpha", " alpha " },
        { "User/alpha", shiftRight, "User/Zed", " Zed " },
        { "Factory/Default", shiftLeft, "User/Zed", " Zed " },
        // A key that is not listed counts as the first position.
        { "User/Gone", next, order[1], " 808 Texture " },
        { "User/Gone", previous, "User/Zed", " Zed " },
        { "User/Gone", shiftRight, order[1], " 808 Texture " },
    };

    for (const auto& k : cases)
    {
        // Sets the key without loading anything, so each case starts from a chosen position, even
        // one like "User/Gone" that has no file.
        processor().setSlotPresetKey (activeSlot(), k.from);
        switch (k.input)
        {
            case next:
                window->click (c.nextPreset);
                break;
            case previous:
                window->click (c.prevPreset);
                break;
            case shiftRight:
                window->key (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0));
                break;
            case shiftLeft:
                window->key (juce::KeyPress (juce::KeyPress::leftKey, juce::ModifierKeys::shiftModifier, 0));
                break;
        }
        pump (10);
        EXPECT_EQ (activeKey(), k.expected) << k.from << " input " << k.input;
        EXPECT_EQ (label(), k.shown) << k.from << " input " << k.input;
    }

    // The loaded preset's values arrive and become the clean baseline.
    processor().setSlotPresetKey (activeSlot(), "User/alpha");
    window->click (c.nextPreset);
    // The longer wait gives the mute after the load time to end, so a clean slot here means that
    // the loaded values really are the baseline and not that tracking was still off.
    pump (300);
    EXPECT_FLOAT_EQ (value (ids::clampCeilDb), -4.0f);
    EXPECT_FALSE (processor().isSlotDirty (activeSlot()));
    EXPECT_EQ (dialog(), "");
}

// Checks that a load leaves the current bypass setting alone whatever the file holds, and that the
// Default preset comes up with its stages off even when its file switches them on.
TEST_F (PresetCommands, LoadingKeepsBypassAndDefaultSwitchesTheStagesOff)
{
    // An edited Default file: the start-up preset stays the plain limiter whatever it holds.
    writePreset ("Factory/Default.tav",
                 { { ids::warm, 1 }, { ids::trafo, 1 }, { ids::tube, 1 }, { ids::clara, 1 }, { ids::grit, 1 }, { ids::fx, 1 }, { ids::clampLinkMode, 1 }, { ids::clampCeilDb, -3.0f }, { ids::bypassOn, 1 } });
    // The template is the Default file edited just above, so this preset and the next also carry
    // its -3 dB ceiling and its switched-on stages unless the listed values replace them.
    writePreset ("User/Vintage Link.tav", { { ids::mode, 1 }, { ids::clampLinkMode, 1 }, { ids::safeLimiterMode, 2 }, { ids::warm, 1 }, { ids::bypassOn, 1 } });
    writePreset ("User/Plain.tav", { { ids::bypassOn, 0 } });
    open();
    auto c = controls();

    struct Case
    {
        bool bypassed;
        const char* key;
    };
    // Each case sets bypass against what its file holds at least once: off against a stored 1, on
    // against a stored 0, and the Default file's 1 with bypass both off and on. Default comes last
    // because the checks after the loop look at its result.
    for (const auto& k : { Case { false, "User/Vintage Link" }, Case { true, "User/Plain" }, Case { false, "Factory/Default" }, Case { true, "Factory/Default" } })
    {
        window->setParameter (ids::bypassOn, k.bypassed ? 1.0f : 0.0f);
        editor().loadPreset (k.key);
        pump (20);
        EXPECT_EQ (value (ids::bypassOn), k.bypassed ? 1.0f : 0.0f) << k.key;
        EXPECT_EQ (activeKey(), k.key);
    }

    // The last load was the Default file: six stages off and the link on its first choice, the
    // rest as the file says.
    for (const auto* id : { ids::warm, ids::trafo, ids::tube, ids::clara, ids::grit, ids::fx, ids::clampLinkMode })
        EXPECT_EQ (value (id), 0.0f) << id;
    // The ceiling comes from the file, which shows that the Default file is really read and just
    // the listed switches are overridden.
    EXPECT_FLOAT_EQ (value (ids::clampCeilDb), -3.0f);
    EXPECT_EQ (c.linkMode.getButtonText(), "STEREO");
    pump (300);
    EXPECT_FALSE (processor().isSlotDirty (activeSlot()));
    EXPECT_EQ (label(), " Default ");

    // The mode, limiter and link buttons follow a load at once.
    editor().loadPreset ("User/Vintage Link");
    // The buttons are read with no pump after the load, so the texts must already be updated when
    // loadPreset returns. The stored indices 1, 2 and 1 stand for VINTAGE, AGGRO and DUAL MONO.
    EXPECT_EQ (c.mode.getButtonText(), "VINTAGE");
    EXPECT_EQ (c.limiterMode.getButtonText(), "AGGRO");
    EXPECT_EQ (c.linkMode.getButtonText(), "DUAL MONO");
    // The same switch that a Default load forces to 0 keeps its stored 1 here, so the override
    // belongs to Default and not to loading in general.
    EXPECT_EQ (value (ids::warm), 1.0f);
}

// Walks down the fallbacks: the trimmed key itself, Factory/Default, the bare name "Default", the
// first listed preset whose file still exists, and at last no file at all. None of these steps
// opens a dialog.
TEST_F (PresetCommands, MissingFilesFallBackInOrder)
{
    writePreset ("User/Default.tav", { { ids::clampCeilDb, -1.0f } });
    writePreset ("User/Beta.tav", { { ids::clampCeilDb, -2.0f } });
    open();

    struct Case
    {
        // Deletions add up from case to case, so the order of the table matters: the last case
        // relies on both Default files being gone.
        const char* remove; // deleted before this load
        const char* key;
        const char* expected;
        float ceilingDb;
    };
    // Traced through: "User/Gone" and a blank key both end at Factory/Default, and "  User/Beta "
    // is trimmed and found. Once Factory/Default.tav is deleted, the bare name reaches
    // User/Default and its -1 dB. Once that is gone too, 808 Texture is the next in the browse
    // order.
    const Case cases[] = {
        { nullptr, "User/Gone", "Factory/Default", 0.0f },
        { nullptr, "   ", "Factory/Default", 0.0f },
        { nullptr, "  User/Beta ", "User/Beta", -2.0f },
        { "Factory/Default.tav", "User/Gone", "Default", -1.0f }, // a bare name finds User/Default
        { "User/Default.tav", "User/Gone", "Factory/808 Texture", 0.0f }, // the first listed that still exists
    };

    for (const auto& k : cases)
    {
        if (k.remove != nullptr)
        {
            ASSERT_TRUE (root.getChildFile (k.remove).deleteFile());
        }
        editor().loadPreset (k.key);
        pump (10);
        EXPECT_EQ (activeKey(), k.expected) << "'" << k.key << "'";
        // The ceiling in the shipped 808 Texture file is not this test's to fix, so the table's 0
        // for that case is a filler and is not compared.
        if (juce::String (k.expected) != "Factory/808 Texture")
        {
            EXPECT_FLOAT_EQ (value (ids::clampCeilDb), k.ceilingDb) << k.key;
        }
        EXPECT_EQ (dialog(), "");
    }

    // With no preset file at all only the key and a fresh baseline are recorded.
    change (ids::clampCeilDb, -6.0f);
    pump (300);
    ASSERT_TRUE (processor().isSlotDirty (activeSlot()));
    ASSERT_TRUE (root.deleteRecursively());
    const auto before = liveState();
    editor().loadPreset ("User/Beta");
    // The key names Factory/Default although its file is gone, while the parameter values stay as
    // they were, the -6 dB included.
    EXPECT_EQ (activeKey(), "Factory/Default");
    EXPECT_EQ (liveState(), before);
    EXPECT_FALSE (processor().isSlotDirty (activeSlot()));
    EXPECT_EQ (label(), " Default ");
}

TEST_F (PresetCommands, RefusedPresetFileKeepsTheKeyAndSaysSo)
{
    // 900 bytes that are not text. The explicit length is needed because the first byte is zero
    // and would end a C string at once.
    juce::MemoryBlock binary;
    for (int i = 0; i < 300; ++i)
        binary.append ("\x00\xff\x13", 3);
    const auto good = juce::XmlDocument::parse (root.getChildFile ("Factory/Default.tav"))->toString();

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // Copies the UTF-8 bytes without the closing zero, so the file holds exactly the text.
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    // Each file fails in its own way: broken off in the middle, not text at all, well-formed but
    // with a word where a number belongs, and well-formed but oversized. The last adds 70000
    // comments of 16 bytes, 1,120,000 bytes in all; comments after the root element are legal XML,
    // so the size is what sets it apart.
    const Case cases[] = {
        { "truncated", text (good.substring (0, good.length() / 2)) },
        { "binary", binary },
        { "words", text (good.replace ("value=\"0.0\"", "value=\"loud\"")) },
        { "enormous", text (good + juce::String::repeatedString ("<!-- padding -->", 70000)) },
    };
    for (const auto& k : cases)
        ASSERT_TRUE (userFile (k.name).replaceWithData (k.bytes.getData(), k.bytes.getSize()));
    open();
    // A preset other than the default, with an unsaved change, is loaded first. A refused load
    // that reset the key, the values or the change mark would then be visible.
    editor().loadPreset ("Factory/Drum Bus");
    change (ids::clampCeilDb, -5.0f);
    pump (300);
    ASSERT_EQ (label(), " Drum Bus * ");

    for (const auto& k : cases)
    {
        const auto before = liveState();
        editor().loadPreset (juce::String ("User/") + k.name);
        pump (10);
        EXPECT_EQ (activeKey(), "Factory/Drum Bus") << k.name;
        EXPECT_EQ (liveState(), before) << k.name;
        EXPECT_EQ (label(), " Drum Bus * ") << k.name;
        EXPECT_EQ (dialog(), juce::String ("Load Failed|The preset \"") + k.name + "\" could not be loaded. Its file is damaged or is not a preset file.");
        EXPECT_EQ (edtest::topDialog (editor())->cancel, "") << "a notice with one button";
        // Closing the notice belongs to the case: the next one checks the topmost dialog, and a
        // leftover notice could be mistaken for its own.
        EXPECT_TRUE (edtest::clickDialogButton (*window, "OK"));
        EXPECT_EQ (editor().getOpenDialogCount(), 0);
    }
}

TEST_F (PresetCommands, StepsGetPastADamagedPresetOnTheNextPress)
{
    writePreset ("User/Alpha.tav", { { ids::clampCeilDb, -2.0f } });
    // Ends in the middle of an element, so it cannot be parsed as XML, yet the file exists and is
    // listed like the others.
    ASSERT_TRUE (userFile ("Broken").replaceWithText ("<KelvoParams><PARAM id=\"clampCeilDb\""));
    writePreset ("User/Charlie.tav", { { ids::clampCeilDb, -4.0f } });
    open();
    auto c = controls();

    const auto order = editor().presetBrowseOrder();
    const auto broken = std::find (order.begin(), order.end(), "User/Broken");
    // Must hold before the neighbours are looked at, as stepping from or reading end() is
    // undefined.
    ASSERT_NE (broken, order.end());
    ASSERT_EQ (*std::prev (broken), "User/Alpha");
    ASSERT_EQ (*std::next (broken), "User/Charlie");

    struct Case
    {
        const char* from;
        bool forward;
        const char* beyond;
        float ceilingDb;
    };
    // The damaged file is approached from both sides. Each round loads its own starting preset, so
    // the second does not depend on where the first ended.
    for (const auto& k : { Case { "User/Alpha", true, "User/Charlie", -4.0f }, Case { "User/Charlie", false, "User/Alpha", -2.0f } })
    {
        editor().loadPreset (k.from);
        ASSERT_EQ (activeKey(), k.from);
        auto& step = k.forward ? c.nextPreset : c.prevPreset;

        // The first press tries the damaged file, says so and keeps everything.
        window->personClick (step);
        pump (10);
        // The key is still the starting preset, so a step worked out from the key alone would run
        // into the damaged file again on each press.
        EXPECT_EQ (activeKey(), k.from) << k.from;
        EXPECT_EQ (dialog(), "Load Failed|The preset \"Broken\" could not be loaded. Its file is damaged or is not a preset file.") << k.from;
        ASSERT_TRUE (edtest::clickDialogButton (*window, "OK"));

        // The next press goes on from there.
        window->personClick (step);
        pump (10);
        // From User/Alpha the first press tried Broken and the second reaches Charlie, so the
        // position of the failed attempt is remembered apart from the active key.
        EXPECT_EQ (activeKey(), k.beyond) << k.from;
        EXPECT_FLOAT_EQ (value (ids::clampCeilDb), k.ceilingDb) << k.from;
        EXPECT_EQ (dialog(), "") << k.from;
    }
}

TEST_F (PresetCommands, ALongNameIsShortenedButTheChangeMarkStays)
{
    // As long as a saved name can be, in the widest capitals: far wider than the display.
    const auto longName = "Mega " + juce::String::repeatedString ("WM", 15) + "X";
    // "Mega " has 5 characters, fifteen times "WM" makes 30 and the X is one more: 36.
    ASSERT_EQ (longName.length(), 36);
    writePreset ("User/" + longName + ".tav", { { ids::clampCeilDb, -2.0f } });
    open();
    // The controls object is a temporary, but binding this reference to its member works because
    // the member is itself a reference to the button, which lives on in the editor.
    auto& display = controls().presetDisplay;

    struct Case
    {
        juce::String key;
        bool edited;
        juce::String start, end;
    };
    // The shortened name ends in "..." and the mark comes after it, so shortening cannot swallow
    // the mark. The short name fits and is compared in full, as both its start and its end.
    const Case cases[] = {
        { "User/" + longName, false, " Mega WMWM", "... " },
        { "User/" + longName, true, " Mega WMWM", "... * " },
        { "Factory/Drum Bus", true, " Drum Bus * ", " Drum Bus * " },
    };
    for (const auto& k : cases)
    {
        editor().loadPreset (k.key);
        if (k.edited)
        {
            change (ids::clampCeilDb, -7.0f);
        }
        pump (300);
        ASSERT_EQ (processor().isSlotDirty (activeSlot()), k.edited) << k.key;

        // The whole text fits, so nothing of it is cut off when it is drawn.
        const auto shown = label();
        EXPECT_TRUE (shown.startsWith (k.start)) << "'" << shown << "'";
        EXPECT_TRUE (shown.endsWith (k.end)) << "'" << shown << "'";
        // Measures the finished label, ellipsis and padding included, with the button's own font
        // against the space it has for text.
        EXPECT_LE (display.getFont().getStringWidthFloat (shown), static_cast<float> (display.getTextBounds().getWidth())) << "'" << shown << "'";
    }
}

// Follows one save from the prompt's layout through CANCEL and SAVE to the file, the list and the
// next prompt.
TEST_F (PresetCommands, SaveDialogTakesTheNameAndKeepsBypass)
{
    open();
    window->setParameter (ids::bypassOn, 1.0f);
    change (ids::clampCeilDb, -6.5f);
    pump (300);
    ASSERT_EQ (label(), " Default * ");

    editor().showSavePresetDialog();
    pump (10);
    auto* prompt = dynamic_cast<TavDialog::PresetNameContent*> (edtest::topDialogContent (editor()));
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getBounds(), juce::Rectangle<int> (80, 128, 640, 224));
    EXPECT_EQ (prompt->titleLabel.getText(), "Save Preset");
    EXPECT_EQ (prompt->promptLabel.getText(), "Enter a name for the new preset");
    // With the factory preset Default active the prompt offers a neutral name. Once a user preset
    // is active it offers that preset's name, as checked further down.
    EXPECT_EQ (prompt->getText(), "My Preset");
    EXPECT_EQ (prompt->confirmButton.getButtonText(), "SAVE");
    EXPECT_EQ (prompt->cancelButton.getButtonText(), "CANCEL");
    EXPECT_EQ (prompt->promptLabel.getBounds(), juce::Rectangle<int> (12, 65, 616, 16));
    EXPECT_EQ (prompt->editor.getBounds(), juce::Rectangle<int> (24, 95, 592, 32));
    // The two buttons sit centred as a pair in the 640 wide dialog: 182 on the left, 128 for SAVE,
    // a gap of 20, 128 for CANCEL up to 458, and 182 on the right.
    EXPECT_EQ (prompt->confirmButton.getBounds(), juce::Rectangle<int> (182, 170, 128, 32));
    EXPECT_EQ (prompt->cancelButton.getBounds(), juce::Rectangle<int> (330, 170, 128, 32));
    // The field has the focus as soon as the dialog opens, so the name can be typed without
    // clicking first.
    EXPECT_TRUE (prompt->editor.hasKeyboardFocus (false));

    // CANCEL writes nothing and changes nothing.
    ASSERT_TRUE (edtest::clickDialogButton (*window, "CANCEL"));
    EXPECT_EQ (editor().getOpenDialogCount(), 0);
    EXPECT_TRUE (userFileNames().isEmpty());

    // The colon and the question mark turn into spaces, the double space that results shrinks to
    // one and the trailing one is trimmed, which leaves "Night Drive".
    saveAs ("Night: Drive?");
    EXPECT_EQ (editor().getOpenDialogCount(), 0) << dialog();
    EXPECT_EQ (userFileNames(), juce::StringArray ({ "Night Drive.tav" })) << "reserved characters become spaces";
    EXPECT_EQ (activeKey(), "User/Night Drive");
    EXPECT_EQ (value (ids::bypassOn), 1.0f);
    EXPECT_FLOAT_EQ (value (ids::clampCeilDb), -6.5f);
    pump (300);
    // The change mark is gone although no value changed: saving makes the current values the clean
    // baseline under the new key.
    EXPECT_EQ (label(), " Night Drive ");
    EXPECT_FALSE (processor().isSlotDirty (activeSlot()));
    EXPECT_TRUE (userFile ("Night Drive").loadFileAsString().contains ("<PARAM id=\"clampCeilDb\" value=\"-6.5\"/>"));
    // Held in a local so that begin and end come from one and the same list. The test does not
    // refresh it, so the save itself must have added the entry.
    auto list = editor().getPresetList();
    EXPECT_TRUE (std::any_of (list.begin(), list.end(), [] (const PresetListEntry& e) { return e.key == "User/Night Drive" && ! e.isFactory; }));

    // The next prompt starts from the active preset's name; Return in the field confirms.
    editor().showSavePresetDialog();
    pump (10);
    ASSERT_NE (edtest::topDialog (editor()), std::nullopt);
    EXPECT_EQ (dynamic_cast<TavDialog::TextInputContent*> (edtest::topDialogContent (editor()))->getText(), "Night Drive");
    ASSERT_TRUE (edtest::typeIntoPrompt (*window, "Second"));
    window->key (juce::KeyPress (juce::KeyPress::returnKey));
    pump (20);
    EXPECT_EQ (activeKey(), "User/Second");
    EXPECT_EQ (userFileNames(), juce::StringArray ({ "Night Drive.tav", "Second.tav" }));
}

TEST_F (PresetCommands, InvalidNamesShowInvalidNameAndWriteNothing)
{
    open();
    // An unsaved change is in place so that the loop can also see that a refused name does not
    // clear the mark.
    change (ids::clampCeilDb, -3.0f);
    pump (300);

    struct Case
    {
        const char* typed;
        const char* message;
    };
    const Case cases[] = {
        { "???", "Invalid preset name." },
        { "CON", "Invalid preset name." },
        { "lpt1.tav", "Invalid preset name." },
        { " .. ", "Invalid preset name." },
        { "   ", "Preset name cannot be empty." },
    };
    for (const auto& k : cases)
    {
        saveAs (k.typed);
        EXPECT_EQ (dialog(), juce::String ("Invalid Name|") + k.message) << "'" << k.typed << "'";
        EXPECT_EQ (edtest::topDialog (editor())->confirm, "OK");
        EXPECT_TRUE (edtest::clickDialogButton (*window, "OK"));
        // OK closes the notice and does not bring the name prompt back, so each case opens a new
        // one.
        EXPECT_EQ (editor().getOpenDialogCount(), 0);
        EXPECT_TRUE (userFileNames().isEmpty()) << k.typed;
        EXPECT_EQ (activeKey(), "Factory/Default");
        EXPECT_EQ (label(), " Default * ");
    }
}

TEST_F (PresetCommands, OverwriteHappensOnlyAfterConfirming)
{
    const auto keep = writePreset ("User/Keep.tav", { { ids::clampCeilDb, -1.0f } });
    // The comparison is on raw bytes, so even a rewrite with the same values but another layout
    // would be noticed.
    juce::MemoryBlock original;
    ASSERT_TRUE (keep.loadFileAsData (original));
    open();
    change (ids::clampCeilDb, -8.0f);
    pump (300);

    for (const auto* answer : { "CANCEL", "OVERWRITE" })
    {
        // CANCEL is answered first, while the file is still untouched; the second round repeats
        // the same save and lets it through.
        saveAs ("Keep");
        const auto asked = edtest::topDialog (editor());
        ASSERT_TRUE (asked.has_value());
        EXPECT_EQ (asked->title, "Overwrite Preset");
        EXPECT_EQ (asked->message, "\"Keep\" already exists. Overwrite it?");
        EXPECT_EQ (asked->confirm, "OVERWRITE");
        EXPECT_EQ (asked->cancel, "CANCEL");
        EXPECT_EQ (editor().getOpenDialogCount(), 1) << "the name prompt has closed";
        ASSERT_TRUE (edtest::clickDialogButton (*window, answer));
        EXPECT_EQ (editor().getOpenDialogCount(), 0);

        if (juce::String (answer) == "CANCEL")
        {
            juce::MemoryBlock now;
            ASSERT_TRUE (keep.loadFileAsData (now));
            EXPECT_EQ (now, original);
            EXPECT_EQ (activeKey(), "Factory/Default");
            EXPECT_EQ (label(), " Default * ");
        }
    }

    EXPECT_TRUE (keep.loadFileAsString().contains ("<PARAM id=\"clampCeilDb\" value=\"-8.0\"/>"));
    EXPECT_EQ (activeKey(), "User/Keep");
    // The file is replaced under its own name, with no numbered copy or temporary file next to it.
    EXPECT_EQ (userFileNames(), juce::StringArray ({ "Keep.tav" }));
    pump (300);
    EXPECT_EQ (label(), " Keep ");
}

TEST_F (PresetCommands, EveryNameThatLandsOnAnExistingFileAsksFirst)
{
    const auto bass = writePreset ("User/Bass.tav", { { ids::clampCeilDb, -1.0f } });
    juce::MemoryBlock original;
    ASSERT_TRUE (bass.loadFileAsData (original));
    open();
    change (ids::clampCeilDb, -8.0f);
    pump (300);

    // Each of these is saved as "Bass.tav", so each must ask before replacing it.
    for (const auto* typed : { "Bass", "Bass.tav", "Bass.tav.", "Bass.tav?", "Bass.tav.tav", " Bass.TAV . " })
    {
        // All six reduce to "Bass": trailing dots and spaces are dropped, "?" counts as a space,
        // and the ending is removed in any case and more than once, as in "Bass.tav.tav". The
        // question must therefore be asked about the final file name and not the typed one.
        saveAs (typed);
        EXPECT_EQ (dialog(), "Overwrite Preset|\"Bass\" already exists. Overwrite it?") << "'" << typed << "'";
        ASSERT_TRUE (edtest::clickDialogButton (*window, "CANCEL")) << "'" << typed << "'";
        EXPECT_EQ (editor().getOpenDialogCount(), 0);

        juce::MemoryBlock now;
        ASSERT_TRUE (bass.loadFileAsData (now));
        EXPECT_EQ (now, original) << "'" << typed << "'";
        EXPECT_EQ (userFileNames(), juce::StringArray ({ "Bass.tav" })) << "'" << typed << "'";
        EXPECT_EQ (activeKey(), "Factory/Default");
    }
}

TEST_F (PresetCommands, ReadOnlyUserFolderShowsNoWriteAccessAndLosesNothing)
{
    // The editor runs in a helper process as an ordinary user: to root every folder is writable.
    juce::StringArray command;
    // Takes the display permission back on whatever way the test ends. ASSERT and GTEST_SKIP
    // return from the function early, so a plain call at the end would be missed.
    struct DisplayAccess
    {
        bool granted = false;
        ~DisplayAccess()
        {
            if (granted)
                x11test::allowLocalUser ("nobody", false);
        }
    } displayAccess;
    const auto asNobody = kelvo::test::runAsNobody();
    if (asNobody.skipReason.isNotEmpty())
        GTEST_SKIP() << asNobody.skipReason;
    // When no change of user is needed the command prefix stays empty and the helper is started
    // directly.
    if (asNobody.dropsToNobody())
    {
        displayAccess.granted = x11test::allowLocalUser ("nobody", true);
        if (! displayAccess.granted)
            GTEST_SKIP() << "the display does not let another local user connect";
        command.addArray (asNobody.commandPrefix);
    }

    // The helper's own copy and home, reachable by that user; the user folder locked with one
    // preset inside.
    window.reset();
    // A copy is used because the build folder may lie in a place that the other user cannot pass
    // through.
    const auto helper = home.folder.getChildFile ("kelvo-editor-helper");
    ASSERT_TRUE (juce::File (kelvo::test::built::editorHelperPath).copyFileTo (helper));
    fs::permissions (helper.getFullPathName().toStdString(), static_cast<fs::perms> (0755), fs::perm_options::replace);
    // A single parameter is enough here: the file is there to be found and must come through
    // unchanged.
    const auto keepText = juce::String ("<?xml version=\"1.0\"?><KelvoParams><PARAM id=\"clampCeilDb\" value=\"-1.0\"/></KelvoParams>");
    ASSERT_TRUE (userFile ("Keep").replaceWithText (keepText));
    for (auto dir = root.getChildFile ("User"); dir != home.folder.getParentDirectory(); dir = dir.getParentDirectory())
        fs::permissions (dir.getFullPathName().toStdString(), static_cast<fs::perms> (0777), fs::perm_options::replace);
    // Everyone may read the file but just its owner may write to it.
    fs::permissions (userFile ("Keep").getFullPathName().toStdString(), static_cast<fs::perms> (0644), fs::perm_options::replace);
    // This has to come last: the loop above has just opened the folder to everyone, and the preset
    // had to be written before the lock. With 0555 the folder can still be listed and entered, but
    // no file can be created, renamed or removed in it.
    fs::permissions (root.getChildFile ("User").getFullPathName().toStdString(), static_cast<fs::perms> (0555), fs::perm_options::replace);

    struct Case
    {
        const char* name;
        const char* dialogs;
    };
    // A new name leads straight to the notice. An existing one asks about overwriting first, and
    // the missing access shows up after that answer.
    const Case cases[] = {
        { "New", "dialog No Write Access|This preset location is not writable. Check folder permissions.\n" },
        { "Keep", "dialog Overwrite Preset|\"Keep\" already exists. Overwrite it?\n"
                  "dialog No Write Access|This preset location is not writable. Check folder permissions.\n" },
    };
    for (const auto& k : cases)
    {
        auto run = command;
        run.addArray ({ helper.getFullPathName(), "save", k.name });
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (run, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        // The output is read to its end before waiting. The other way round, a helper that filled
        // the pipe would block while this process waited for it to finish.
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        EXPECT_EQ (process.getExitCode(), 0u) << output;

        // The dialog says why, and the unsaved state stays as it was: key, changes and values.
        EXPECT_EQ (output, juce::String (k.dialogs) + "key Factory/Default\nlabel  Default * \nceiling -7.5\ndirty 1\n") << k.name;
        // The listing has files of any kind, so a temporary file left by the failed save would be
        // caught here.
        EXPECT_EQ (userFileNames(), juce::StringArray ({ "Keep.tav" }));
        EXPECT_EQ (userFile ("Keep").loadFileAsString(), keepText);
    }
}

TEST_F (PresetCommands, DeleteRefusesFactoryPresetsAndRemovesOnlyUserFiles)
{
    const auto zed = writePreset ("User/Zed.tav", { { ids::clampCeilDb, -4.0f } });
    // Lies directly in the preset root, so its key is the bare "Loose" with no folder in front.
    const auto loose = writePreset ("Loose.tav", { { ids::clampCeilDb, -2.0f } });
    open();

    // A factory preset: one notice and nothing else.
    editor().loadPreset ("Factory/Drum Bus");
    // Counted before the request and again after it, so that the removal of any factory file would
    // show.
    const auto factoryFiles = root.getChildFile ("Factory").findChildFiles (juce::File::findFiles, false).size();
    editor().deleteCurrentPreset();
    EXPECT_EQ (dialog(), "Delete Preset|Factory presets cannot be deleted.");
    EXPECT_EQ (edtest::topDialog (editor())->cancel, "");
    ASSERT_TRUE (edtest::clickDialogButton (*window, "OK"));
    EXPECT_EQ (editor().getOpenDialogCount(), 0);
    EXPECT_EQ (activeKey(), "Factory/Drum Bus");
    EXPECT_EQ (root.getChildFile ("Factory").findChildFiles (juce::File::findFiles, false).size(), factoryFiles);

    // No key at all.
    processor().setSlotPresetKey (activeSlot(), "");
    editor().deleteCurrentPreset();
    EXPECT_EQ (dialog(), "Delete Preset|No preset selected. Select a preset to delete.");
    ASSERT_TRUE (edtest::clickDialogButton (*window, "OK"));

    // A user preset: asked first; CANCEL keeps it, DELETE removes it and loads the default.
    struct Case
    {
        const char* key;
        const char* answer;
        bool vanishBehindOurBack;
        juce::File file;
        bool remains;
    };
    // The order matters: the cancelled case leaves Zed in place for the next one. There the file
    // disappears between question and answer, and the editor still moves on to the default. For
    // "Loose" the confirmed delete also loads the default, but the file stays on disk.
    const Case cases[] = {
        { "User/Zed", "CANCEL", false, zed, true },
        { "User/Zed", "DELETE", true, zed, false }, // gone meanwhile: no error either
        { "Loose", "DELETE", false, loose, true }, // outside the user folder: never deleted
    };
    for (const auto& k : cases)
    {
        editor().loadPreset (k.key);
        ASSERT_EQ (activeKey(), k.key);
        editor().deleteCurrentPreset();
        const auto asked = edtest::topDialog (editor());
        ASSERT_TRUE (asked.has_value());
        EXPECT_EQ (asked->title, "Delete Preset");
        EXPECT_EQ (asked->message, "Are you sure you want to permanently delete\n\"" + kelvo::state::presetDisplayName (k.key) + "\"?");
        EXPECT_EQ (asked->confirm, "DELETE");
        EXPECT_EQ (asked->cancel, "CANCEL");
        // The removal happens while the question is open, so the delete that follows finds no
        // file.
        if (k.vanishBehindOurBack)
        {
            ASSERT_TRUE (k.file.deleteFile());
        }
        ASSERT_TRUE (edtest::clickDialogButton (*window, k.answer));
        EXPECT_EQ (editor().getOpenDialogCount(), 0) << dialog();
        EXPECT_EQ (k.file.existsAsFile(), k.remains) << k.key << " " << k.answer;
        EXPECT_EQ (activeKey(), juce::String (k.answer) == "CANCEL" ? juce::String (k.key) : juce::String ("Factory/Default")) << k.key;
    }

    // A deleted preset leaves the list.
    writePreset ("User/Short.tav", {});
    // The file was written after the editor opened, so the list is refreshed to take it in. After
    // the delete below there is no such call, so the command must update the list itself.
    editor().refreshPresetList();
    editor().loadPreset ("User/Short");
    editor().deleteCurrentPreset();
    ASSERT_TRUE (edtest::clickDialogButton (*window, "DELETE"));
    EXPECT_FALSE (userFile ("Short").exists());
    const auto order = editor().presetBrowseOrder();
    EXPECT_EQ (std::find (order.begin(), order.end(), "User/Short"), order.end());
    EXPECT_EQ (label(), " Default ");
}

TEST_F (PresetCommands, SlotButtonsKeysAndCopyWithTheSlotFlash)
{
    open();
    auto c = controls();
    editor().loadPreset ("Factory/Drum Bus");
    change (ids::clampCeilDb, -9.0f);
    pump (300);
    ASSERT_EQ (label(), " Drum Bus * ");

    // B holds the start-up state; A keeps its preset and change.
    window->click (c.stateB);
    pump (20);
    EXPECT_TRUE (c.stateB.isSelected());
    EXPECT_FALSE (c.stateA.isSelected());
    EXPECT_EQ (label(), " Default ");
    EXPECT_FLOAT_EQ (value (ids::clampCeilDb), 0.0f);

    window->click (c.stateA);
    pump (20);
    EXPECT_TRUE (c.stateA.isSelected());
    EXPECT_EQ (label(), " Drum Bus * ");
    EXPECT_FLOAT_EQ (value (ids::clampCeilDb), -9.0f);

    // C copies the dirty A into B and flashes B twice; A toggles to B, which shows the same.
    ASSERT_TRUE (window->key ('c'));
    EXPECT_EQ (c.clickFlash.getBounds(), c.stateB.getBounds());
    EXPECT_TRUE (c.clickFlash.isVisible());
    // Read straight after the key press with no pump in between, so neither of the two pulses has
    // run out yet.
    EXPECT_EQ (c.clickFlash.getPulsesLeft(), 2);
    // Copying does not switch slots: A stays active until the next key.
    EXPECT_TRUE (processor().isStateA.load());

    // The A key toggles between the slots and does not mean "go to A": pressed in A it leads to B,
    // and further down, pressed in B, it leads back. Upper and lower case both work.
    ASSERT_TRUE (window->key ('a'));
    pump (20);
    EXPECT_FALSE (processor().isStateA.load());
    EXPECT_TRUE (c.stateB.isSelected());
    EXPECT_FALSE (c.stateA.isSelected());
    EXPECT_EQ (activeKey(), "Factory/Drum Bus");
    // The copy carries the change mark along with the values; otherwise B would show -9 dB as if
    // it were the preset's own setting.
    EXPECT_EQ (label(), " Drum Bus * ");
    EXPECT_FLOAT_EQ (value (ids::clampCeilDb), -9.0f);

    // Loading in B leaves A alone; toggling back shows A again.
    window->click (c.nextPreset);
    pump (20);
    // The step starts from the key that was copied into B, Drum Bus, whose successor in the browse
    // order is Guitar Push.
    EXPECT_EQ (activeKey(), "Factory/Guitar Push");
    ASSERT_TRUE (window->key ('A'));
    pump (20);
    EXPECT_TRUE (c.stateA.isSelected());
    EXPECT_EQ (label(), " Drum Bus * ");
}

/** A preset saved from the editor renders through kelvo-render exactly as the editor's own
    processor renders it. */
TEST_F (PresetCommands, SavedPresetRendersTheSameThroughTheRenderer)
{
    open();
    // Several stages are switched on and values moved off their defaults, so a parameter lost
    // between saving and rendering has a chance to change the samples.
    const PlainValues settings { { ids::inGainDb, 4.0f }, { ids::clampCeilDb, -5.0f }, { ids::releaseMs, 60.0f }, { ids::mode, 1.0f }, { ids::warm, 1.0f }, { ids::tube, 1.0f }, { ids::grit, 1.0f }, { ids::inputHpf, 40.0f }, { ids::clampLinkMode, 1.0f }, { ids::safeLimiterMode, 2.0f }, { ids::outGainDb, -1.5f } };
    for (const auto& [id, plain] : settings)
        window->setParameter (id.toRawUTF8(), plain);
    pump (20);
    saveAs ("Render Check");
    ASSERT_EQ (activeKey(), "User/Render Check") << dialog();

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    const auto input = kelvo::test::makeNoise (2, 48000, 0.9f);
    const auto folder = home.folder.getChildFile ("render");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), input, sampleRate));

    // The renderer runs with this test's home, so it reads the preset just saved.
    juce::ChildProcess render;
    // The block size is passed on explicitly, as the result may depend on it, and the preset is
    // named by its key, which goes through the same preset root.
    ASSERT_TRUE (render.start (juce::StringArray { kelvo::test::built::renderPath, "--quiet", "--block", juce::String (blockSize), "--preset", "User/Render Check", folder.getChildFile ("in.wav").getFullPathName(), folder.getChildFile ("out.wav").getFullPathName() },
                               juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Read before waiting, so that a full pipe cannot stall the renderer; the text is also what a
    // failure prints.
    const auto log = render.readAllProcessOutput();
    render.waitForProcessToFinish (60000);
    ASSERT_EQ (render.getExitCode(), 0u) << log;
    const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
    ASSERT_NE (rendered, nullptr);
    // Checked before the sample loop, which indexes both buffers with one length.
    ASSERT_EQ (rendered->buffer.getNumSamples(), input.getNumSamples());

    // The editor's processor on the same input in the same blocks.
    auto& p = processor();
    // In JUCE this call is what fills in the processor's own sample rate and block size;
    // prepareToPlay alone does not, and code asking for them later would see old values.
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
    // A copy, because processing overwrites its buffer and the input is still needed for the peak
    // comparison at the end.
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        // 48000 samples make 93 blocks of 512 and a last one of 384, so the final block is shorter
        // than the announced size.
        const int n = std::min (blockSize, output.getNumSamples() - start);
        // Refers to the memory of output and does not copy it, so processBlock writes its result
        // in place.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
        p.processBlock (block, midi);
    }
    p.releaseResources();

    // Sample for sample: the same code on the same values in the same order.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_EQ (rendered->buffer.getSample (ch, i), output.getSample (ch, i)) << "channel " << ch << " sample " << i;
    // The gains alone, 4 dB in and 1.5 dB out, would raise the peak by about a third. A peak below
    // 0.6 of the input's therefore shows that the limiter was at work, and that the exact match
    // above was not between two untouched signals.
    EXPECT_LT (kelvo::test::peak (output, 0), 0.6f * kelvo::test::peak (input, 0)) << "the preset's ceiling holds";
}
} // namespace

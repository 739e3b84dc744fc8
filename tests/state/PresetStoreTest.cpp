/*
 * Runs the preset store against real files in a temporary root, covering key resolution, listing,
 * name cleaning, saving, loading and deletability. Each test gets a fresh host and an open store,
 * whose constructor has already installed the factory presets and created the user folder. Saving
 * turns a raw name into a key and a file, resolving turns the key back into a path, and loading
 * puts that file into the host's live tree. Refusals are checked from both sides: the returned
 * code, and the files or live state that must not have changed.
 */
#include "state/PresetFixture.h"

#include "processor/Parameters.h"
#include "state/PresetPaths.h"

#include <unistd.h>

namespace
{
namespace ids = kelvo::params::ids;
using Status = PresetSaveResult::Status;

// Tests add their files after the store is open, so what they write comes on top of an installed
// root and is not seen by the constructor. Tests that need another view of the same files open a
// second store with a host of its own.
class PresetStoreTest : public kelvo::test::PresetFixture
{
protected:
    void SetUp() override
    {
        // This has to come first: it chooses the temporary root that openStore() hands to the
        // store.
        PresetFixture::SetUp();
        openStore();
    }

    /** The resolved file as a path relative to the root; "" for an empty result. */
    juce::String resolvedRelative (const juce::String& key) const
    {
        // The resolver answers a refused key with an empty juce::File, not with an error, so
        // callers have to check for that before using the path.
        const auto file = store->resolvePresetFile (key);
        return file == juce::File() ? juce::String() : file.getRelativePathFrom (root);
    }

    bool makeLink (const juce::File& target, const juce::String& linkRelativePath) const
    {
        const auto link = root.getChildFile (linkRelativePath);
        link.getParentDirectory().createDirectory();
        // The target need not exist: symlink() creates a dangling link just as readily, and the
        // tests below rely on that.
        return symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
    }
};

TEST_F (PresetStoreTest, FoldersLieInTheRootGiven)
{
    EXPECT_EQ (store->rootFolder(), root);
    EXPECT_EQ (store->factoryFolder(), root.getChildFile ("Factory"));
    EXPECT_EQ (store->userFolder(), root.getChildFile ("User"));
    EXPECT_TRUE (store->userFolder().isDirectory());

    // Only the path is compared; no store is opened on the real folder.
    const auto userRoot = PresetStore::defaultRootFolder ("Kelvo");
    EXPECT_EQ (userRoot, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("tavLab/Kelvo/Presets"));
}

TEST_F (PresetStoreTest, ResolvesKeysInsideTheRoot)
{
    struct Case
    {
        const char* key;
        const char* expected;
    };
    // Backslashes become slashes, repeated and leading slashes collapse, outer spaces go, and
    // ".tav" is added unless it is already there. So "\User\My Preset" becomes "User/My Preset"
    // and then "User/My Preset.tav". Trimming comes before the look at the ending, or "My
    // Preset.tav  " would get a second one. Most of these files do not exist: resolving gives a
    // path and does not promise a file.
    const Case cases[] = {
        { "User/My Preset.tav", "User/My Preset.tav" },
        { "\\User\\My Preset", "User/My Preset.tav" },
        { "//User//My Preset", "User/My Preset.tav" },
        { "  User/My Preset  ", "User/My Preset.tav" },
        { "User/My Preset.tav  ", "User/My Preset.tav" },
        { "Factory/Default", "Factory/Default.tav" },
        { "Factory/Default.TAV", "Factory/Default.TAV.tav" }, // only a lower-case ending is cut
        { "/etc/passwd", "etc/passwd.tav" }, // leading slashes only make a key relative
        { "Factory/./Default", "Factory/Default.tav" },
        { "Nowhere", "Nowhere.tav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resolvedRelative (c.key), c.expected) << "key '" << c.key << "'";
}

TEST_F (PresetStoreTest, BareNamePrefersTheUserFolder)
{
    // With no such file in User, a bare name means a file directly in the root, even though
    // Factory/Default.tav exists. The factory folder is not searched.
    EXPECT_EQ (resolvedRelative ("Default"), "Default.tav");

    writeRootFile ("User/Default.tav", "<KelvoParams/>");
    EXPECT_EQ (resolvedRelative ("Default"), "User/Default.tav");
}

TEST_F (PresetStoreTest, HostileKeysNeverLeaveTheRoot)
{
    // The target really exists and looks like a preset, so a link that was followed would give a
    // usable path and not fail by accident.
    ASSERT_TRUE (outside.getChildFile ("secret.tav").replaceWithText ("<KelvoParams/>"));
    ASSERT_TRUE (makeLink (outside, "User/elsewhere"));
    ASSERT_TRUE (makeLink (outside.getChildFile ("secret.tav"), "Factory/leak.tav"));
    // A dangling link has no file behind it, so an existence check alone would take it for a free
    // name. Writing through it would create the file outside, hence it must be refused like a
    // working link.
    ASSERT_TRUE (makeLink (outside.getChildFile ("missing.tav"), "User/dangling.tav"));
    ASSERT_TRUE (makeLink (outside.getChildFile ("missing"), "User/nowhere"));
    ASSERT_TRUE (makeLink (outside.getChildFile ("secret.tav"), "User/leak.tav"));

    // Both kinds of slash are tried, because "..\x" turns into "../x" once converted. A colon is
    // refused anywhere in a key, not only after a drive letter.
    const char* const keys[] = {
        "",
        "   ",
        "..",
        "../x",
        "..\\x",
        "/../x",
        "User/../../x",
        "Factory/..",
        "C:x",
        "C:\\Windows\\x",
        "User/a:b",
        "User/elsewhere/secret",
        "Factory/leak",
        "User/dangling",
        "User/nowhere/x",
        "leak", // a bare name finds User/leak.tav, which points outside
    };

    for (const auto* key : keys)
        EXPECT_EQ (store->resolvePresetFile (key), juce::File()) << "key '" << key << "'";

    // Listing and resolving have to agree: a key that is offered but leads outside, or resolves to
    // nothing, would fail this check.
    for (const auto& key : store->listPresetKeys())
        EXPECT_TRUE (kelvo::presets::isInsideFolder (store->resolvePresetFile (key), root)) << key;
    EXPECT_FALSE (store->listPresetKeys().contains ("Factory/leak"));
    EXPECT_FALSE (store->listPresetKeys().contains ("User/elsewhere/secret"));

    // A save through a name can never be steered outside either.
    juce::String key;
    // Seen from the user folder, this name would lead exactly to the outside file created above,
    // so its unchanged text proves that nothing was written there.
    EXPECT_EQ (store->saveUserPreset ("../../outside/secret", key).status, Status::invalidName);
    EXPECT_TRUE (key.isEmpty());
    EXPECT_EQ (outside.getChildFile ("secret.tav").loadFileAsString(), "<KelvoParams/>");
}

TEST_F (PresetStoreTest, ARootReachedThroughALinkWorksAsUsual)
{
    // Home folders are often links to another disk; only links inside the root are refused.
    const auto linkedRoot = folder.getChildFile ("linked-presets");
    // The link sits beside the root, not inside it, so the whole root is reached through it.
    ASSERT_EQ (symlink (root.getFullPathName().toRawUTF8(), linkedRoot.getFullPathName().toRawUTF8()), 0);

    kelvo::test::ParameterHost other;
    // The second store opens a root that is already installed. The equal listings show that it
    // finds the same presets under the same keys.
    PresetStore linked (other.state, linkedRoot);
    EXPECT_TRUE (linked.resolvePresetFile ("Factory/Default").existsAsFile());
    EXPECT_EQ (linked.listPresetKeys(), store->listPresetKeys());

    juce::String key;
    ASSERT_TRUE (linked.saveUserPreset ("Through The Link", key).wasOk());
    EXPECT_TRUE (root.getChildFile ("User/Through The Link.tav").existsAsFile());
    // The path comes from the linked root, so the check has to resolve the root's own link before
    // it compares folders; otherwise the user's file would seem to lie elsewhere.
    EXPECT_TRUE (linked.isDeletablePresetFile (linked.resolvePresetFile (key)));
}

TEST_F (PresetStoreTest, ListsEveryPresetSortedCaseSensitively)
{
    writeRootFile ("User/b.tav", "x");
    writeRootFile ("User/B.tav", "x");
    writeRootFile ("User/Sub/Deep.tav", "x");
    writeRootFile ("User/notes.txt", "x");
    writeRootFile ("Loose.tav", "x");

    const auto keys = store->listPresetKeys();
    // The 15 installed factory presets plus the four .tav files above; notes.txt is left out
    // because of its ending.
    EXPECT_EQ (keys.size(), 15 + 4);
    EXPECT_TRUE (keys.contains ("Factory/Default"));
    EXPECT_TRUE (keys.contains ("Factory/808 Texture"));
    EXPECT_TRUE (keys.contains ("User/Sub/Deep"));
    EXPECT_TRUE (keys.contains ("Loose"));
    // Upper-case letters have lower code points, so "B" comes before "b".
    EXPECT_LT (keys.indexOf ("User/B"), keys.indexOf ("User/b"));
    // Demanding strictly less, not less or equal, also rules out a key listed twice.
    for (int i = 1; i < keys.size(); ++i)
        EXPECT_LT (keys[i - 1].compare (keys[i]), 0);
}

TEST_F (PresetStoreTest, CleansPresetNames)
{
    struct Case
    {
        const char* raw;
        const char* clean; // nullptr: rejected
        const char* error;
    };
    // Characters that file names cannot hold become spaces, runs of spaces shrink to one, and dots
    // or spaces at the end go. The device names Windows reserves are refused with any ending, but
    // COM0 and Console are not among them. The long name is cut to 36 characters, which leaves 34
    // digits, a dot and a space; trimming those gives the 34 digits expected. The literal with
    // \x01 is split because a following "c" would be read as part of the hex escape.
    const Case cases[] = {
        { "  My:Mix?.tav  ", "My Mix", "" },
        { "Bass...", "Bass", "" },
        { "COM0", "COM0", "" },
        { "Console", "Console", "" },
        { "a\tb\x01"
          "c",
          "a b c",
          "" },
        { "Tab|Pipe\\Slash/Star*<>\"", "Tab Pipe Slash Star", "" },
        { "Two  .  dots . .", "Two . dots", "" },
        { "Mix.TAV", "Mix", "" },
        // Whatever the first cut uncovers is cleaned too: these all name the file "Bass.tav".
        { "Bass.tav.", "Bass", "" },
        { "Bass.tav?", "Bass", "" },
        { "Bass.tav.tav", "Bass", "" },
        { "Bass.tav .TAV ..", "Bass", "" },
        { "0123456789012345678901234567890123. Tail", "0123456789012345678901234567890123", "" },
        { "Ääkkönen Über Bus", "Ääkkönen Über Bus", "" },
        { "", nullptr, "Preset name cannot be empty." },
        { "   ", nullptr, "Preset name cannot be empty." },
        { "???", nullptr, "Invalid preset name." },
        { "...", nullptr, "Invalid preset name." },
        { ".tav", nullptr, "Invalid preset name." },
        { "com1.backup", nullptr, "Invalid preset name." },
        { "LPT9", nullptr, "Invalid preset name." },
        { "nul.tav", nullptr, "Invalid preset name." },
        { "aux", nullptr, "Invalid preset name." },
    };

    for (const auto& c : cases)
    {
        // Stale contents show that both outputs are written on each path: a rejection empties the
        // name, and an acceptance empties the error.
        juce::String clean ("stale"), error ("stale");
        const auto accepted = PresetStore::sanitisePresetName (juce::String::fromUTF8 (c.raw), clean, error);
        EXPECT_EQ (accepted, c.clean != nullptr) << "'" << c.raw << "'";
        EXPECT_EQ (clean, c.clean != nullptr ? juce::String::fromUTF8 (c.clean) : juce::String()) << "'" << c.raw << "'";
        EXPECT_EQ (error, c.error) << "'" << c.raw << "'";

        // A clean name cleans to itself, so cleaning it again cannot pick another file.
        if (accepted)
        {
            juce::String again, againError;
            EXPECT_TRUE (PresetStore::sanitisePresetName (clean, again, againError)) << "'" << c.raw << "'";
            EXPECT_EQ (again, clean) << "'" << c.raw << "'";
        }
    }

    juce::String clean, error;
    // Names are cut at 36 characters rather than refused for their length.
    ASSERT_TRUE (PresetStore::sanitisePresetName (juce::String::repeatedString ("x", 40), clean, error));
    EXPECT_EQ (clean.length(), 36);
}

TEST_F (PresetStoreTest, SaveWritesTheExactTextAndLoadsBack)
{
    host.setPlain (ids::bypassOn, 1.0f);
    host.setPlain (ids::clampCeilDb, -6.5f);
    host.setPlain (ids::mode, 1.0f);
    host.setPlain (ids::warm, 1.0f);
    host.setPlain (ids::inputHpf, 120.0f);
    // A slot flag on the live tree belongs to the session, not to the preset. The root tag
    // expected below carries no attribute, so saving has to leave it out.
    host.state.state.setProperty ("isStateA", true, nullptr);

    juce::String key;
    const auto result = store->saveUserPreset ("  My:Mix?.tav ", key);
    ASSERT_EQ (result.status, Status::ok) << result.message;
    EXPECT_TRUE (result.message.isEmpty());
    EXPECT_EQ (key, "User/My Mix");

    const auto file = root.getChildFile ("User/My Mix.tav");
    // The text is compared whole, which fixes the CRLF line ends, the empty second line, the order
    // by id and the decimal form of whole numbers. Parameters the test never touched are written
    // too, so a preset does not depend on what the defaults are when it is loaded.
    const auto expected = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                        "\r\n"
                                        "<KelvoParams>\r\n"
                                        "  <PARAM id=\"bypassOn\" value=\"1.0\"/>\r\n"
                                        "  <PARAM id=\"clampCeilDb\" value=\"-6.5\"/>\r\n"
                                        "  <PARAM id=\"clampLinkMode\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"clara\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"fx\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"grit\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"inGainDb\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"inputHpf\" value=\"120.0\"/>\r\n"
                                        "  <PARAM id=\"inputLpf\" value=\"20001.0\"/>\r\n"
                                        "  <PARAM id=\"mode\" value=\"1.0\"/>\r\n"
                                        "  <PARAM id=\"outGainDb\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"releaseMs\" value=\"150.0\"/>\r\n"
                                        "  <PARAM id=\"safeLimiterMode\" value=\"1.0\"/>\r\n"
                                        "  <PARAM id=\"trafo\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"tube\" value=\"0.0\"/>\r\n"
                                        "  <PARAM id=\"warm\" value=\"1.0\"/>\r\n"
                                        "</KelvoParams>\r\n");
    EXPECT_EQ (file.loadFileAsString(), expected);
    EXPECT_TRUE (store->listPresetKeys().contains ("User/My Mix"));

    kelvo::test::ParameterHost other;
    PresetStore otherStore (other.state, root);
    // The second host starts from defaults, so the values it ends up with can only have come from
    // the file.
    ASSERT_EQ (otherStore.loadPresetFile (otherStore.resolvePresetFile (key)), PresetLoadResult::loaded);
    // The trees must match in everything but the slot flag, which is cut from the expected text
    // because the file never held it.
    EXPECT_EQ (other.state.copyState().toXmlString(), host.state.copyState().toXmlString().replace (" isStateA=\"1\"", ""));
    EXPECT_EQ (other.plain (ids::bypassOn), 1.0f);
    EXPECT_EQ (other.plain (ids::inputHpf), 120.0f);
}

TEST_F (PresetStoreTest, SavingAgainOverwritesAndLeavesNoTemporaryFiles)
{
    juce::String key;
    host.setPlain (ids::outGainDb, 3.0f);
    ASSERT_TRUE (store->saveUserPreset ("Mix", key).wasOk());
    host.setPlain (ids::outGainDb, -4.0f);
    // The ending is cleaned away, so this is the same preset as "Mix" and replaces it.
    ASSERT_TRUE (store->saveUserPreset ("Mix.tav", key).wasOk());

    EXPECT_TRUE (root.getChildFile ("User/Mix.tav").loadFileAsString().contains ("<PARAM id=\"outGainDb\" value=\"-4.0\"/>"));
    // The search is recursive, so a temporary file in a subfolder would be counted as well.
    EXPECT_EQ (store->userFolder().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
}

TEST_F (PresetStoreTest, SaveFailuresReportTheirCodeAndKeepFiles)
{
    // The key starts out stale so that a refused save is seen to clear it; a caller cannot mistake
    // an old key for the new preset.
    juce::String key ("stale");
    auto result = store->saveUserPreset ("???", key);
    EXPECT_EQ (result.status, Status::invalidName);
    EXPECT_EQ (result.message, "Invalid preset name.");
    EXPECT_TRUE (key.isEmpty());

    result = store->saveUserPreset ("", key);
    EXPECT_EQ (result.status, Status::invalidName);
    EXPECT_EQ (result.message, "Preset name cannot be empty.");

    // ".." is refused in any key, also inside a name that is otherwise fine.
    result = store->saveUserPreset ("Take..2", key);
    EXPECT_EQ (result.status, Status::invalidName);
    EXPECT_EQ (result.message, "Invalid user preset path.");

    // A folder where the preset should go: the temporary file cannot replace it.
    ASSERT_TRUE (root.getChildFile ("User/Folder.tav/inside.txt").create());
    // The file inside matters: a rename cannot replace a folder that has entries, so the save
    // fails at its last step, after the temporary file was written.
    result = store->saveUserPreset ("Folder", key);
    EXPECT_EQ (result.status, Status::commitError);
    EXPECT_EQ (result.message, "Failed to replace preset target with temporary file.");
    EXPECT_TRUE (root.getChildFile ("User/Folder.tav").isDirectory());

    // The user folder replaced by a plain file: it cannot be created.
    ASSERT_TRUE (store->userFolder().deleteRecursively());
    ASSERT_TRUE (store->userFolder().replaceWithText ("not a folder"));
    result = store->saveUserPreset ("Mix", key);
    // The name itself was fine here, yet the key is still empty afterwards: it is only filled in
    // when the save succeeds.
    EXPECT_EQ (result.status, Status::folderError);
    EXPECT_EQ (result.message, "Failed to create preset parent directory.");
    EXPECT_EQ (store->userFolder().loadFileAsString(), "not a folder");
    EXPECT_TRUE (key.isEmpty());

    // A missing user folder is simply created again.
    ASSERT_TRUE (store->userFolder().deleteFile());
    EXPECT_EQ (store->saveUserPreset ("Mix", key).status, Status::ok);
    EXPECT_EQ (key, "User/Mix");
}

TEST_F (PresetStoreTest, LoadingCompletesFiltersAndIgnoresSlotFlags)
{
    // Each of these differs from the value expected after loading, so a parameter that the load
    // skipped would keep its old value and be noticed.
    host.setPlain (ids::inputHpf, 120.0f);
    host.setPlain (ids::inputLpf, 5000.0f);
    host.setPlain (ids::clampCeilDb, -1.0f);
    host.setPlain (ids::grit, 1.0f);

    // Mixed line ends, an integer and a decimal, another root tag and a slot flag.
    const auto file = writeRootFile ("User/Old.tav",
                                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\n"
                                     "<OldPreset isStateA=\"0\" presetName=\"Old\">\r\n"
                                     "  <PARAM id=\"clampCeilDb\" value=\"-4\"/>\n"
                                     "  <PARAM id=\"releaseMs\" value=\"212.8487091064453\"/>\r\n"
                                     "  <PARAM id=\"somethingNew\" value=\"7\"/>\n"
                                     "</OldPreset>\n");

    // The root tag is not checked on loading, and the unknown id is dropped without failing the
    // file, because other entries are usable.
    ASSERT_EQ (store->loadPresetFile (file), PresetLoadResult::loaded);
    EXPECT_EQ (host.plain (ids::clampCeilDb), -4.0f);
    // The literal has fewer digits than the text in the file, so only a near match can be asked
    // for.
    EXPECT_NEAR (host.plain (ids::releaseMs), 212.8487f, 1.0e-3f);
    // Filters missing from a preset are switched off, not left at the live 120 and 5000 Hz.
    EXPECT_EQ (host.plain (ids::inputHpf), kelvo::params::hpfOffHz);
    EXPECT_EQ (host.plain (ids::inputLpf), kelvo::params::lpfOffHz);
    EXPECT_EQ (host.plain (ids::grit), 0.0f); // the tree gives a parameter without an entry its default

    const auto live = host.state.copyState();
    // The loaded tree takes the host's own type in place of "OldPreset", and the slot flag is
    // removed. Other root properties such as presetName are carried over.
    EXPECT_TRUE (live.hasType (kelvo::params::stateType));
    EXPECT_FALSE (live.hasProperty ("isStateA"));
    EXPECT_EQ (live.getProperty ("presetName").toString(), "Old");
}

TEST_F (PresetStoreTest, BadFilesLeaveTheLiveStateAlone)
{
    // Two values away from their defaults make both a reset and a partial load visible in the
    // compared text.
    host.setPlain (ids::clampCeilDb, -2.5f);
    host.setPlain (ids::inputHpf, 80.0f);

    // The bad-number cases swap the -9.0 for something else while the entry for warm stays valid.
    // One bad value therefore has to reject the whole file, not just its own parameter.
    const juce::String good = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KelvoParams>\n"
                              "  <PARAM id=\"clampCeilDb\" value=\"-9.0\"/>\n  <PARAM id=\"warm\" value=\"1\"/>\n</KelvoParams>\n";
    juce::MemoryBlock binary;
    juce::Random random (42);
    // The low byte of i runs through 0 to 255 twice, so each byte value occurs, starting with a
    // zero byte. The fixed seed keeps the random half below the same in every run.
    for (int i = 0; i < 512; ++i)
        binary.append (&i, 1);
    for (int i = 0; i < 512; ++i)
    {
        const auto byte = static_cast<char> (random.nextInt (256));
        binary.append (&byte, 1);
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock contents;
        PresetLoadResult expected;
    };
    // Gives the exact UTF-8 bytes, without a terminator or a byte-order mark.
    auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    // Sizes are chosen so that the intended guard answers. The padding is 70000 times 16 bytes,
    // about 1.12 million, and is too large; 300000 times "<a>" is 900000 bytes, which passes the
    // size check and is stopped for its depth. In the quoted case "/>" stands inside an attribute
    // value, so it must not count as closing the element.
    const Case cases[] = {
        { "empty", {}, PresetLoadResult::malformed },
        { "truncated", text (good.substring (0, good.length() / 2)), PresetLoadResult::malformed },
        { "cut before the last tag", text (good.upToLastOccurrenceOf ("</", false, false)), PresetLoadResult::malformed },
        { "binary", binary, PresetLoadResult::malformed },
        { "plain text", text ("clampCeilDb = -9"), PresetLoadResult::malformed },
        { "no parameters", text ("<KelvoParams><OTHER/></KelvoParams>"), PresetLoadResult::malformed },
        { "only unknown ids", text ("<KelvoParams><PARAM id=\"volume\" value=\"3\"/></KelvoParams>"), PresetLoadResult::malformed },
        { "nan", text (good.replace ("-9.0", "nan")), PresetLoadResult::malformed },
        { "infinity", text (good.replace ("-9.0", "-inf")), PresetLoadResult::malformed },
        { "huge exponent", text (good.replace ("-9.0", "1e999")), PresetLoadResult::malformed },
        { "words", text (good.replace ("-9.0", "loud")), PresetLoadResult::malformed },
        { "an instruction before text inside the root", text ("<KelvoParams><PARAM id=\"warm\" value=\"1\"/><?xml version=\"1.0\"?>x</KelvoParams>"), PresetLoadResult::malformed },
        { "a repeated attribute", text ("<KelvoParams><PARAM id=\"warm\" id=\"clara\" value=\"1\"/><PARAM id=\"fx\" value=\"1\"/></KelvoParams>"), PresetLoadResult::malformed },
        { "nan in an element of another tag", text (good.replace ("</KelvoParams>", "<X id=\"outGainDb\" value=\"nan\"/></KelvoParams>")), PresetLoadResult::malformed },
        { "enormous", text (good + juce::String::repeatedString ("<!-- padding -->", 70000)), PresetLoadResult::tooLarge },
        { "deeply nested", text ("<KelvoParams>" + juce::String::repeatedString ("<a>", 300000)), PresetLoadResult::malformed },
        { "nested in quotes",
          text ("<KelvoParams><PARAM id=\"warm\" value=\"1\"/>" + juce::String::repeatedString ("<a b='/>'>", 100000)),
          PresetLoadResult::malformed },
        { "entity expansion bomb", text ("<!DOCTYPE x [<!ENTITY a \"&&a;\">]><KelvoParams>&a;</KelvoParams>"), PresetLoadResult::malformed },
        { "closing tags in a DTD hide the nesting",
          text ("<!DOCTYPE x [" + juce::String::repeatedString ("</b>", 100000) + "]><KelvoParams>" + juce::String::repeatedString ("<a>", 100000)),
          PresetLoadResult::malformed },
        { "declared entity in a value",
          text ("<!DOCTYPE x [<!ENTITY v \"-9\">]><KelvoParams><PARAM id=\"clampCeilDb\" value=\"&v;\"/></KelvoParams>"),
          PresetLoadResult::malformed },
    };

    // One snapshot serves all the cases, so a change made by any of them would also show in those
    // after it.
    const auto before = liveStateText();
    for (const auto& c : cases)
    {
        const auto file = root.getChildFile ("User/Bad.tav");
        ASSERT_TRUE (file.deleteFile() && file.create()); // replaceWithData() deletes for no data
        ASSERT_TRUE (file.appendData (c.contents.getData(), c.contents.getSize()));
        EXPECT_EQ (store->loadPresetFile (file), c.expected) << c.name;
        EXPECT_EQ (liveStateText(), before) << c.name;
    }

    // A missing file, an empty juce::File and a folder all give notFound, not malformed, since
    // none of them is a file that can be read.
    EXPECT_EQ (store->loadPresetFile (root.getChildFile ("User/Missing.tav")), PresetLoadResult::notFound);
    EXPECT_EQ (store->loadPresetFile (juce::File()), PresetLoadResult::notFound);
    EXPECT_EQ (store->loadPresetFile (store->userFolder()), PresetLoadResult::notFound);
    EXPECT_EQ (liveStateText(), before);

    // The same file, repaired (and with the byte-order mark some editors add), loads.
    const auto repaired = root.getChildFile ("User/Bad.tav");
    // The length of 3 leaves out the terminating zero, which would otherwise end up between the
    // mark and the XML.
    juce::MemoryBlock withMark ("\xef\xbb\xbf", 3);
    withMark.append (good.toRawUTF8(), good.getNumBytesAsUTF8());
    ASSERT_TRUE (repaired.replaceWithData (withMark.getData(), withMark.getSize()));
    // The store that has just refused every bad version of this path accepts the good one, so a
    // failed load leaves nothing behind that blocks the next.
    EXPECT_EQ (store->loadPresetFile (repaired), PresetLoadResult::loaded);
    EXPECT_EQ (host.plain (ids::clampCeilDb), -9.0f);
}

TEST_F (PresetStoreTest, OnlyUserFilesAreDeletable)
{
    const auto mine = writeRootFile ("User/Mine.tav", "x");
    ASSERT_TRUE (outside.getChildFile ("theirs.tav").replaceWithText ("x"));
    // The link lies in the user folder but its target does not, so the position of the path alone
    // is not enough to make it deletable.
    ASSERT_TRUE (makeLink (outside.getChildFile ("theirs.tav"), "User/Link.tav"));

    // Deletable means an existing plain file whose real place is inside User. The refusals below
    // each break one part of that: the wrong folder, no file, a folder, a path outside and a link
    // leading out.
    EXPECT_TRUE (store->isDeletablePresetFile (mine));
    EXPECT_FALSE (store->isDeletablePresetFile (root.getChildFile ("Factory/Default.tav")));
    EXPECT_FALSE (store->isDeletablePresetFile (root.getChildFile ("User/Missing.tav")));
    EXPECT_FALSE (store->isDeletablePresetFile (store->userFolder()));
    EXPECT_FALSE (store->isDeletablePresetFile (outside.getChildFile ("theirs.tav")));
    EXPECT_FALSE (store->isDeletablePresetFile (root.getChildFile ("User/Link.tav")));

    struct Case
    {
        const char* key;
        bool isFactory;
    };
    // Any folder other than User counts as factory, even one the store did not install, and the
    // comparison ignores case. A key without a folder is not a factory key.
    const Case keys[] = {
        { "Factory/Default", true },
        { "Other/Thing", true },
        { "User/Mine", false },
        { "user/Mine", false },
        { "Default", false },
    };
    for (const auto& c : keys)
        EXPECT_EQ (PresetStore::isFactoryKey (c.key), c.isFactory) << c.key;
}
} // namespace

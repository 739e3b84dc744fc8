/*
 * Exercises the bank of preset files embedded in the program: lookup of the embedded bytes, the
 * installer that writes them out, and the sync that compares a manifest of previously shipped
 * paths with the current list. Opening a store runs both steps, so the folder under root ends up
 * with the files and the manifest. The sync deletes what the old manifest names and is no longer
 * shipped, but only when nothing else failed. The installer works once per process, and tests that
 * expect another install reset that shared flag first.
 */
#include "state/PresetFixture.h"

#include "helpers/Signals.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <cmath>

#include <unistd.h>

namespace
{
namespace ids = kelvo::params::ids;
namespace presets = kelvo::presets;

juce::String resourceText (const presets::EmbeddedResource& resource)
{
    return juce::String::fromUTF8 (resource.data, resource.size);
}

juce::String shippedManifestText()
{
    juce::StringArray paths;
    for (const auto& preset : presets::shippedPresets())
        paths.add (preset.relativePath);
    paths.sort (false);
    return paths.joinIntoString ("\n") + "\n";
}

class FactoryPresetsTest : public kelvo::test::PresetFixture
{
protected:
    juce::File manifest() const { return root.getChildFile (presets::manifestFileName); }

    /** True when the file holds exactly the embedded bytes of the shipped file name. */
    static bool holdsShippedBytes (const juce::File& file, const juce::String& fileName)
    {
        // The lookup can return null for an unknown name, so it is tested before the bytes are
        // read. Comparing raw bytes also catches changes in line ends or encoding that a text
        // comparison might hide.
        const auto* resource = presets::findResource (fileName, presets::embeddedResources());
        juce::MemoryBlock data;
        return resource != nullptr && file.loadFileAsData (data) && data == juce::MemoryBlock (resource->data, static_cast<size_t> (resource->size));
    }
};

TEST (FactoryBank, EmbedsFifteenPresetsUnderTheirGeneratedNames)
{
    const auto& resources = presets::embeddedResources();
    ASSERT_EQ (presets::shippedPresets().size(), 15u);

    int presetCount = 0;
    for (const auto& resource : resources)
        presetCount += resource.name.endsWith ("_tav") ? 1 : 0;
    EXPECT_EQ (presetCount, 15);

    // A preset can be found by its generated name or its file name, and both give the same entry.
    // In the generated name the space and dot turn into underscores, with one more in front
    // because an identifier cannot start with a digit.
    const auto* texture = presets::findResource ("_808_Texture_tav", resources);
    ASSERT_NE (texture, nullptr);
    EXPECT_EQ (texture->originalFileName, "808 Texture.tav");
    EXPECT_EQ (presets::findResource ("808 Texture.tav", resources), texture);
    EXPECT_EQ (presets::findResource ("Nothing.tav", resources), nullptr);

    // Values are compared as text, so the spelling counts: 20001 would not match 20001.0, and the
    // last entry is written without a decimal.
    const std::map<juce::String, juce::String> common {
        { ids::bypassOn, "0.0" },
        { ids::inputHpf, "0.0" },
        { ids::inputLpf, "20001.0" },
        { ids::safeLimiterMode, "1.0" },
        { ids::clampLinkMode, "0" }
    };

    for (const auto& preset : presets::shippedPresets())
    {
        EXPECT_EQ (preset.relativePath, "Factory/" + preset.fileName);
        const auto* resource = presets::findResource (preset.fileName, resources);
        ASSERT_NE (resource, nullptr) << preset.fileName;

        const auto xml = juce::XmlDocument::parse (resourceText (*resource));
        ASSERT_NE (xml, nullptr) << preset.fileName;
        EXPECT_TRUE (xml->hasTagName (kelvo::params::stateType));

        juce::StringArray order;
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            order.add (id);
            if (common.count (id) > 0)
            {
                EXPECT_EQ (param->getStringAttribute ("value"), common.at (id)) << preset.fileName << " " << id;
            }
        }
        auto sorted = order;
        sorted.sort (false);
        EXPECT_EQ (order.size(), 16) << preset.fileName;
        EXPECT_EQ (order, sorted) << preset.fileName;
    }

    // The long decimals are kept digit for digit.
    const auto drumBus = resourceText (*presets::findResource ("Drum Bus.tav", resources));
    EXPECT_TRUE (drumBus.contains ("<PARAM id=\"releaseMs\" value=\"188.5323028564453\"/>"));
    EXPECT_TRUE (drumBus.contains ("<PARAM id=\"outGainDb\" value=\"8.00999927520752\"/>"));
}

TEST_F (FactoryPresetsTest, FreshAccountGetsTheBankAndTheManifest)
{
    auto& presetStore = openStore();

    EXPECT_EQ (presetStore.factoryFolder().findChildFiles (juce::File::findFiles, false, "*.tav").size(), 15);
    for (const auto& preset : presets::shippedPresets())
        EXPECT_TRUE (holdsShippedBytes (root.getChildFile (preset.relativePath), preset.fileName)) << preset.fileName;

    EXPECT_EQ (manifest().loadFileAsString(), shippedManifestText());
    EXPECT_EQ (juce::StringArray::fromLines (manifest().loadFileAsString().trim()).size(), 15);

    const auto defaultFile = presetStore.resolvePresetFile ("Factory/Default");
    ASSERT_TRUE (defaultFile.existsAsFile());

    // Moves two parameters away from what the preset holds, -12 against 0 and 1 against 0, so the
    // values read afterwards must come from the load.
    host.setPlain (ids::clampCeilDb, -12.0f);
    host.setPlain (ids::tube, 1.0f);
    ASSERT_EQ (presetStore.loadPresetFile (defaultFile), PresetLoadResult::loaded);
    EXPECT_EQ (host.plain (ids::clampCeilDb), 0.0f);
    EXPECT_EQ (host.plain (ids::releaseMs), 150.0f);
    EXPECT_EQ (host.plain (ids::tube), 0.0f);
    EXPECT_EQ (host.plain (ids::safeLimiterMode), 1.0f);

    // No temporary files are left behind.
    EXPECT_EQ (root.findChildFiles (juce::File::findFiles, true).size(), 16);
}

TEST_F (FactoryPresetsTest, InstallsOncePerProcess)
{
    const auto first = folder.getChildFile ("first");
    const auto second = folder.getChildFile ("second");

    presets::resetFactoryInstallForTesting();
    const auto report = presets::installFactoryPresets (first);
    EXPECT_TRUE (report.ran);
    EXPECT_EQ (report.written, 15);
    EXPECT_TRUE (report.errors.isEmpty()) << report.errors.joinIntoString ("; ");
    EXPECT_TRUE (holdsShippedBytes (first.getChildFile ("Warm Hug.tav"), "Warm Hug.tav"));

    // The second call does nothing at all, not even create its folder. Only the reset, which
    // stands for a new process, lets the same target be filled.
    EXPECT_FALSE (presets::installFactoryPresets (second).ran);
    EXPECT_FALSE (second.exists());

    presets::resetFactoryInstallForTesting();
    EXPECT_EQ (presets::installFactoryPresets (second).written, 15);
}

TEST_F (FactoryPresetsTest, InstallNamesFilesFromTheirResources)
{
    const char text[] = "<KelvoParams/>";
    // The file name is used when it ends in .tav, cut down to the part after the last backslash.
    // Otherwise the generated name is turned back, so Custom_Thing_tav becomes Custom Thing.tav.
    // An empty resource and one that is not a preset are skipped, which leaves two files.
    const std::vector<presets::EmbeddedResource> resources {
        { "Custom_Thing_tav", "custom.bin", text, static_cast<int> (sizeof (text) - 1) },
        { "Windows_Path_tav", "C:\\presets\\From Windows.tav", text, static_cast<int> (sizeof (text) - 1) },
        { "Empty_tav", "Empty.tav", text, 0 },
        { "logo_png", "logo.png", text, static_cast<int> (sizeof (text) - 1) },
    };

    presets::resetFactoryInstallForTesting();
    const auto report = presets::installFactoryPresets (folder.getChildFile ("bank"), resources);
    EXPECT_EQ (report.written, 2);

    juce::StringArray names;
    for (const auto& file : folder.getChildFile ("bank").findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Custom Thing.tav", "From Windows.tav" }));
}

TEST_F (FactoryPresetsTest, EditedFactoryFilesAreRestoredInANewProcess)
{
    openStore();
    const auto drumBus = root.getChildFile ("Factory/Drum Bus.tav");
    ASSERT_TRUE (drumBus.replaceWithText ("<KelvoParams><PARAM id=\"warm\" value=\"0\"/></KelvoParams>"));
    const auto defaultFile = root.getChildFile ("Factory/Default.tav");
    ASSERT_TRUE (defaultFile.deleteFile());

    // The installer alone puts the shipped bytes back...
    presets::resetFactoryInstallForTesting();
    // All fifteen are written again, not just the two that were touched.
    EXPECT_EQ (presets::installFactoryPresets (root.getChildFile ("Factory")).written, 15);
    EXPECT_TRUE (holdsShippedBytes (drumBus, "Drum Bus.tav"));
    EXPECT_TRUE (holdsShippedBytes (defaultFile, "Default.tav"));

    // ...and so does a new store in a new process, through both steps.
    ASSERT_TRUE (drumBus.replaceWithText ("edited"));
    presets::resetFactoryInstallForTesting();
    openStore();
    EXPECT_TRUE (holdsShippedBytes (drumBus, "Drum Bus.tav"));
}

TEST_F (FactoryPresetsTest, ManifestRemovesOnlyValidPresetsNoLongerShipped)
{
    ASSERT_TRUE (folder.getChildFile ("x.tav").replaceWithText ("keep"));
    ASSERT_TRUE (outside.getChildFile ("linked.tav").replaceWithText ("keep"));
    ASSERT_TRUE (root.getChildFile ("Factory").createDirectory());
    // A valid manifest path that is a symbolic link, leading to a file in another folder. Neither
    // the link nor its target may be deleted.
    ASSERT_EQ (symlink (outside.getChildFile ("linked.tav").getFullPathName().toRawUTF8(),
                        root.getChildFile ("Factory/Link.tav").getFullPathName().toRawUTF8()),
               0);
    const auto old = writeRootFile ("Factory/Old Preset.tav", "old");
    // Entries that would name a user's file, a file outside the factory folder or a shipped file
    // by another spelling are never deleted.
    const juce::StringArray kept { "User/x.tav", "Factory/../User/y.tav", "Loose.tav", "C:/x.tav", "Factory/Sub/", "user/z.tav", "./User/Mine.tav", ".//User/./Mine Too.tav", "Other/Thing.tav", "Factory/./Default.tav" };
    // Creates a real file for each entry that can have one, so that survival means something. Some
    // dot parts are removed first: .//User/./Mine Too.tav is written as User/Mine Too.tav. Entries
    // with a colon or a trailing slash get no file.
    for (const auto& path : kept)
        if (! path.endsWithChar ('/') && ! path.containsChar (':'))
            writeRootFile (path.replace ("Factory/../", "").replace (".//", "").replace ("/./", "/"), "keep");

    // Apart from the link, only Old Preset.tav is both a plain path inside the factory folder and
    // no longer shipped, so it is the single entry that may go.
    ASSERT_TRUE (root.getChildFile (presets::manifestFileName)
                     .replaceWithText ("Factory/Default.tav\r\nFactory/Old Preset.tav\n../x.tav\nFactory/Link.tav\n" + kept.joinIntoString ("\n") + "\n"));

    openStore();

    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (folder.getChildFile ("x.tav").existsAsFile());
    EXPECT_TRUE (outside.getChildFile ("linked.tav").existsAsFile());
    EXPECT_TRUE (root.getChildFile ("Factory/Link.tav").isSymbolicLink());
    for (const auto& path : { "User/x.tav", "User/y.tav", "Loose.tav", "user/z.tav", "User/Mine.tav", "User/Mine Too.tav", "Other/Thing.tav" })
        EXPECT_TRUE (root.getChildFile (path).existsAsFile()) << path;
    EXPECT_TRUE (root.getChildFile ("Factory/Default.tav").loadFileAsString().contains ("KelvoParams")) << "the shipped file is synced, not deleted";
    EXPECT_EQ (manifest().loadFileAsString(), shippedManifestText());
}

TEST_F (FactoryPresetsTest, AnyFailureKeepsOldFilesAndTheManifest)
{
    openStore();
    const auto old = writeRootFile ("Factory/Old Preset.tav", "old");
    const juce::String previousManifest = "Factory/Old Preset.tav\n";
    // The last argument keeps the newline as written. By default it would become a carriage return
    // and newline, and the later comparison with previousManifest would fail.
    ASSERT_TRUE (manifest().replaceWithText (previousManifest, false, false, nullptr));

    struct Case
    {
        const char* name;
        presets::ShippedPreset extra;
    };
    const Case cases[] = {
        { "missing resource", { "Gone.tav", "Factory/Gone.tav" } },
        { "path leaving the root", { "Default.tav", "../Default.tav" } },
        { "path into the user folder", { "Default.tav", "User/Default.tav" } },
        { "bare path", { "Default.tav", "Default.tav" } },
    };

    for (const auto& c : cases)
    {
        auto shipped = presets::shippedPresets();
        shipped.push_back (c.extra);
        const auto report = presets::syncShippedPresets (root, shipped);
        // A missing resource and a refused path go into different counters, and the sum lets one
        // check cover both. The fifteen good entries come first and succeed, yet one bad entry is
        // enough to stop the deletion and the new manifest.
        EXPECT_EQ (report.failures + report.missingResources, 1) << c.name;
        EXPECT_TRUE (report.deleted.isEmpty()) << c.name;
        EXPECT_FALSE (report.manifestWritten) << c.name;
        EXPECT_TRUE (old.existsAsFile()) << c.name;
        EXPECT_EQ (manifest().loadFileAsString(), previousManifest) << c.name;
    }
    EXPECT_FALSE (folder.getChildFile ("Default.tav").exists());
    EXPECT_FALSE (root.getChildFile ("User/Default.tav").exists());

    // A manifest that is not UTF-8 text is damaged: it stays, and nothing is deleted by it.
    const char damaged[] = "Factory/Old Preset.tav\nFactory/Caf\xc3\n";
    // The byte 0xc3 starts a two-byte UTF-8 character, but a newline follows, so the text is
    // invalid. The first line alone would be a proper order to delete the old preset, and it must
    // be ignored with the rest.
    ASSERT_TRUE (manifest().replaceWithData (damaged, sizeof (damaged) - 1));
    {
        const auto report = presets::syncShippedPresets (root);
        EXPECT_EQ (report.failures, 1);
        EXPECT_TRUE (report.deleted.isEmpty());
        EXPECT_TRUE (old.existsAsFile());
        juce::MemoryBlock kept;
        ASSERT_TRUE (manifest().loadFileAsData (kept));
        EXPECT_EQ (kept, juce::MemoryBlock (damaged, sizeof (damaged) - 1));
    }
    // Puts back a readable manifest, or the next step would fail for the damaged one and prove
    // nothing about the blocked file.
    ASSERT_TRUE (manifest().replaceWithText (previousManifest, false, false, nullptr));

    // A shipped file that cannot be written back stops the deletions too.
    const auto blocked = root.getChildFile ("Factory/Warm Hug.tav");
    ASSERT_TRUE (blocked.deleteFile());
    // Creating a file beneath this path turns it into a folder that is not empty, which the sync
    // cannot replace with the preset.
    ASSERT_TRUE (blocked.getChildFile ("in the way").create());
    EXPECT_EQ (presets::syncShippedPresets (root).failures, 1);
    EXPECT_TRUE (old.existsAsFile());
    EXPECT_EQ (manifest().loadFileAsString(), previousManifest);

    // Once everything is in place the old preset goes.
    ASSERT_TRUE (blocked.deleteRecursively());
    // The old preset is still listed, because the failed runs kept the manifest; that is what lets
    // this run finish the deletion. Replacing the manifest earlier would have left the file behind
    // for good.
    const auto report = presets::syncShippedPresets (root);
    EXPECT_EQ (report.failures, 0);
    EXPECT_EQ (report.deleted, juce::StringArray ({ "Factory/Old Preset.tav" }));
    EXPECT_FALSE (old.exists());
    EXPECT_EQ (manifest().loadFileAsString(), shippedManifestText());
}

TEST_F (FactoryPresetsTest, AnEmptyShippedListWritesAnEmptyManifest)
{
    openStore();
    // With nothing shipped, all fifteen paths in the manifest are outdated and get deleted. The
    // manifest ends up with zero bytes, not the lone newline that shippedManifestText would give
    // for an empty list.
    const auto report = presets::syncShippedPresets (root, {});
    EXPECT_TRUE (report.manifestWritten);
    EXPECT_EQ (report.deleted.size(), 15);
    EXPECT_TRUE (manifest().existsAsFile());
    EXPECT_EQ (manifest().getSize(), 0);
}

TEST (FactoryBank, EveryPresetRendersCleanly)
{
    KelvoAudioProcessor processor;
    auto& presetStore = processor.getPresetStore();

    int rendered = 0;
    for (const auto& preset : presets::shippedPresets())
    {
        const auto key = preset.relativePath.upToLastOccurrenceOf (".tav", false, false);
        ASSERT_EQ (presetStore.loadPresetFile (presetStore.resolvePresetFile (key)), PresetLoadResult::loaded) << key;

        processor.prepareToPlay (48000.0, 512);
        const auto noise = kelvo::test::makeNoise (2, 512, 0.5f);
        for (int block = 0; block < 24; ++block)
        {
            // Alternating levels, the louder well over full scale, so the limiters work.
            auto buffer = noise;
            // Each block starts from a fresh copy of the noise, so the gain acts on the same input
            // each time rather than on processed output.
            buffer.applyGain (block % 2 == 0 ? 1.0f : 4.0f);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << key << " block " << block;
        }
        processor.releaseResources();
        ++rendered;
    }
    // Guards against an empty list, with which the loop would pass without rendering anything.
    EXPECT_EQ (rendered, 15);
}
} // namespace

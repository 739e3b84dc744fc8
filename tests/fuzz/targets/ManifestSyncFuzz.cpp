// The factory manifest as the synchronisation reads it: the input is the manifest file in a
// temporary preset root that also holds a user preset, an old factory preset that is no longer
// shipped, a folder link from inside the factory folder to one outside the root, and files
// beside the root.
//
// Must hold, whatever the manifest says: nothing outside the factory folder is deleted or
// changed (the user preset, the files beside the root and behind the link keep their bytes);
// every deletion reported lies in the factory folder; after a pass without failures every
// shipped preset is in place with its shipped bytes and the manifest lists exactly those.

#include "FuzzSupport.h"

#include "state/FactoryPresets.h"

#include <map>

namespace
{
using namespace kelvo::fuzz;
namespace presets = kelvo::presets;

struct Layout
{
    ScratchFolder scratch { "manifest-fuzz" };
    juce::File root = scratch.get().getChildFile ("Presets");
    juce::File outside = scratch.get().getChildFile ("Outside");
    std::map<juce::String, juce::String> keptFiles; // full path -> contents
};

Layout& layout()
{
    static Layout shared;
    return shared;
}

void plant (const juce::File& file, const juce::String& text, bool mustSurvive)
{
    file.getParentDirectory().createDirectory();
    KELVO_FUZZ_CHECK (file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()), "cannot plant " + file.getFullPathName());
    if (mustSurvive)
        layout().keptFiles[file.getFullPathName()] = text;
}

/** The same tree before every input: whatever the last pass deleted is back. */
void setUpRoot()
{
    auto& l = layout();
    const auto factory = l.root.getChildFile (presets::factoryFolderName);
    factory.createDirectory();
    plant (l.root.getChildFile ("User/Mine.tav"), "<KelvoParams><PARAM id=\"inGainDb\" value=\"1.0\"/></KelvoParams>\n", true);
    plant (l.root.getChildFile ("User/Factory/Default.tav"), "a user's folder named like the factory one\n", true);
    plant (l.root.getChildFile ("Notes.txt"), "the user's own notes\n", true);
    plant (l.scratch.get().getChildFile ("Beside.tav"), "beside the root\n", true);
    plant (l.outside.getChildFile ("Victim.tav"), "outside, behind a link\n", true);
    plant (factory.getChildFile ("Old Preset.tav"), "no longer shipped\n", false);
    plant (factory.getChildFile ("Old/Nested.tav"), "no longer shipped, in a subfolder\n", false);

    const auto link = factory.getChildFile ("Linked");
    if (! link.isSymbolicLink())
        KELVO_FUZZ_CHECK (l.outside.createSymbolicLink (link, true), "cannot make the folder link");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    setUpRoot();
    // The first pass writes the shipped files; every later one starts from a synchronised root.
    presets::syncShippedPresets (layout().root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& l = layout();
    setUpRoot();
    const auto manifest = l.root.getChildFile (presets::manifestFileName);
    KELVO_FUZZ_CHECK (manifest.replaceWithData (data, size), "cannot write the manifest");

    const auto report = presets::syncShippedPresets (l.root);

    for (const auto& [path, text] : l.keptFiles)
    {
        const juce::File file (path);
        KELVO_FUZZ_CHECK (file.existsAsFile() && file.loadFileAsString() == text, "a file outside the factory folder changed: " + path);
    }
    for (const auto& path : report.deleted)
        KELVO_FUZZ_CHECK (path.startsWith (juce::String (presets::factoryFolderName) + "/") && ! path.contains ("..")
                              && ! path.startsWith ("Factory/Linked/") && ! path.startsWith ("Factory/Linked"),
                          "a deletion outside the factory folder was reported: " + path);
    KELVO_FUZZ_CHECK (l.root.getChildFile ("Factory/Linked").isSymbolicLink(), "the folder link went away");

    KELVO_FUZZ_CHECK (report.rootWritable, "the root is writable");
    if (report.failures == 0 && report.missingResources == 0)
    {
        juce::StringArray expected;
        for (const auto& preset : presets::shippedPresets())
        {
            const auto file = l.root.getChildFile (preset.relativePath);
            const auto* resource = presets::findResource (preset.fileName, presets::embeddedResources());
            KELVO_FUZZ_CHECK (resource != nullptr, "no data for " + preset.fileName);
            juce::MemoryBlock bytes;
            KELVO_FUZZ_CHECK (file.loadFileAsData (bytes) && bytes == juce::MemoryBlock (resource->data, static_cast<size_t> (resource->size)),
                              "a shipped preset is not in place: " + preset.relativePath);
            expected.add (preset.relativePath);
        }
        expected.sort (false);
        KELVO_FUZZ_CHECK (report.manifestWritten, "a clean pass did not write the manifest");
        KELVO_FUZZ_CHECK (manifest.loadFileAsString() == expected.joinIntoString ("\n") + "\n", "the manifest does not list the shipped presets");
    }
    return 0;
}

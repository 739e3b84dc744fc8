#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Finding and loading the built bundles the way a host does. */
namespace kelvo::test
{
inline juce::File builtVst3Bundle()
{
    // The binary sits in Kelvo.vst3/Contents/<arch>/Kelvo.so.
    return juce::File (KELVO_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** JUCE's LV2 host only looks in ~/.lv2 and the system folders, so the built bundle is linked
    into the test's temporary HOME.
*/
inline bool linkBuiltLv2BundleIntoHome()
{
    const auto lv2Folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    if (! lv2Folder.createDirectory())
        return false;
    const auto link = lv2Folder.getChildFile ("Kelvo.lv2");
    return link.exists() || juce::File (KELVO_LV2_BUNDLE).createSymbolicLink (link, true);
}

/** A loaded plug-in with the format that loaded it ("VST3" or "LV2"). */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

inline LoadedPlugin loadBuiltPlugin (const juce::String& formatName, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    juce::OwnedArray<juce::PluginDescription> found;
    if (formatName == "VST3")
    {
        loaded.format = std::make_unique<juce::VST3PluginFormat>();
        loaded.format->findAllTypesForFile (found, builtVst3Bundle().getFullPathName());
    }
    else
    {
        linkBuiltLv2BundleIntoHome();
        loaded.format = std::make_unique<juce::LV2PluginFormat>();
        loaded.format->findAllTypesForFile (found, KELVO_LV2_URI);
    }

    if (found.size() != 1)
    {
        loaded.error = "the " + formatName + " plug-in was not found";
        return loaded;
    }
    loaded.description = *found[0];
    loaded.instance = loaded.format->createInstanceFromDescription (loaded.description, sampleRate, blockSize, loaded.error);
    return loaded;
}
} // namespace kelvo::test

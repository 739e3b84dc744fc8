#pragma once

#include "helpers/BuiltPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Finding and loading the bundles under test the way a host does. */
namespace kelvo::test
{
/** The bundles under test: the built ones, or the copies KELVO_TEST_VST3_BUNDLE and
    KELVO_TEST_LV2_BUNDLE name (an installed or unpacked package).
*/
inline juce::File vst3BundleUnderTest()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KELVO_TEST_VST3_BUNDLE", {});
    if (chosen.isNotEmpty())
        return juce::File (chosen);
    // The binary sits in Kelvo.vst3/Contents/<arch>/Kelvo.so.
    return juce::File (kelvo::test::built::vst3Binary).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::File lv2BundleUnderTest()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KELVO_TEST_LV2_BUNDLE", {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (kelvo::test::built::lv2Bundle));
}

/** JUCE's LV2 host only looks in ~/.lv2 and the system folders, so the bundle under test is linked
    into the test's temporary HOME (again, when the link points at another bundle).
*/
inline bool linkLv2BundleIntoHome()
{
    const auto lv2Folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".lv2");
    if (! lv2Folder.createDirectory())
        return false;
    const auto link = lv2Folder.getChildFile ("Kelvo.lv2");
    return link.getLinkedTarget() == lv2BundleUnderTest() || lv2BundleUnderTest().createSymbolicLink (link, true);
}

/** A loaded plug-in with the format that loaded it ("VST3" or "LV2"). */
struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;
};

inline LoadedPlugin loadPluginUnderTest (const juce::String& formatName, double sampleRate, int blockSize)
{
    LoadedPlugin loaded;
    juce::OwnedArray<juce::PluginDescription> found;
    if (formatName == "VST3")
    {
        loaded.format = std::make_unique<juce::VST3PluginFormat>();
        loaded.format->findAllTypesForFile (found, vst3BundleUnderTest().getFullPathName());
    }
    else
    {
        if (! linkLv2BundleIntoHome())
        {
            loaded.error = "the LV2 bundle could not be linked into HOME";
            return loaded;
        }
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

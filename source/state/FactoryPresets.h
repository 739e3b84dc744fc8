#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The factory preset bank: the preset files compiled into the module, the installer that writes
    them into the Factory folder once per process, and the synchronisation of the preset root
    with the shipped-preset list and its manifest.

    Everything here runs on the message thread (from the PresetStore constructor); only the
    once-per-process flag is shared between threads, and it is atomic.
*/
namespace kelvo::presets
{
/** One embedded resource as the binary-data generator made it. */
struct EmbeddedResource
{
    juce::String name; // generated identifier, e.g. "_808_Texture_tav"
    juce::String originalFileName; // the source file's name, e.g. "808 Texture.tav"
    const char* data = nullptr;
    int size = 0;
};

/** One preset the plug-in ships: its source file name and its path relative to the root. */
struct ShippedPreset
{
    juce::String fileName;
    juce::String relativePath;
};

/** What an install pass did; the store ignores it, tests read it. */
struct InstallReport
{
    bool ran = false; // false when another call in this process already installed
    int written = 0;
    juce::StringArray errors;
};

/** What a synchronisation pass did; the store ignores it, tests read it. */
struct SyncReport
{
    bool rootWritable = false;
    int written = 0;
    int failures = 0;
    int missingResources = 0;
    juce::StringArray deleted; // relative paths
    bool manifestWritten = false;
};

/** The name of the manifest file directly in the preset root. */
inline constexpr const char* manifestFileName = ".tavLab-shipped-presets-v1.txt";

/** The folders of the preset root: the shipped presets and the user's own. */
inline constexpr const char* factoryFolderName = "Factory";
inline constexpr const char* userFolderName = "User";

/** Every resource compiled into the module, in the generator's table order. */
const std::vector<EmbeddedResource>& embeddedResources();

/** The fifteen shipped presets, in table order, each at "Factory/" + its file name. */
const std::vector<ShippedPreset>& shippedPresets();

/** The data of a shipped preset: first by resource name, then by source file name; nullptr with
    size 0 when there is none.
*/
const EmbeddedResource* findResource (const juce::String& fileName, const std::vector<EmbeddedResource>& resources);

/** Writes every embedded ".tav" resource into factoryFolder, at most once per process: later
    calls return at once with ran == false. Each file goes through a hidden temporary file; a
    failed file does not stop the others.
*/
InstallReport installFactoryPresets (const juce::File& factoryFolder,
                                     const std::vector<EmbeddedResource>& resources = embeddedResources());

/** Lets the next installFactoryPresets() call run again, as in a new host process. Tests only. */
void resetFactoryInstallForTesting() noexcept;

/** Brings rootFolder in line with the shipped list: rewrites shipped files whose bytes differ
    (verifying each by reading it back), then, only if every shipped file is in place, deletes the
    valid files of the previous manifest that are no longer shipped and rewrites the manifest. On
    any failure nothing is deleted and the manifest stays as it was. A read-only root is left
    alone entirely.
*/
SyncReport syncShippedPresets (const juce::File& rootFolder,
                               const std::vector<ShippedPreset>& shipped = shippedPresets(),
                               const std::vector<EmbeddedResource>& resources = embeddedResources());
} // namespace kelvo::presets

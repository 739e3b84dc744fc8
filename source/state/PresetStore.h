#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The outcome of writing a preset file: a status and an internal message (empty on success). */
struct PresetSaveResult
{
    enum class Status
    {
        ok = 0,
        invalidName = 1,
        folderError = 2,
        noWriteAccess = 3,
        tempFileError = 4,
        writeError = 5,
        commitError = 6,
        serialiseError = 7
    };

    Status status = Status::ok;
    juce::String message;

    bool wasOk() const noexcept { return status == Status::ok; }
};

/** Why loadPresetFile() did or did not change the live state. */
enum class PresetLoadResult
{
    loaded,
    notFound, // empty path, or not an existing file
    tooLarge, // larger than any preset file could be, or unreadable
    malformed // not UTF-8 XML, no parameter entries, or a value that is not a finite number
};

/** Owns the preset folders and everything that touches preset files: turning keys into files,
    listing keys, loading a file into the live parameter tree, validating names and writing user
    presets atomically.

    A preset key is a file's path relative to the root, '/'-separated, without ".tav", such as
    "Factory/Default". No key from any source resolves to a file outside the root, also not
    through a symbolic link inside it.

    Threads: every member runs on the message thread. The live tree is read and replaced only
    through copyState() and replaceState(), under the tree's own lock.
*/
class PresetStore
{
public:
    /** Creates rootFolder with its "Factory" and "User" folders (failures are ignored: later
        saves report them), installs the factory presets once per process and synchronises the
        root with the shipped-preset list.
    */
    PresetStore (juce::AudioProcessorValueTreeState& valueTreeState, const juce::File& rootFolder);

    /** The user's preset root: "tavLab"/productName/"Presets" in the application-data folder. */
    static juce::File defaultRootFolder (const juce::String& productName);

    /** The file for a key, or an empty File when the key is not acceptable. The file need not
        exist. A bare name prefers the "User" folder when the file exists there.
    */
    juce::File resolvePresetFile (const juce::String& key) const;

    /** Keys of every ".tav" file under the root, sorted case-sensitively. */
    juce::StringArray listPresetKeys() const;

    /** Replaces the live parameter tree with the file's contents; anything but a readable,
        well-formed preset leaves the live state untouched. Filter entries missing from the file
        are set to their defaults; the file's bypass entry applies like any other.
    */
    PresetLoadResult loadPresetFile (const juce::File& file);

    /** Cleans a typed preset name; false with an error message when it cannot be used. A clean
        name cleans to itself, so cleaning twice changes nothing.
    */
    static bool sanitisePresetName (const juce::String& raw, juce::String& cleanName, juce::String& errorMessage);

    /** The file saveUserPreset() writes for a clean name, or an empty File when the name does not
        lead into the "User" folder. The file need not exist.
    */
    juce::File userPresetFile (const juce::String& cleanName) const;

    /** Saves the live state as "User/" + the cleaned name, overwriting a preset of that name. */
    PresetSaveResult saveUserPreset (const juce::String& rawName, juce::String& savedKey);

    /** Writes the live state to target through a temporary file: afterwards target is either
        the old file or the complete new one.
    */
    PresetSaveResult writePresetFile (const juce::File& target);

    /** True for a file the user may delete: an existing file inside "User", not in "Factory". */
    bool isDeletablePresetFile (const juce::File& file) const;

    /** True when a key names a factory preset: it has a folder and that folder is not "User". */
    static bool isFactoryKey (const juce::String& key);

    const juce::File& rootFolder() const noexcept { return root; }
    const juce::File& factoryFolder() const noexcept { return factory; }
    const juce::File& userFolder() const noexcept { return user; }

    /** The largest file loadPresetFile() reads; a preset file is about one kilobyte. */
    static constexpr juce::int64 maxPresetFileBytes = 1 << 20;

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::File root, factory, user;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetStore)
};

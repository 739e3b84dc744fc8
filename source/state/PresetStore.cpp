/*
 * Keeps presets as XML files below one root folder and moves them to and from the live parameter
 * tree. Construction creates the folders and brings the shipped presets up to date; after that,
 * keys become files through resolvePresetFile, which refuses paths that leave the root. Loading
 * checks the whole file before it replaces the live state, so a refused file changes nothing.
 * Saving cleans the typed name, finds its place in the User folder and hands the finished text to
 * an atomic write. Both directions drop the isStateA property, which therefore never travels with
 * a preset.
 */
#include "state/PresetStore.h"

#include "state/AtomicFile.h"
#include "state/StateFormat.h"
#include "state/StateIdentifiers.h"
#include "state/XmlSafety.h"

#include "processor/Parameters.h"
#include "state/FactoryPresets.h"
#include "state/PresetPaths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace
{
namespace format = kelvo::state::format;
namespace identifiers = kelvo::state::identifiers;
const juce::Identifier& paramType = identifiers::paramTag;
const juce::Identifier& idProperty = identifiers::idAttribute;
const juce::Identifier& valueProperty = identifiers::valueAttribute;
const juce::Identifier& isStateAProperty = identifiers::isStateAProperty;

// Counted in characters of the cleaned name, without the ".tav" that resolvePresetFile appends.
constexpr int maxPresetNameLength = 36;

// A preset is two levels deep; anything nested deeper than this is refused before parsing.
constexpr int maxElementDepth = kelvo::state::maxXmlDepth;

const char* const invalidNameMessage = "Invalid preset name.";

/** Plain decimal text as preset files hold it ("0", "-3.25", "1e-05"), finite. */
bool isFiniteNumberText (const juce::String& text)
{
    // The character list keeps out forms that strtod() would accept, such as "inf", "nan" and
    // "0x10".
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
        return false;

    // The string needs a name of its own because end points into its buffer after the call.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // Text left over after the number fails the first test: "1-2" stops at "-2". "1e999" is read
    // to its end but overflows to infinity, which the second test refuses.
    return end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

// Searches depth first through all levels, so an entry nested inside another element counts as
// present too.
bool hasParamEntry (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
    {
        if (child.hasType (paramType) && child.getProperty (idProperty).toString() == id)
            return true;
        if (hasParamEntry (child, id))
            return true;
    }
    return false;
}

bool isReservedDeviceName (const juce::String& name)
{
    // Windows reserves these names whatever the extension, so only the text before the first dot
    // matters: "con.backup" is refused like "CON".
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return true;

    // The length test comes first, so stem[3] exists when it is read. "COM1" to "COM9" match,
    // while "COM10" and "Combo" do not.
    return stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

juce::String withoutTrailingDots (juce::String name)
{
    // Trimming inside the loop uncovers dots that stand behind spaces: "Bass . ." becomes "Bass ."
    // and then "Bass". A name made of dots alone ends up empty.
    while (name.isNotEmpty() && name.endsWithChar ('.'))
        name = name.dropLastCharacters (1).trim();
    return name;
}

bool isEmptyOrDots (const juce::String& name)
{
    return name.isEmpty() || name == "." || name == "..";
}

/** One pass of the name cleaning: trim, cut one ".tav", turn forbidden characters into spaces,
    collapse spaces, drop trailing dots, cut to the longest name. Every step but the replacement
    only shortens, so repeating the pass comes to rest. */
juce::String cleanNameOnce (const juce::String& raw)
{
    auto name = raw.trim();
    if (name.endsWithIgnoreCase (".tav"))
        name = name.dropLastCharacters (4).trim();

    juce::String replaced;
    for (auto c : name)
    {
        // Both slashes are in the list, so "Pads/Warm" becomes "Pads Warm" and a typed name cannot
        // add a folder level.
        const auto isForbidden = c < 32 || c == 127 || juce::String ("\"*/:<>?\\|").containsChar (c);
        replaced += isForbidden ? juce::juce_wchar (' ') : c;
    }
    name = replaced;

    while (name.contains ("  "))
        name = name.replace ("  ", " ");
    name = withoutTrailingDots (name.trim());

    // The cut may fall just after a space or a dot, so the end has to be tidied a second time.
    if (name.length() > maxPresetNameLength)
        name = withoutTrailingDots (name.substring (0, maxPresetNameLength).trim());
    return name;
}

PresetSaveResult failure (PresetSaveResult::Status status, const juce::String& message)
{
    return { status, message };
}
} // namespace

PresetStore::PresetStore (juce::AudioProcessorValueTreeState& state, const juce::File& rootFolderToUse)
    : valueTreeState (state),
      root (rootFolderToUse),
      factory (rootFolderToUse.getChildFile (kelvo::presets::factoryFolderName)),
      user (rootFolderToUse.getChildFile (kelvo::presets::userFolderName))
{
    // The folders come first because the installer writes into factory. The install pass runs once
    // per process, whereas the synchronisation runs for every store and so also repairs shipped
    // files changed since.
    root.createDirectory();
    factory.createDirectory();
    user.createDirectory();

    kelvo::presets::installFactoryPresets (factory);
    kelvo::presets::syncShippedPresets (root);
}

// Only builds the path; the folders appear on disk when a store is constructed with it.
juce::File PresetStore::defaultRootFolder (const juce::String& productName)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("tavLab")
        .getChildFile (productName)
        .getChildFile ("Presets");
}

// Turns a key into a file that need not exist yet, or into an empty File when the key is refused.
// "\User\Bass.tav" becomes "/User/Bass", then "User/Bass", and ends as User/Bass.tav below the
// root.
juce::File PresetStore::resolvePresetFile (const juce::String& key) const
{
    auto k = key.trim().replaceCharacter ('\\', '/');
    if (k.endsWithIgnoreCase (".tav"))
        k = k.upToLastOccurrenceOf (".tav", false, false).trim();
    k = kelvo::presets::normaliseRelativePath (k);

    // The ".." test looks at the whole text, so a name like "A..B" is refused as well. A colon
    // could bring in a drive letter, and getChildFile() takes an absolute path as it is, ignoring
    // the root.
    if (k.isEmpty() || k.contains ("..") || k.containsChar (':'))
        return {};

    // A key without a folder prefers the user's preset: "Bass" means User/Bass.tav if that exists,
    // otherwise Bass.tav directly in the root. A user file that turns out to lie outside the root
    // gives an empty File, with no second try in the root.
    if (! k.containsChar ('/'))
    {
        const auto inUserFolder = user.getChildFile (k + ".tav");
        if (inUserFolder.existsAsFile())
            return kelvo::presets::isInsideFolder (inUserFolder, root) ? inUserFolder : juce::File();
    }

    const auto file = root.getChildFile (k + ".tav");
    return kelvo::presets::isInsideFolder (file, root) ? file : juce::File();
}

juce::StringArray PresetStore::listPresetKeys() const
{
    juce::StringArray keys;
    // The search does not descend into linked folders, but a linked file can still turn up, hence
    // the check on each result.
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*.tav", juce::File::FollowSymlinks::no))
    {
        if (! kelvo::presets::isInsideFolder (file, root))
            continue;

        const auto key = file.getRelativePathFrom (root).replaceCharacter ('\\', '/').upToLastOccurrenceOf (".tav", false, false);
        // A file called just ".tav" in the root would give an empty key.
        if (key.isNotEmpty())
            keys.add (key);
    }
    // Plain case-sensitive order, not the natural order of comparePresetNames.
    keys.sort (false);
    return keys;
}

// Runs the checks from cheap to costly and touches the live tree only in the replaceState() call
// at the end, so each early return leaves the current sound as it was.
PresetLoadResult PresetStore::loadPresetFile (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return PresetLoadResult::notFound;

    juce::MemoryBlock data;
    // A file of exactly maxPresetFileBytes still passes. readFileLimited gives the same false for
    // a file it cannot read, so that case reports tooLarge too.
    if (! kelvo::presets::readFileLimited (file, maxPresetFileBytes, data))
        return PresetLoadResult::tooLarge;

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();
    // The size test guards the pointer for an empty file. Zero bytes are looked for separately
    // because JUCE ends a string at the first one and would ignore the rest; this also turns away
    // UTF-16 files with plain Latin text.
    if (size == 0 || std::memchr (bytes, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (size)))
        return PresetLoadResult::malformed;

    if (! kelvo::state::isSafeXmlText (bytes, size, maxElementDepth))
        return PresetLoadResult::malformed;

    // createStringFromData() also drops a byte-order mark that some editors write.
    const auto xml = juce::XmlDocument::parse (juce::String::createStringFromData (bytes, static_cast<int> (size)));
    // A ValueTree holds one value per property name, so repeated attributes have to be caught
    // while the data is still XML.
    if (xml == nullptr || ! kelvo::state::hasUniqueAttributes (*xml))
        return PresetLoadResult::malformed;

    const auto parsed = juce::ValueTree::fromXml (*xml);
    if (! parsed.isValid())
        return PresetLoadResult::malformed;

    // Whatever the file's root tag, the live tree keeps its own type, so saved sessions and slot
    // blobs made from it stay readable.
    juce::ValueTree tree (format::paramsTag);
    tree.copyPropertiesAndChildrenFrom (parsed, nullptr);
    tree.removeProperty (isStateAProperty, nullptr);

    int knownEntries = 0;
    for (const auto& child : tree)
    {
        // Entries with unknown IDs are neither checked nor counted, but they stay in the tree. For
        // a known ID, one bad value such as "loud" refuses the whole file, while a missing value
        // is accepted.
        if (valueTreeState.getParameter (child.getProperty (idProperty).toString()) == nullptr)
            continue;
        // The parameter tree binds any child with a parameter's ID, whatever its type.
        if (child.hasProperty (valueProperty) && ! isFiniteNumberText (child.getProperty (valueProperty).toString()))
            return PresetLoadResult::malformed;
        if (child.hasType (paramType))
            ++knownEntries;
    }
    // Well-formed XML from some other source ends here, since none of its direct children is a
    // parameter entry known to this plug-in.
    if (knownEntries == 0)
        return PresetLoadResult::malformed;

    // A file without filter entries sets both filters to their defaults rather than leaving them.
    for (const auto* id : { kelvo::params::ids::inputHpf, kelvo::params::ids::inputLpf })
    {
        auto* parameter = valueTreeState.getParameter (id);
        if (parameter == nullptr || hasParamEntry (tree, id))
            continue;

        juce::ValueTree entry (paramType);
        entry.setProperty (idProperty, id, nullptr);
        // getDefaultValue() is normalised to 0..1, while the tree holds values in the parameter's
        // own range, so the default has to be converted.
        entry.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
        tree.appendChild (entry, nullptr);
    }

    valueTreeState.replaceState (tree);
    return PresetLoadResult::loaded;
}

bool PresetStore::sanitisePresetName (const juce::String& raw, juce::String& cleanName, juce::String& errorMessage)
{
    cleanName = {};
    errorMessage = {};

    if (raw.trim().isEmpty())
    {
        errorMessage = "Preset name cannot be empty.";
        return false;
    }

    // One pass can uncover what an earlier step had to see: "Bass.tav." loses its dot only after
    // ".tav" was looked for. Passes repeat until the name stands still, so a clean name cleans to
    // itself and the editor's overwrite check and the save agree on the file.
    auto name = cleanNameOnce (raw);
    for (auto next = cleanNameOnce (name); next != name; next = cleanNameOnce (name))
        name = next;

    if (isEmptyOrDots (name) || isReservedDeviceName (name))
    {
        errorMessage = invalidNameMessage;
        return false;
    }

    cleanName = name;
    return true;
}

// Expects a name from sanitisePresetName. The User prefix bypasses the lookup for keys without a
// folder, and the second check is narrower than the one against the root: a link in User that
// leads to Factory is refused. An empty File from resolvePresetFile fails that check as well and
// comes back empty.
juce::File PresetStore::userPresetFile (const juce::String& cleanName) const
{
    const auto file = resolvePresetFile (juce::String (kelvo::presets::userFolderName) + "/" + cleanName);
    return kelvo::presets::isInsideFolder (file, user) ? file : juce::File();
}

// An existing preset of the same name is replaced without asking, so a caller that wants
// confirmation must get it beforehand. savedKey is filled only on success and stays empty on each
// failure.
PresetSaveResult PresetStore::saveUserPreset (const juce::String& rawName, juce::String& savedKey)
{
    savedKey = {};

    juce::String cleanName, error;
    if (! sanitisePresetName (rawName, cleanName, error))
        return failure (PresetSaveResult::Status::invalidName, error.isNotEmpty() ? error : juce::String (invalidNameMessage));

    const auto key = "User/" + cleanName;
    const auto file = userPresetFile (cleanName);
    if (file == juce::File())
        return failure (PresetSaveResult::Status::invalidName, "Invalid user preset path.");

    const auto result = writePresetFile (file);
    if (! result.wasOk())
        return result;

    if (! file.existsAsFile() || file.getSize() <= 0)
        return failure (PresetSaveResult::Status::commitError, "Preset file missing after save.");

    savedKey = key;
    return {};
}

PresetSaveResult PresetStore::writePresetFile (const juce::File& target)
{
    using Status = PresetSaveResult::Status;

    const auto parent = target.getParentDirectory();
    if (target == juce::File() || (! parent.isDirectory() && ! parent.createDirectory().wasOk()) || ! parent.isDirectory())
        return failure (Status::folderError, "Failed to create preset parent directory.");

    // An existing file is tested itself, as it may be read-only in a writable folder; for a new
    // file the folder decides.
    if (! (target.existsAsFile() ? target : parent).hasWriteAccess())
        return failure (Status::noWriteAccess, "Write access denied for preset target.");

    // copyState() returns a separate tree, so removing the property here leaves the live state
    // alone.
    auto state = valueTreeState.copyState();
    state.removeProperty (isStateAProperty, nullptr);
    const auto xml = state.createXml();
    if (xml == nullptr)
        return failure (Status::serialiseError, "Could not serialise preset state.");

    // The whole text is built in memory first, so the target is not touched until there is
    // something complete to write.
    juce::MemoryOutputStream text;
    xml->writeTo (text);
    // Only ok goes on to the check below; the error cases return a status and message of their
    // own, so the caller can tell which stage failed.
    switch (kelvo::state::writeFileAtomically (target, text.getData(), text.getDataSize()))
    {
        case kelvo::state::AtomicWriteResult::ok:
            break;
        case kelvo::state::AtomicWriteResult::tempFileError:
            return failure (Status::tempFileError, "Failed to open temporary preset file.");
        case kelvo::state::AtomicWriteResult::writeError:
            return failure (Status::writeError, "Failed while writing temporary preset file.");
        case kelvo::state::AtomicWriteResult::commitError:
            return failure (Status::commitError, "Failed to replace preset target with temporary file.");
    }

    if (! target.existsAsFile() || target.getSize() <= 0)
        return failure (Status::commitError, "Preset file missing after commit.");

    return {};
}

// Folders and missing files fail the first test. Links are followed, so a link in User whose
// target lies in Factory is not deletable.
bool PresetStore::isDeletablePresetFile (const juce::File& file) const
{
    return file.existsAsFile() && ! kelvo::presets::isInsideFolder (file, factory) && kelvo::presets::isInsideFolder (file, user);
}

bool PresetStore::isFactoryKey (const juce::String& key)
{
    const auto k = key.trim().replaceCharacter ('\\', '/');
    // Judges the text only and never looks at the disk. A key with a folder other than User
    // counts, so "Packs/Lead" gives true; "user/Lead" and a bare "Lead" give false.
    return k.containsChar ('/') && ! k.startsWithIgnoreCase ("User/");
}

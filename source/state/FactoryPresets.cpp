/*
 * Puts the presets embedded in the binary on disk, by two routes. installFactoryPresets() writes
 * the embedded presets into a given folder, once until its flag is reset. syncShippedPresets()
 * writes only files whose bytes differ, then deletes files that the manifest of an earlier sync
 * lists and the shipped list no longer has. It replaces the manifest last, so a sync that stops
 * early leaves the old list for the next one to work from.
 */
#include "state/FactoryPresets.h"

#include "state/AtomicFile.h"
#include "state/PresetPaths.h"

#include <KelvoBinaryData.h>

#include <atomic>
#include <cstring>

namespace kelvo::presets
{
namespace
{
    // A manifest is one short line per shipped file; anything near this size is not ours.
    constexpr juce::int64 maxManifestBytes = 1 << 20;

    std::atomic<bool> factoryInstallDone { false };

    bool endsWithTav (const juce::String& text) { return text.endsWithIgnoreCase (".tav"); }

    /** The file name a factory resource is installed under. */
    juce::String installFileName (const EmbeddedResource& resource)
    {
        // Without a backslash the whole name is kept; with one, only the part after the last.
        const auto original = resource.originalFileName.fromLastOccurrenceOf ("\\", false, false);
        if (endsWithTav (original))
            return original;

        // Falls back on the resource name: "Soft_Keys_tav" loses its ending, then its underscores,
        // and becomes "Soft Keys.tav".
        const auto stem = resource.name.upToLastOccurrenceOf ("_tav", false, true);
        return stem.replaceCharacter ('_', ' ').trim() + ".tav";
    }

    /** True for UTF-8 text without zero bytes: the framework's strings read anything else past
        its end.
    */
    bool isUtf8Text (const juce::MemoryBlock& text)
    {
        const auto* bytes = static_cast<const char*> (text.getData());
        return text.isEmpty()
               || (std::memchr (bytes, 0, text.getSize()) == nullptr
                   && juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (text.getSize())));
    }

    bool hasSameBytes (const juce::File& file, const char* data, int size)
    {
        // Comparing sizes first spares reading a file that differs anyway. The size is checked
        // again after the read, which keeps memcmp inside the buffer if the file changed in
        // between.
        if (! file.existsAsFile() || file.getSize() != size)
            return false;

        juce::MemoryBlock existing;
        return readFileLimited (file, size, existing) && existing.getSize() == static_cast<size_t> (size)
               && std::memcmp (existing.getData(), data, static_cast<size_t> (size)) == 0;
    }

    /** A manifest or shipped path, normalised; empty when it may not be used. Only files of the
        factory folder are ever written or deleted through these paths.
    */
    juce::String validRelativePath (const juce::String& path)
    {
        const auto normalised = normaliseRelativePath (path);
        if (normalised.isEmpty() || ! normalised.containsChar ('/') || normalised.endsWithChar ('/'))
            return {};
        // Refuses ".." anywhere, even inside a file name, and the colon of a drive letter.
        if (normalised.contains ("..") || normalised.containsChar (':'))
            return {};
        // The slash belongs to the prefix, so a sibling folder whose name merely begins with the
        // factory folder's name does not pass.
        if (! normalised.startsWith (juce::String (factoryFolderName) + "/"))
            return {};
        return normalised;
    }

    bool ensureWritableFolder (const juce::File& folder)
    {
        if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
            return false;
        return folder.isDirectory() && folder.hasWriteAccess();
    }
} // namespace

const std::vector<EmbeddedResource>& embeddedResources()
{
    // Built on the first call and kept for the life of the program, so references and pointers
    // into the list stay valid.
    static const std::vector<EmbeddedResource> resources = [] {
        std::vector<EmbeddedResource> list;
        for (int i = 0; i < KelvoBinaryData::namedResourceListSize; ++i)
        {
            EmbeddedResource resource;
            resource.name = KelvoBinaryData::namedResourceList[i];
            resource.originalFileName = KelvoBinaryData::originalFilenames[i];
            // getNamedResource() also sets resource.size, through its reference parameter.
            resource.data = KelvoBinaryData::getNamedResource (KelvoBinaryData::namedResourceList[i], resource.size);
            list.push_back (resource);
        }
        return list;
    }();
    return resources;
}

const std::vector<ShippedPreset>& shippedPresets()
{
    // Every preset the build embeds is shipped: the build's list of preset files is the only one.
    static const std::vector<ShippedPreset> presets = [] {
        juce::StringArray names;
        for (const auto& resource : embeddedResources())
            if (resource.name.endsWithIgnoreCase ("_tav"))
                names.add (installFileName (resource));
        // Sorted with case, so the list does not depend on the order in which the build embedded
        // the files.
        names.sort (false);

        std::vector<ShippedPreset> list;
        for (const auto& name : names)
            list.push_back ({ name, juce::String (factoryFolderName) + "/" + name });
        return list;
    }();
    return presets;
}

// The whole list is searched by resource name before an original file name is tried, so a resource
// name wins even from a later entry. The comparison is case-sensitive, and the result points into
// resources, so it lasts only while that vector is unchanged.
const EmbeddedResource* findResource (const juce::String& fileName, const std::vector<EmbeddedResource>& resources)
{
    for (const auto& resource : resources)
        if (resource.name == fileName)
            return &resource;

    for (const auto& resource : resources)
        if (resource.originalFileName == fileName)
            return &resource;

    return nullptr;
}

InstallReport installFactoryPresets (const juce::File& factoryFolder, const std::vector<EmbeddedResource>& resources)
{
    InstallReport report;
    // exchange() reads and sets the flag in one step, so of several simultaneous callers only one
    // goes on. The flag stays set when the run fails: a later call does not try again.
    if (factoryInstallDone.exchange (true))
        return report;

    report.ran = true;
    if (! factoryFolder.isDirectory() && ! factoryFolder.createDirectory().wasOk())
    {
        report.errors.add ("Factory preset folder could not be created.");
        return report;
    }

    for (const auto& resource : resources)
    {
        if (! resource.name.endsWithIgnoreCase ("_tav") || resource.data == nullptr || resource.size <= 0)
            continue;

        const auto target = factoryFolder.getChildFile (installFileName (resource));
        const auto folder = target.getParentDirectory();
        if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        {
            report.errors.add ("Factory preset folder could not be created.");
            continue;
        }
        // An existing file is tested itself, as it may be read-only in a writable folder; for a
        // new one the folder decides.
        if (! (target.exists() ? target : folder).hasWriteAccess())
        {
            report.errors.add ("Factory preset location is not writable.");
            continue;
        }
        // Replaces an existing file without comparing it, so changes made to an installed factory
        // preset are lost here.
        if (kelvo::state::writeFileAtomically (target, resource.data, static_cast<size_t> (resource.size), juce::TemporaryFile::useHiddenFile) != kelvo::state::AtomicWriteResult::ok)
        {
            report.errors.add ("Factory preset write failed.");
            continue;
        }
        if (! target.existsAsFile())
        {
            report.errors.add ("Factory preset write failed (file not created).");
            continue;
        }
        ++report.written;
    }
    return report;
}

void resetFactoryInstallForTesting() noexcept
{
    factoryInstallDone.store (false);
}

SyncReport syncShippedPresets (const juce::File& rootFolder,
                               const std::vector<ShippedPreset>& shipped,
                               const std::vector<EmbeddedResource>& resources)
{
    SyncReport report;
    // The result is not needed: the next line tests whether the folder is there.
    if (! rootFolder.isDirectory())
        rootFolder.createDirectory();
    report.rootWritable = rootFolder.isDirectory() && rootFolder.hasWriteAccess();
    if (! report.rootWritable)
        return report;

    const auto manifest = rootFolder.getChildFile (manifestFileName);
    juce::StringArray previous;
    if (manifest.existsAsFile())
    {
        juce::MemoryBlock text;
        if (readFileLimited (manifest, maxManifestBytes, text) && isUtf8Text (text))
            previous.addLines (text.toString());
        else
            ++report.failures; // unreadable or damaged: keep it, delete nothing
    }

    juce::StringArray current;
    for (const auto& preset : shipped)
    {
        const auto path = validRelativePath (preset.relativePath);
        if (path.isEmpty())
        {
            ++report.failures;
            continue;
        }
        current.addIfNotAlreadyThere (path);

        // A preset without usable data is counted apart from the failures, but holds back the
        // deletions and the manifest just the same.
        const auto* resource = findResource (preset.fileName, resources);
        if (resource == nullptr || resource->data == nullptr || resource->size <= 0)
        {
            ++report.missingResources;
            continue;
        }

        const auto target = rootFolder.getChildFile (path);
        if (! isInsideFolder (target, rootFolder))
        {
            ++report.failures;
            continue;
        }
        if (hasSameBytes (target, resource->data, resource->size))
            continue;

        // The order matters: the folder must exist before the write, and the file is read back
        // only after a write that reported success.
        if (! ensureWritableFolder (target.getParentDirectory())
            || kelvo::state::writeFileAtomically (target, resource->data, static_cast<size_t> (resource->size)) != kelvo::state::AtomicWriteResult::ok
            || ! hasSameBytes (target, resource->data, resource->size))
        {
            ++report.failures;
            continue;
        }
        ++report.written;
    }

    // An unreadable manifest counts as a failure too, so nothing is deleted unless the old list
    // was read and each shipped file is in place.
    if (report.failures > 0 || report.missingResources > 0)
        return report;

    bool deletionFailed = false;
    for (const auto& entry : previous)
    {
        // The manifest is a plain file that may have been edited, so its entries pass the same
        // check as shipped paths. With A, B and C listed before and A and C shipped now, only B is
        // deleted.
        const auto path = validRelativePath (entry);
        if (path.isEmpty() || current.contains (path))
            continue;

        const auto file = rootFolder.getChildFile (path);
        // A file that is already gone is no failure; its entry simply drops out of the new
        // manifest.
        if (! isInsideFolder (file, rootFolder.getChildFile (factoryFolderName)) || ! file.existsAsFile())
            continue;

        if (file.deleteFile())
            report.deleted.add (path);
        else
            deletionFailed = true;
    }
    // Returning before the write keeps the undeleted file in the old manifest, so the next sync
    // tries it again.
    if (deletionFailed)
    {
        ++report.failures;
        return report;
    }

    current.sort (false);
    // Each path ends with a newline; an empty list gives an empty manifest, whose size of 0 still
    // passes the check below.
    const auto text = current.isEmpty() ? juce::String() : current.joinIntoString ("\n") + "\n";
    const auto bytes = text.toStdString();
    // A failure here shows only in manifestWritten, not in the failure count.
    report.manifestWritten = kelvo::state::writeFileAtomically (manifest, bytes.data(), bytes.size()) == kelvo::state::AtomicWriteResult::ok
                             && manifest.existsAsFile() && manifest.getSize() == static_cast<juce::int64> (bytes.size());
    return report;
}
} // namespace kelvo::presets

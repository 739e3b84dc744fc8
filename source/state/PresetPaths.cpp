#include "state/PresetPaths.h"

#include <filesystem>

namespace kelvo::presets
{
namespace
{
    namespace fs = std::filesystem;

    fs::path toPath (const juce::File& file)
    {
        return fs::path (file.getFullPathName().toStdString());
    }

    /** True when some existing component of path below base is a symbolic link whose target is
        missing: weakly_canonical() would treat the rest lexically, which a later mkdir or open
        could still follow.
    */
    bool hasDanglingLinkBelow (const fs::path& base, const fs::path& path)
    {
        std::error_code ec;
        auto current = base;
        for (const auto& part : path.lexically_relative (base))
        {
            current /= part;
            const auto linkStatus = fs::symlink_status (current, ec);
            if (ec || ! fs::exists (linkStatus))
                return false;
            if (fs::is_symlink (linkStatus) && ! fs::exists (current, ec))
                return true;
        }
        return false;
    }
} // namespace

bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    if (file == juce::File() || folder == juce::File() || ! file.isAChildOf (folder))
        return false;

    std::error_code ec;
    const auto realFolder = fs::weakly_canonical (toPath (folder), ec);
    if (ec)
        return false;
    const auto realFile = fs::weakly_canonical (toPath (file), ec);
    if (ec)
        return false;

    const auto relative = realFile.lexically_relative (realFolder);
    if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".")
        return false;

    return ! hasDanglingLinkBelow (toPath (folder), toPath (file));
}

juce::String normaliseRelativePath (const juce::String& path)
{
    // "." segments go too: the file system ignores them, so "./User/x" is "User/x" when compared.
    juce::StringArray segments;
    segments.addTokens (path.trim().replaceCharacter ('\\', '/'), "/", {});
    segments.removeEmptyStrings (false);
    segments.removeString (".");
    return segments.joinIntoString ("/") + (segments.isEmpty() || ! path.trim().endsWithChar ('/') ? "" : "/");
}

bool readFileLimited (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    data.reset();
    if (! file.existsAsFile())
        return false;

    juce::FileInputStream stream (file);
    if (stream.failedToOpen())
        return false;

    // Read one byte past the limit so a file that grew after any size check is still caught.
    const auto read = stream.readIntoMemoryBlock (data, maxBytes + 1);
    if (stream.getStatus().failed() || static_cast<juce::int64> (read) > maxBytes)
    {
        data.reset();
        return false;
    }
    return true;
}
} // namespace kelvo::presets

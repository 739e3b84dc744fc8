#pragma once

#include <juce_core/juce_core.h>

/** Path checks shared by the preset store and the factory installer. Pure file-system queries,
    safe on any thread.
*/
namespace kelvo::presets
{
/** True when file lies strictly inside folder once symbolic links are followed: a link inside
    the folder that points elsewhere, or a dangling link on the way, counts as outside. Neither
    needs to exist.
*/
bool isInsideFolder (const juce::File& file, const juce::File& folder);

/** A key or relative path as the store reads it: trimmed, '\' turned into '/', leading '/'
    and "." segments removed and doubled slashes collapsed. ".." is left for the caller to refuse.
*/
juce::String normaliseRelativePath (const juce::String& path);

/** Reads a whole file of at most maxBytes; false when it is missing, unreadable or larger. */
bool readFileLimited (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data);
} // namespace kelvo::presets

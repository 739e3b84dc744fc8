#pragma once

#include <juce_core/juce_core.h>

namespace kelvo::state
{
/** How writeFileAtomically() ended. */
enum class AtomicWriteResult
{
    ok,
    tempFileError, // the temporary file beside the target could not be opened
    writeError, // not every byte reached the temporary file (a full disk, a size limit)
    commitError // the temporary file could not replace the target
};

/** Writes data to a temporary file beside target, checks that every byte arrived, then moves it
    over target. Afterwards target is either what it was or the complete new contents, and the
    temporary file is gone. temporaryOptions are juce::TemporaryFile's (e.g. useHiddenFile).
    Message thread or any thread that owns the target; never the audio thread.
*/
AtomicWriteResult writeFileAtomically (const juce::File& target, const void* data, size_t size, int temporaryOptions = 0);
} // namespace kelvo::state

/*
 * Writes to a temporary file and replaces the target only after every check has passed.
 */
#include "state/AtomicFile.h"

namespace kelvo::state
{
AtomicWriteResult writeFileAtomically (const juce::File& target, const void* data, size_t size, int temporaryOptions)
{
    constexpr size_t bufferBytes = 32768;

    juce::TemporaryFile temp (target, temporaryOptions);
    {
        // This block closes the stream before the size is read and the file is moved; an open
        // handle could block the move on Windows.
        auto stream = temp.getFile().createOutputStream (bufferBytes);
        if (stream == nullptr || stream->failedToOpen())
            return AtomicWriteResult::tempFileError;
        if (size > 0 && ! stream->write (data, size))
            return AtomicWriteResult::writeError;
        // Data may still sit in the stream's buffer, so a write error can first show here.
        stream->flush();
        if (stream->getStatus().failed())
            return AtomicWriteResult::writeError;
    }

    // A short write (a full disk, a file-size limit) is not always reported by the stream.
    if (temp.getFile().getSize() != static_cast<juce::int64> (size))
        return AtomicWriteResult::writeError;

    return temp.overwriteTargetFileWithTemporary() ? AtomicWriteResult::ok : AtomicWriteResult::commitError;
}
} // namespace kelvo::state

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kelvo::render
{
/** An input audio file opened for rendering. */
struct AudioInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 frames = 0; // what the file really holds; never more than its header announces
    juce::int64 announcedFrames = 0; // what its header announces

    bool isTruncated() const noexcept { return frames < announcedFrames; }
};

/** Opens a WAV, AIFF or FLAC file. A WAV or AIFF header may announce more sample data than the
    file holds (a cut download, a damaged or hostile file): the frame count is then limited to the
    whole frames present, so nothing past the end is ever rendered as silence. A FLAC file's
    stream information can lie the same way: its frames are counted once by decoding, and the
    smaller of the two is taken. A file is read as FLAC only when it begins as one. False, with a
    one-line reason in error, for anything that cannot be read.
*/
bool openAudioInput (const juce::File& file, AudioInput& input, juce::String& error);

/** Offset of the first sample byte in a WAV (RIFF or RF64) or AIFF/AIFC file's bytes, found by
    walking its chunks the way the readers do; -1 when there is no sample data chunk.
*/
juce::int64 findSampleDataOffset (juce::InputStream& stream);
} // namespace kelvo::render

#include "AudioInput.h"

#include <cstring>

namespace kelvo::render
{
namespace
{
    bool readId (juce::InputStream& stream, char (&id)[5])
    {
        id[4] = 0;
        return stream.read (id, 4) == 4;
    }

    bool isId (const char (&id)[5], const char* expected) { return std::memcmp (id, expected, 4) == 0; }

    /** The last "data" chunk of a RIFF/RF64 file, as the WAV reader takes it. */
    juce::int64 findWavData (juce::InputStream& stream)
    {
        juce::int64 dataOffset = -1;
        char id[5];
        const auto total = stream.getTotalLength();
        // Chunks begin after "RIFF", the size and "WAVE".
        stream.setPosition (12);
        while (stream.getPosition() + 8 <= total && readId (stream, id))
        {
            const auto length = static_cast<juce::int64> (static_cast<juce::uint32> (stream.readInt()));
            const auto start = stream.getPosition();
            if (isId (id, "data"))
                dataOffset = start;
            // RF64 gives the data chunk's real length in "ds64": nothing of interest follows it there.
            if (isId (id, "data") && length == 0xffffffff)
                break;
            if (! stream.setPosition (start + length + (length & 1)))
                break;
        }
        return dataOffset;
    }

    /** The "SSND" chunk of an AIFF/AIFC file: its data starts after offset and block size. */
    juce::int64 findAiffData (juce::InputStream& stream)
    {
        char id[5];
        const auto total = stream.getTotalLength();
        stream.setPosition (12);
        while (stream.getPosition() + 8 <= total && readId (stream, id))
        {
            const auto length = static_cast<juce::int64> (static_cast<juce::uint32> (stream.readIntBigEndian()));
            const auto start = stream.getPosition();
            if (isId (id, "SSND"))
            {
                const auto offset = static_cast<juce::int64> (static_cast<juce::uint32> (stream.readIntBigEndian()));
                return start + 8 + offset;
            }
            if (! stream.setPosition (start + length + (length & 1)))
                break;
        }
        return -1;
    }

    /** A FLAC stream's signature, or the ID3 tag some writers put before it. The FLAC decoder
        itself hunts for its signature anywhere in the file, so a damaged WAV or AIFF file with
        those four bytes inside would be read as FLAC, past the checks its own header gets.
    */
    bool startsAsFlac (juce::InputStream& stream)
    {
        char id[5];
        if (! stream.setPosition (0) || ! readId (stream, id))
            return false;
        return isId (id, "fLaC") || std::memcmp (id, "ID3", 3) == 0;
    }
} // namespace

juce::int64 findSampleDataOffset (juce::InputStream& stream)
{
    // The container id, its size (not needed) and the form type.
    char riff[5], form[5];
    if (! stream.setPosition (0) || ! readId (stream, riff) || ! stream.setPosition (8) || ! readId (stream, form))
        return -1;

    if ((isId (riff, "RIFF") || isId (riff, "RF64")) && isId (form, "WAVE"))
        return findWavData (stream);
    if (isId (riff, "FORM") && (isId (form, "AIFF") || isId (form, "AIFC")))
        return findAiffData (stream);
    return -1;
}

bool openAudioInput (const juce::File& file, AudioInput& input, juce::String& error)
{
    input = {};
    auto stream = file.createInputStream();
    if (stream == nullptr)
    {
        error = "cannot read the input file: " + file.getFullPathName();
        return false;
    }

    const auto fileBytes = stream->getTotalLength();
    const auto dataOffset = findSampleDataOffset (*stream);
    stream->setPosition (0);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), false));
    if (reader == nullptr)
    {
        stream->setPosition (0);
        reader.reset (aiff.createReaderFor (stream.get(), false));
    }
    if (reader == nullptr && startsAsFlac (*stream))
    {
        // FLAC announces its length in its stream information; the decoder checks every frame.
        stream->setPosition (0);
        juce::FlacAudioFormat flac;
        reader.reset (flac.createReaderFor (stream.get(), false));
        if (reader != nullptr)
        {
            stream.release();
            if (reader->lengthInSamples < 0 || reader->numChannels == 0)
            {
                error = "damaged audio file: " + file.getFullPathName();
                return false;
            }
            input.announcedFrames = input.frames = reader->lengthInSamples;
            input.reader = std::move (reader);
            return true;
        }
    }
    if (reader == nullptr)
    {
        error = "unsupported or damaged audio file (WAV, AIFF or FLAC expected): " + file.getFullPathName();
        return false;
    }
    stream.release(); // the reader owns it now

    // A damaged AIFF header can announce a negative channel count, which the reader hands on as a
    // huge unsigned one; neither format has room for more than 65535 channels or 64-bit samples.
    const bool plausibleShape = reader->numChannels > 0 && reader->numChannels <= 65535
                             && reader->bitsPerSample > 0 && reader->bitsPerSample <= 64;
    const auto bytesPerFrame = plausibleShape ? static_cast<juce::int64> (reader->numChannels) * static_cast<juce::int64> (reader->bitsPerSample) / 8
                                              : juce::int64 { 0 };
    if (reader->lengthInSamples < 0 || bytesPerFrame <= 0 || dataOffset < 0 || dataOffset > fileBytes)
    {
        error = "damaged audio file: " + file.getFullPathName();
        return false;
    }

    input.announcedFrames = reader->lengthInSamples;
    input.frames = std::min (reader->lengthInSamples, (fileBytes - dataOffset) / bytesPerFrame);
    input.reader = std::move (reader);
    return true;
}
} // namespace kelvo::render

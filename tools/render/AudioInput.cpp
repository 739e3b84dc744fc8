#include "AudioInput.h"

#include <algorithm>
#include <cstring>
#include <memory>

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

    /** Walks the chunks of a RIFF/RF64 or AIFF/AIFC file, which begin after the form's id, size
        and type: visit (id, start, length, total) for each, start being where its content begins,
        until visit returns false or the chunks run out. Sizes are little-endian in RIFF and
        big-endian in AIFF.
    */
    template <typename Visit>
    void walkChunks (juce::InputStream& stream, bool bigEndian, Visit&& visit)
    {
        char id[5];
        const auto total = stream.getTotalLength();
        stream.setPosition (12);
        while (stream.getPosition() + 8 <= total && readId (stream, id))
        {
            const auto size = bigEndian ? stream.readIntBigEndian() : stream.readInt();
            const auto length = static_cast<juce::int64> (static_cast<juce::uint32> (size));
            const auto start = stream.getPosition();
            if (! visit (id, start, length, total) || ! stream.setPosition (start + length + (length & 1)))
                return;
        }
    }

    /** The last "data" chunk of a RIFF/RF64 file, as the WAV reader takes it. */
    juce::int64 findWavData (juce::InputStream& stream)
    {
        juce::int64 dataOffset = -1;
        walkChunks (stream, false, [&] (const char (&id)[5], juce::int64 start, juce::int64 length, juce::int64) {
            if (isId (id, "data"))
                dataOffset = start;
            // RF64 gives the data chunk's real length in "ds64": nothing of interest follows it there.
            return ! (isId (id, "data") && length == 0xffffffff);
        });
        return dataOffset;
    }

    /** Whether a chunk of a RIFF/RF64 file other than "data" claims more bytes than the file has
        after it. The framework's WAV reader takes such a chunk whole into memory and walks what it
        claims to hold (a cue list of a gigabyte from a few hundred bytes), so the file is refused
        before it gets there. A "data" chunk may overrun: recorders that stopped early leave one.
    */
    bool hasOverrunningWavChunk (juce::InputStream& stream)
    {
        auto overruns = false;
        walkChunks (stream, false, [&] (const char (&id)[5], juce::int64 start, juce::int64 length, juce::int64 total) {
            if (isId (id, "data"))
                return false;
            overruns = start + length > total;
            return ! overruns;
        });
        return overruns;
    }

    /** The "SSND" chunk of an AIFF/AIFC file: its data starts after offset and block size. */
    juce::int64 findAiffData (juce::InputStream& stream)
    {
        juce::int64 dataStart = -1;
        walkChunks (stream, true, [&] (const char (&id)[5], juce::int64 start, juce::int64, juce::int64) {
            if (! isId (id, "SSND"))
                return true;
            const auto offset = static_cast<juce::int64> (static_cast<juce::uint32> (stream.readIntBigEndian()));
            dataStart = start + 8 + offset;
            return false;
        });
        return dataStart;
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

    /** Where the 36-bit total sample count of a FLAC file's stream information starts (its low
        nibble; four whole bytes follow), after an ID3v2 tag if there is one; -1 when the file does
        not have its stream information where the format puts it.
    */
    juce::int64 findFlacLengthField (juce::InputStream& stream)
    {
        juce::int64 signature = 0;
        unsigned char tag[10];
        if (! stream.setPosition (0) || stream.read (tag, 10) != 10)
            return -1;
        if (std::memcmp (tag, "ID3", 3) == 0)
        {
            // The tag's size is four 7-bit bytes; a footer adds ten more.
            const auto size = (juce::int64 (tag[6] & 0x7f) << 21) | (juce::int64 (tag[7] & 0x7f) << 14) | (juce::int64 (tag[8] & 0x7f) << 7) | juce::int64 (tag[9] & 0x7f);
            signature = 10 + size + ((tag[5] & 0x10) != 0 ? 10 : 0);
        }
        unsigned char head[8];
        if (! stream.setPosition (signature) || stream.read (head, 8) != 8 || std::memcmp (head, "fLaC", 4) != 0)
            return -1;
        // The first metadata block must be the stream information (type 0, 34 bytes).
        if ((head[4] & 0x7f) != 0 || head[5] != 0 || head[6] != 0 || head[7] != 34)
            return -1;
        return signature + 8 + 13;
    }

    /** A file's bytes with a FLAC total sample count read as 0, which tells a decoder the length is
        unknown, so it counts the samples the file really holds.
    */
    class UnknownLengthFlacStream final : public juce::InputStream
    {
    public:
        UnknownLengthFlacStream (std::unique_ptr<juce::InputStream> s, juce::int64 lengthField)
            : source (std::move (s)), field (lengthField)
        {
        }

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 position) override { return source->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = source->getPosition();
            const auto got = source->read (destination, maxBytes);
            auto* bytes = static_cast<unsigned char*> (destination);
            for (auto at = std::max (start, field); at < std::min (start + got, field + 5); ++at)
                bytes[at - start] = at == field ? static_cast<unsigned char> (bytes[at - start] & 0xf0) : 0;
            return got;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        juce::int64 field;
    };

    /** The frames a FLAC file really holds, counted by decoding it; -1 when that fails. The count in
        its stream information is only a claim: past the last frame the decoder gives silence.
    */
    juce::int64 countFlacFrames (const juce::File& file)
    {
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return -1;
        const auto field = findFlacLengthField (*stream);
        if (field < 0 || ! stream->setPosition (0))
            return -1;
        auto patched = std::make_unique<UnknownLengthFlacStream> (std::move (stream), field);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (patched.get(), false));
        if (reader == nullptr)
            return -1;
        patched.release(); // the reader owns it now
        return reader->lengthInSamples;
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
    char riff[5], form[5];
    if (stream->setPosition (0) && readId (*stream, riff) && stream->setPosition (8) && readId (*stream, form)
        && (isId (riff, "RIFF") || isId (riff, "RF64")) && isId (form, "WAVE") && hasOverrunningWavChunk (*stream))
    {
        error = "damaged audio file (a chunk runs past the end of the file): " + file.getFullPathName();
        return false;
    }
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
            // An announced length of 0 has already been counted by the reader itself.
            if (input.announcedFrames > 0)
            {
                const auto held = countFlacFrames (file);
                if (held < 0)
                {
                    error = "damaged audio file: " + file.getFullPathName();
                    return false;
                }
                input.frames = std::min (input.announcedFrames, held);
            }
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

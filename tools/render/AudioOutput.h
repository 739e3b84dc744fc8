#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace kelvo::render
{
enum class OutputFormat
{
    wav,
    aiff,
    flac
};

/** "wav", "aiff" or "flac" (any case); nothing for another name. */
std::optional<OutputFormat> outputFormatFromName (const juce::String& name);

/** The format a file name asks for: ".flac" and ".aif"/".aiff"/".aifc" by their extension,
    anything else WAV.
*/
OutputFormat outputFormatForFile (const juce::File& file);

/** ".wav", ".aiff" or ".flac". */
juce::String fileExtension (OutputFormat format);

/** Whether the format holds samples of this many bits: WAV 16, 24 and 32 (float); AIFF and
    FLAC 16 and 24.
*/
bool holdsBits (OutputFormat format, int bits);

/** Writes float blocks into an audio file. For 16 and 24-bit integer output each sample is
    rounded to the nearest step of the word length, after adding TPDF dither (triangular noise
    of one step either way, the sum of two uniform random values) unless dither is off; the
    noise is seeded, so a render is the same every time. Float output is written as it is.

    The framework's format writers write their last bytes (the end of their buffer, the header,
    FLAC's stream information) when they are destroyed and drop any error there; the WAV writer's
    flush() reports success whatever the stream did. So every write and seek they make is
    watched, and close() checks the finished file itself.
*/
class AudioOutputWriter
{
public:
    AudioOutputWriter() = default;

    AudioOutputWriter (const AudioOutputWriter&) = delete;
    AudioOutputWriter& operator= (const AudioOutputWriter&) = delete;

    /** Creates file (which should not exist yet) and a writer into it. False, with a reason,
        when either could not be made.
    */
    bool open (OutputFormat format,
               const juce::File& file,
               double sampleRate,
               int numChannels,
               int bits,
               bool dither,
               juce::String& error);

    bool write (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Finishes and closes the file, then checks that all of it reached the disk: no write,
        seek or flush failed, the file is as long as the furthest byte written, and that is what
        the samples written need (WAV and AIFF: header, samples and pad byte; FLAC: the file
        decodes to every frame written). False when anything is missing.
    */
    bool close();

private:
    /** What the writer's stream saw: whether anything failed, and the furthest byte written. */
    struct StreamRecord
    {
        bool hasFailed = false;
        juce::int64 extent = 0;
    };
    class WatchedStream;

    juce::File outputFile;
    StreamRecord record;
    std::unique_ptr<juce::FileOutputStream> fileStream;
    std::unique_ptr<juce::AudioFormatWriter> writer; // after the stream it writes into: destroyed first
    OutputFormat outputFormat = OutputFormat::wav;
    int channels = 0;
    int bitsPerSample = 32;
    bool isDithered = true;
    juce::int64 headerBytes = 0;
    juce::int64 framesWritten = 0;
    juce::Random random { 0x6b656c766fLL };
    std::vector<std::vector<int>> quantised;
    std::vector<const int*> channelPointers;
};
} // namespace kelvo::render

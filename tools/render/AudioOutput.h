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
*/
class AudioOutputWriter
{
public:
    /** Takes the stream whatever happens. False, with a reason, when no writer could be made. */
    bool open (OutputFormat format,
               std::unique_ptr<juce::OutputStream> stream,
               double sampleRate,
               int numChannels,
               int bits,
               bool dither,
               juce::String& error);

    bool write (const juce::AudioBuffer<float>& buffer, int numSamples);

    /** Finishes the file; false when the last write failed. */
    bool close();

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    OutputFormat outputFormat = OutputFormat::wav;
    int bitsPerSample = 32;
    bool isDithered = true;
    juce::Random random { 0x6b656c766fLL };
    std::vector<std::vector<int>> quantised;
    std::vector<const int*> channelPointers;
};
} // namespace kelvo::render

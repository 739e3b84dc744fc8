/*
 * Round-trips whole float buffers through WAV or AIFF files, reporting a file or format it cannot
 * open as false or null.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Writing and reading small audio files in tests. */
namespace kelvo::test
{
// JUCE's AIFF format takes 8, 16 or 24 bits, so the default 32 with aiff set returns false.
inline bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bits = 32, bool aiff = false)
{
    // A stream on an existing file starts at its end, so the old bytes would precede the new
    // audio.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormat> format;
    if (aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it exists: releasing earlier would leak it on failure,
    // keeping it would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Samples arrive as floats whatever the file holds, so bitsPerSample and isFloat keep its stored
// format.
struct LoadedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
};

inline std::unique_ptr<LoadedAudio> readAudioFile (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
    if (reader == nullptr)
        return nullptr;

    auto result = std::make_unique<LoadedAudio>();
    result->sampleRate = reader->sampleRate;
    result->bitsPerSample = static_cast<int> (reader->bitsPerSample);
    result->isFloat = reader->usesFloatingPointData;
    result->buffer.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&result->buffer, 0, result->buffer.getNumSamples(), 0, true, true);
    return result;
}
} // namespace kelvo::test

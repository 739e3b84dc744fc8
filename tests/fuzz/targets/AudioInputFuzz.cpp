// kelvo-render's reading of an input audio file: the input is written to a file in a temporary
// folder and opened through openAudioInput, read as the renderer reads it, and rendered by the
// command itself when it is one the command takes.
//
// Must hold: an opened WAV or AIFF never counts more frames than its header announces or than
// the bytes after its sample data offset hold, and every counted frame reads; a render that
// succeeds writes exactly the frames counted, never more, and one that fails leaves no output.

#include "FuzzSupport.h"

#include "render/AudioInput.h"
#include "render/RenderCommand.h"

#include <algorithm>
#include <sstream>

namespace
{
using namespace kelvo::fuzz;

// Large enough for every header path and a few blocks; small enough for thousands of runs.
constexpr juce::int64 maxFramesRead = 1 << 16;
constexpr juce::int64 maxFramesRendered = 1 << 14;

ScratchFolder& scratch()
{
    static ScratchFolder folder ("audio-input-fuzz");
    return folder;
}

bool isWavOrAiff (const uint8_t* data, size_t size)
{
    if (size < 12)
        return false;
    const juce::String riff (reinterpret_cast<const char*> (data), 4), form (reinterpret_cast<const char*> (data) + 8, 4);
    return ((riff == "RIFF" || riff == "RF64") && form == "WAVE") || (riff == "FORM" && (form == "AIFF" || form == "AIFC"));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto inputFile = scratch().get().getChildFile ("input.wav");
    const auto outputFile = scratch().get().getChildFile ("output.wav");
    outputFile.deleteFile();
    KELVO_FUZZ_CHECK (inputFile.replaceWithData (data, size), "cannot write the input file");

    kelvo::render::AudioInput input;
    juce::String error;
    if (! kelvo::render::openAudioInput (inputFile, input, error))
    {
        KELVO_FUZZ_CHECK (error.isNotEmpty() && input.reader == nullptr, "a refused file without a reason");
        return 0;
    }

    auto& reader = *input.reader;
    KELVO_FUZZ_CHECK (input.frames >= 0 && input.frames <= input.announcedFrames,
                      "counted " + juce::String (input.frames) + " frames of " + juce::String (input.announcedFrames) + " announced");
    KELVO_FUZZ_CHECK (reader.numChannels > 0, "an opened file without channels");

    if (isWavOrAiff (data, size))
    {
        juce::MemoryInputStream stream (data, size, false);
        const auto offset = kelvo::render::findSampleDataOffset (stream);
        const auto bytesPerFrame = static_cast<juce::int64> (reader.numChannels) * reader.bitsPerSample / 8;
        KELVO_FUZZ_CHECK (offset >= 0 && offset <= static_cast<juce::int64> (size), "opened without sample data");
        KELVO_FUZZ_CHECK (input.frames * bytesPerFrame <= static_cast<juce::int64> (size) - offset,
                          juce::String (input.frames) + " frames counted where the file holds " + juce::String ((static_cast<juce::int64> (size) - offset) / bytesPerFrame));
    }

    // As the renderer reads: blocks of the channels the file has, every one of them must read.
    if (reader.numChannels <= 8)
    {
        const auto channels = static_cast<int> (reader.numChannels);
        juce::AudioBuffer<float> buffer (channels, 512);
        const auto frames = std::min (input.frames, maxFramesRead);
        for (juce::int64 position = 0; position < frames; position += 512)
        {
            const auto n = static_cast<int> (std::min<juce::int64> (512, frames - position));
            KELVO_FUZZ_CHECK (reader.read (&buffer, 0, n, position, true, true), "a counted frame does not read at " + juce::String (position));
        }
    }

    if (input.frames > maxFramesRendered || reader.numChannels > 2 || ! (reader.sampleRate >= 1000.0 && reader.sampleRate <= 1536000.0))
        return 0;

    const auto counted = input.frames;
    input = {};
    std::ostringstream out, err;
    const auto code = kelvo::render::run ({ "--quiet", inputFile.getFullPathName(), outputFile.getFullPathName() }, out, err);
    if (code != 0)
    {
        KELVO_FUZZ_CHECK (! outputFile.exists(), "a failed render left an output file: " + juce::String (err.str()));
        return 0;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> written (wav.createReaderFor (outputFile.createInputStream().release(), true));
    KELVO_FUZZ_CHECK (written != nullptr, "the rendered file does not read");
    KELVO_FUZZ_CHECK (written->lengthInSamples == counted,
                      "rendered " + juce::String (written->lengthInSamples) + " frames from an input of " + juce::String (counted));
    return 0;
}

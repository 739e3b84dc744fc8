#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kelvo::render
{
/** The picture's size in pixels. */
inline constexpr int plotWidth = 1200;
inline constexpr int plotHeight = 600;

/** Levels of a render over time, gathered block by block into at most maxBins equal spans of
    the file: per span the input and output sample peaks and the largest gain reduction the
    processor's meter feed reported.
*/
class LevelTrace
{
public:
    struct Span
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        float reductionDb = 0.0f; // zero or negative
    };

    LevelTrace (juce::int64 totalFrames, double sampleRate, int maxBins = 2400);

    /** A block about to be rendered, starting at frame position. */
    void addInput (juce::int64 position, const juce::AudioBuffer<float>& block, int numSamples);

    /** The same block rendered, with the reduction the processor reported after it. */
    void addOutput (juce::int64 position, const juce::AudioBuffer<float>& block, int numSamples, float reductionDb);

    const std::vector<Span>& getSpans() const noexcept { return spans; }
    juce::int64 getFramesPerSpan() const noexcept { return framesPerSpan; }
    double getSampleRate() const noexcept { return rate; }
    double getDurationSeconds() const noexcept { return rate > 0.0 ? static_cast<double> (frames) / rate : 0.0; }

private:
    template <typename Update>
    void forEachSpan (juce::int64 position, int numSamples, Update&& update);

    juce::int64 frames = 0;
    double rate = 0.0;
    juce::int64 framesPerSpan = 1;
    std::vector<Span> spans;
};

/** Draws input and output level (dBFS) and gain reduction (dB) against time (seconds), with
    labelled axes, into an image of plotWidth by plotHeight.
*/
juce::Image drawLevelPlot (const LevelTrace& trace, const juce::String& title);
} // namespace kelvo::render

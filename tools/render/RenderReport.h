#pragma once

#include "Loudness.h"
#include "RenderOptions.h"

#include <juce_graphics/juce_graphics.h>

/** What kelvo-render says of a render besides the audio: the summary line, the JSON report and
    the picture.
*/
namespace kelvo::render
{
/** What a loudness target asked for and the settings found for it. */
struct TargetChoice
{
    double lufs = 0.0;
    std::optional<double> truePeakDbtp;
    double gainDb = 0.0;
    double ceilingDb = 0.0;
    int trialRenders = 0;
};

/** Everything one render measured, and what a loudness target chose for it. */
struct RenderFigures
{
    std::optional<TargetChoice> target;
    LoudnessFigures input, output;
    float largestReductionDb = 0.0f;
    juce::int64 frames = 0;
    double sampleRate = 0.0;
    int channels = 0;

    double durationSeconds() const { return sampleRate > 0.0 ? static_cast<double> (frames) / sampleRate : 0.0; }
};

/** The summary line: the output's figures with the input's beside them. */
juce::String summaryLine (const RenderFigures& f);

/** One render's entry of the report. */
juce::var jsonReport (const juce::File& inputFile, const juce::File& outputFile, const RenderFigures& f);

/** Writes the report (one entry, or a list of them) as JSON, atomically. */
std::optional<Failure> writeReport (const juce::String& path, const juce::var& report);

/** Writes the picture as PNG, atomically. */
std::optional<Failure> writePlot (const juce::String& path, const juce::Image& image);
} // namespace kelvo::render

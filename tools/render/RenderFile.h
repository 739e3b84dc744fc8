#pragma once

#include "RenderOptions.h"
#include "RenderPlot.h"
#include "RenderReport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>

/** Rendering one audio file through a processor, as a host drives it, into an output file. */
namespace kelvo::render
{
/** Renders one file through the processor into outputFile and measures both sides. */
std::optional<Failure> render (const Options& options,
                               juce::AudioProcessor& processor,
                               const juce::File& inputFile,
                               const juce::File& outputFile,
                               RenderFigures& figures,
                               std::ostream& err,
                               std::unique_ptr<LevelTrace>* trace = nullptr);

/** Finds the input gain, and for a true-peak limit a lower ceiling where needed, that brings the
    render of inputFile to the loudness target of the options (trial renders that write nothing,
    at most maxTargetPasses), and leaves them set on the processor.
    A failure says why no setting reaches the target.
*/
std::optional<Failure> reachTarget (const Options& options, juce::AudioProcessor& processor, const juce::File& inputFile, TargetChoice& choice);
} // namespace kelvo::render

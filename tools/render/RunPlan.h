#pragma once

#include "FilePlan.h"
#include "RenderOptions.h"

/** Planning what a run writes: every output and side file is checked against everything the run
    reads and against each other before anything is written.
*/
namespace kelvo::render
{
/** The folders of the report and the picture, checked before a render that may be long. */
std::optional<Failure> checkSideFiles (const Options& options);

/** Why a render's output must not be written, or nothing when it may. */
std::optional<juce::String> outputClash (const FilePlan::Clash& clash, const juce::File& output);

/** Checks a side file (--report, --plot, --state-out) against the plan and claims it. The
    saved session may replace the one read: it is the same document, written atomically.
*/
std::optional<Failure> claimSideFile (FilePlan& plan, const char* option, const juce::String& path, const Options& options);
} // namespace kelvo::render

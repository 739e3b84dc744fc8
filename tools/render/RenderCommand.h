#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace kelvo::render
{
/** Runs the renderer with the given arguments (without the program name), writing the summary
    and listings to out and errors and progress to err. Returns the process exit code: 0 on
    success, 1 for a failed render, 2 for a malformed command line.
*/
int run (const juce::StringArray& args, std::ostream& out, std::ostream& err);
} // namespace kelvo::render

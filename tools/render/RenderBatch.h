#pragma once

#include "RenderOptions.h"

#include <ostream>

/** Rendering many files into one folder with the same settings, several at once. */
namespace kelvo::render
{
/** Renders every input into the output folder, as many at once as there are cores, each
    through its own processor. Lines come out in the order of the inputs; a failed file is
    reported and the others go on. Before anything is written, a file whose output would be
    an input of the batch (its own, another's, or one of readFiles) or the output of an
    earlier file is refused. Returns 0 when every file rendered, 1 otherwise.
*/
int renderBatch (const Options& options, const juce::Array<juce::File>& readFiles, std::ostream& out, std::ostream& err);
} // namespace kelvo::render

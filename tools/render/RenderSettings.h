#pragma once

#include "RenderOptions.h"

#include "processor/PluginProcessor.h"

#include <ostream>

/** Applying kelvo-render's options to a processor: the session file, the preset and the --set
    values, as the plug-in itself takes them; saving the session; listing the parameters.
*/
namespace kelvo::render
{
/** Starts from the state file, then the preset, then the settings, as the options say.
    Warnings about the state file go to warnings, when given.
*/
std::optional<Failure> configure (KelvoAudioProcessor& kelvo, const Options& options, std::ostream* warnings);

/** Writes the session state beside the target first, so a failure leaves any old file alone. */
std::optional<Failure> saveState (KelvoAudioProcessor& processor, const juce::String& path);

void listParameters (juce::AudioProcessor& processor, std::ostream& out);
} // namespace kelvo::render

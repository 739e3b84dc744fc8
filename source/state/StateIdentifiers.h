#pragma once

#include "state/StateFormat.h"

#include <juce_data_structures/juce_data_structures.h>

/** The names of the parameter tree (StateFormat.h) as the identifiers a juce::ValueTree is read and
    written with, made once for every reader and writer of slots. */
namespace kelvo::state::identifiers
{
inline const juce::Identifier paramsTag { format::paramsTag };
inline const juce::Identifier paramTag { format::paramTag };
inline const juce::Identifier idAttribute { format::idAttribute };
inline const juce::Identifier valueAttribute { format::valueAttribute };
inline const juce::Identifier isStateAProperty { format::isStateAProperty };
inline const juce::Identifier presetNameProperty { format::presetNameProperty };
} // namespace kelvo::state::identifiers

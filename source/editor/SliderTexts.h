#pragma once

#include "ui/InteractiveSlider.h"

/** The value texts of a slider bound to a parameter: the filter knobs show and read their values
    through the parameter layout's own text functions, so the slider carries no copy of the filter
    limits. Any other ID gives empty functions (the slider's plain number texts). */
InteractiveSlider::ValueTextFunctions filterTextFunctions (const juce::String& parameterId);

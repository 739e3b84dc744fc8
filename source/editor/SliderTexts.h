#pragma once

#include "ui/InteractiveSlider.h"

/** The value texts of a slider bound to a parameter: the filter knobs show and read their values
    through the parameter layout's own text functions, so the slider carries no copy of the filter
    limits. Any other ID gives empty functions (the slider's plain number texts). */
InteractiveSlider::ValueTextFunctions filterTextFunctions (const juce::String& parameterId);

/** The typed entry of a slider bound to a plain-number parameter (the gains, the ceiling, the
    release): text is read by the parameter layout's reader, the one the host's text entry uses,
    so "5 dB" or "250 ms" works in both; the slider keeps its own value texts. */
InteractiveSlider::ValueTextFunctions plainNumberTextFunctions();

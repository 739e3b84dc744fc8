#include "editor/SliderTexts.h"

#include "processor/Parameters.h"

#include <cmath>

namespace
{
namespace params = kelvo::params;

/** Typed entry for a filter knob. "off" (any case) is the layout's off value. A number is read
    by the layout's frequency reader, as the host's text is; text it does not take as a number
    gives nothing, so the value stays. A number switches the filter off when the layout would
    call the nearest whole hertz on the off side of it (so 9.99 is off for the high-pass, and
    20000.01 for the low-pass, as the test is made before rounding), and is otherwise snapped by
    the layout. */
std::optional<double> typedFilterValue (const juce::String& trimmed, float (*fromText) (const juce::String&), float (*snap) (float) noexcept, float offHz, bool offBelow)
{
    if (trimmed.equalsIgnoreCase ("off"))
        return static_cast<double> (fromText (trimmed));

    const auto parsed = params::tryParseFrequencyText (trimmed);
    if (! parsed.has_value())
        return std::nullopt;
    const auto typed = *parsed;

    const auto towardsOff = static_cast<float> (offBelow ? std::floor (typed) : std::ceil (typed));
    if (snap (towardsOff) == offHz)
        return static_cast<double> (offHz);

    return static_cast<double> (snap (static_cast<float> (typed)));
}
} // namespace

InteractiveSlider::ValueTextFunctions filterTextFunctions (const juce::String& parameterId)
{
    InteractiveSlider::ValueTextFunctions functions;

    if (parameterId == params::ids::inputHpf)
    {
        functions.toText = [] (double value) { return params::hpfToText (static_cast<float> (value)); };
        functions.fromText = [] (const juce::String& text) { return typedFilterValue (text, params::hpfFromText, params::hpfSnap, params::hpfOffHz, true); };
    }
    else if (parameterId == params::ids::inputLpf)
    {
        functions.toText = [] (double value) { return params::lpfToText (static_cast<float> (value)); };
        functions.fromText = [] (const juce::String& text) { return typedFilterValue (text, params::lpfFromText, params::lpfSnap, params::lpfOffHz, false); };
    }

    return functions;
}

InteractiveSlider::ValueTextFunctions plainNumberTextFunctions()
{
    InteractiveSlider::ValueTextFunctions functions;
    functions.readNumber = [] (const juce::String& text) { return params::tryParsePlainNumberText (text); };
    return functions;
}

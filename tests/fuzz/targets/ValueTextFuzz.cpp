// Typed and host-given value texts: every parameter's text-to-value, the frequency parser, the
// lenient number reader of typed entry and the filter knobs' typed-entry functions.
//
// Must hold: every reading is a finite value within its parameter's range (or a plain refusal);
// the value a text gives shows as a text that reads back to a value showing the same text; the
// two forms of the frequency parser agree.

#include "FuzzSupport.h"

#include "editor/SliderTexts.h"
#include "ui/InteractiveSlider.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace kelvo::fuzz;
namespace params = kelvo::params;

KelvoAudioProcessor& processor()
{
    static const auto shared = makeProcessor();
    return *shared;
}

void checkParameter (juce::RangedAudioParameter& parameter, const juce::String& text)
{
    const auto id = parameter.getParameterID();
    const auto value = parameter.getValueForText (text);
    KELVO_FUZZ_CHECK (std::isfinite (value) && value >= 0.0f && value <= 1.0f,
                      id + " reads '" + text + "' as " + juce::String (value, 9));

    // The shown text of what was read is a fixed point: it reads back to a value that shows it.
    const auto shown = parameter.getText (value, 0);
    const auto reread = parameter.getValueForText (shown);
    KELVO_FUZZ_CHECK (std::isfinite (reread) && reread >= 0.0f && reread <= 1.0f, id + " reads its own text '" + shown + "' as " + juce::String (reread, 9));
    // A continuous value without steps (the release) shows seven decimals, more than a float
    // keeps through its curve: there the reread value must only be as close as a float allows.
    const auto stepless = parameter.getNormalisableRange().interval == 0.0f && id == kelvo::params::ids::releaseMs;
    if (stepless)
        KELVO_FUZZ_CHECK (std::abs (reread - value) <= 1.0e-5f, id + ": '" + shown + "' reads back as " + juce::String (reread, 9) + ", not " + juce::String (value, 9));
    else
        KELVO_FUZZ_CHECK (parameter.getText (reread, 0) == shown,
                          id + ": '" + text + "' shows as '" + shown + "', which shows as '" + parameter.getText (reread, 0) + "'");

    const auto plain = parameter.convertFrom0to1 (value);
    const auto& range = parameter.getNormalisableRange();
    KELVO_FUZZ_CHECK (std::isfinite (plain) && plain >= range.start && plain <= range.end, id + ": plain value " + juce::String (plain, 9) + " out of range");
}

void checkFilterEntry (const char* id, float offHz, const juce::String& text)
{
    const auto functions = filterTextFunctions (id);
    KELVO_FUZZ_CHECK (functions.fromText != nullptr && functions.toText != nullptr, juce::String ("no typed entry for ") + id);
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return;
    if (const auto typed = functions.fromText (trimmed))
    {
        const auto v = *typed;
        KELVO_FUZZ_CHECK (std::isfinite (v) && (v == static_cast<double> (offHz) || (v >= 10.0 && v <= 20000.0 && v == std::round (v))),
                          juce::String (id) + " typed '" + trimmed + "' gives " + juce::String (v, 9));
        const auto shown = functions.toText (v);
        const auto again = functions.fromText (shown);
        KELVO_FUZZ_CHECK (again.has_value() && *again == v, juce::String (id) + ": its own text '" + shown + "' reads differently");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Typed and host texts reach the parameters as strings, which hold valid Unicode only: the
    // input is their UTF-8 form.
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (size > 4096 || std::memchr (bytes, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (size)))
        return 0;
    const auto text = juce::String::fromUTF8 (bytes, static_cast<int> (size));

    for (auto* parameter : processor().getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            checkParameter (*ranged, text);

    const auto parsed = params::tryParseFrequencyText (text);
    KELVO_FUZZ_CHECK (! parsed.has_value() || std::isfinite (*parsed), "the frequency parser gives a non-finite value");
    KELVO_FUZZ_CHECK (params::parseFrequencyText (text) == parsed.value_or (0.0), "the two frequency parsers disagree");

    const auto hpf = params::hpfFromText (text);
    KELVO_FUZZ_CHECK (hpf == params::hpfOffHz || (hpf >= 10.0f && hpf <= 20000.0f), "high-pass text gives " + juce::String (hpf, 9));
    const auto lpf = params::lpfFromText (text);
    KELVO_FUZZ_CHECK (lpf == params::lpfOffHz || (lpf >= 10.0f && lpf <= 20000.0f), "low-pass text gives " + juce::String (lpf, 9));
    KELVO_FUZZ_CHECK (params::hpfFromText (params::hpfToText (hpf)) == hpf, "high-pass text of " + juce::String (hpf) + " reads back differently");
    KELVO_FUZZ_CHECK (params::lpfFromText (params::lpfToText (lpf)) == lpf, "low-pass text of " + juce::String (lpf) + " reads back differently");

    double lenient = 0.0;
    if (parseLenientNumber (text, lenient))
        KELVO_FUZZ_CHECK (std::isfinite (lenient), "the lenient reader accepted a non-finite number");

    checkFilterEntry (params::ids::inputHpf, params::hpfOffHz, text);
    checkFilterEntry (params::ids::inputLpf, params::lpfOffHz, text);
    return 0;
}

/*
 * Builds the parameter layout the host sees and supplies the curves and text readers its
 * parameters call back into. The release and filter parameters carry pairs of mapping functions
 * that must stay inverses of each other, because a value goes through one to become a host
 * position and through the other to come back. The filters also keep an "off" value just outside
 * their audible range, so mapping, snapping and text all have to agree on where off begins. Typed
 * text takes one of two routes: a reader that ignores whatever follows the number, or a stricter
 * one for the filters that rejects it.
 */
#include "processor/Parameters.h"

#include <cmath>

namespace kelvo::params
{
namespace
{
    // Goes into each parameter ID as the framework's version hint, so one change here touches all
    // sixteen.
    constexpr int parameterVersion = 1;

    constexpr float releaseMinMs = 1.0f;
    // Sits at the middle of the travel and is also the default, so a fresh instance starts at
    // position 0.5.
    constexpr float releaseKneeMs = 150.0f;
    constexpr float releaseMaxMs = 2000.0f;

    constexpr float filterMinHz = 10.0f;
    constexpr float filterMaxHz = 20000.0f;
    // Share of the 0..1 travel given to off: positions up to 0.02 for the high-pass, from 0.98 for
    // the low-pass.
    constexpr float offZoneWidth = 0.02f;
    constexpr float hpfKneeHz = 200.0f;
    constexpr float lpfKneeHz = 2000.0f;

    juce::ParameterID pid (const char* id) { return juce::ParameterID { id, parameterVersion }; }

    /** A host's text as a plain number; text that is not a number ("nan" included, which the
        framework's reader would accept) reads as 0, so it cannot become the parameter's value.
        Infinities are limited to the range by the caller.
    */
    float plainNumberFromText (const juce::String& text)
    {
        // The cast may turn a huge number into infinity, which is why the caller still has to
        // limit the result.
        return static_cast<float> (tryParsePlainNumberText (text).value_or (0.0));
    }

    // Replaces only the text-to-value direction; the display text stays the framework's own.
    juce::AudioParameterFloatAttributes plainNumberTexts()
    {
        return juce::AudioParameterFloatAttributes().withValueFromStringFunction ([] (const juce::String& t) { return plainNumberFromText (t); });
    }

    // Steps of 0.01 dB with a default of 0 dB, so the range passed in has to contain 0; for the
    // clamp that is the top end.
    std::unique_ptr<juce::AudioParameterFloat> makeLinearDb (const char* id, const char* name, float low, float high)
    {
        return std::make_unique<juce::AudioParameterFloat> (pid (id), name, juce::NormalisableRange<float> (low, high, 0.01f), 0.0f, plainNumberTexts());
    }

    std::unique_ptr<juce::AudioParameterBool> makeSwitch (const char* id, const char* name)
    {
        return std::make_unique<juce::AudioParameterBool> (pid (id), name, false);
    }

    std::unique_ptr<juce::AudioParameterFloat> makeRelease()
    {
        // The lambdas ignore the bounds handed to them, since the mappings use the same constants.
        // With no snap function given, release values are limited to the range but not rounded.
        juce::NormalisableRange<float> range (
            releaseMinMs,
            releaseMaxMs,
            [] (float, float, float n) { return releaseFromNormalised (n); },
            [] (float, float, float v) { return releaseToNormalised (v); });
        return std::make_unique<juce::AudioParameterFloat> (pid (ids::releaseMs), "Release", range, releaseKneeMs, plainNumberTexts());
    }

    // Shared by both filters, which differ only in the functions and bounds passed in. The bounds
    // must include the off value, hence 0 for the high-pass and 20001 for the low-pass, although
    // neither is a usable cutoff.
    std::unique_ptr<juce::AudioParameterFloat> makeFilter (const char* id,
                                                           const char* name,
                                                           float low,
                                                           float high,
                                                           float defaultHz,
                                                           float (*fromNorm) (float) noexcept,
                                                           float (*toNorm) (float) noexcept,
                                                           float (*snap) (float) noexcept,
                                                           juce::String (*toText) (float),
                                                           float (*fromText) (const juce::String&))
    {
        juce::NormalisableRange<float> range (
            low,
            high,
            [fromNorm] (float, float, float n) { return fromNorm (n); },
            [toNorm] (float, float, float v) { return toNorm (v); },
            [snap] (float, float, float v) { return snap (v); });

        auto attributes = juce::AudioParameterFloatAttributes()
                              .withStringFromValueFunction ([toText] (float v, int) { return toText (v); })
                              .withValueFromStringFunction ([fromText] (const juce::String& t) { return fromText (t); });

        return std::make_unique<juce::AudioParameterFloat> (pid (id), name, range, defaultHz, attributes);
    }

    // round() as the mappings use it: halves away from zero.
    float roundHz (float hz) noexcept { return std::round (hz); }

    /** A normalised value limited to 0..1; NaN, which a host or a damaged file can hand in,
        reads as 0 rather than travelling on into the mappings.
    */
    float unitRange (float normalised) noexcept { return std::isfinite (normalised) ? juce::jlimit (0.0f, 1.0f, normalised) : (normalised > 0.0f ? 1.0f : 0.0f); }
} // namespace

// The order of groups and children matches hostOrder in the header; moving an entry here means
// moving it there too.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    auto general = std::make_unique<juce::AudioProcessorParameterGroup> ("general", "General", "/");
    general->addChild (makeLinearDb (ids::inGainDb, "Input", -30.0f, 30.0f));
    general->addChild (makeLinearDb (ids::outGainDb, "Output", -30.0f, 30.0f));
    general->addChild (makeSwitch (ids::bypassOn, "Bypass"));

    auto mainLimiter = std::make_unique<juce::AudioProcessorParameterGroup> ("mainLimiter", "Main Limiter", "/");
    mainLimiter->addChild (makeLinearDb (ids::clampCeilDb, "Clamp", -30.0f, 0.0f));
    mainLimiter->addChild (makeRelease());

    auto advanced = std::make_unique<juce::AudioProcessorParameterGroup> ("advanced", "Advanced", "/");
    advanced->addChild (makeFilter (ids::inputHpf, "HPF", 0.0f, filterMaxHz, hpfOffHz, hpfFromNormalised, hpfToNormalised, hpfSnap, hpfToText, hpfFromText));
    advanced->addChild (makeFilter (ids::inputLpf, "LPF", filterMinHz, lpfOffHz, lpfOffHz, lpfFromNormalised, lpfToNormalised, lpfSnap, lpfToText, lpfFromText));
    // The position of each name is the LimiterMode value, so the list must not be reordered; the
    // default 1 is Safe.
    advanced->addChild (std::make_unique<juce::AudioParameterChoice> (pid (ids::safeLimiterMode), "Limiter Mode", juce::StringArray { "Off", "Safe", "Aggro" }, 1));
    advanced->addChild (std::make_unique<juce::AudioParameterChoice> (pid (ids::clampLinkMode), "Clamp Link", juce::StringArray { "Stereo", "Dual Mono" }, 0));

    auto character = std::make_unique<juce::AudioProcessorParameterGroup> ("character", "Character", "/");
    character->addChild (makeSwitch (ids::warm, "Warm"));
    character->addChild (makeSwitch (ids::clara, "Clara"));
    // Index order follows ToneMode, as the limiter and link choices follow their enums.
    character->addChild (std::make_unique<juce::AudioParameterChoice> (pid (ids::mode), "Mode", juce::StringArray { "Modern", "Vintage" }, 0));
    character->addChild (makeSwitch (ids::trafo, "Trafo"));
    character->addChild (makeSwitch (ids::tube, "Tube"));
    character->addChild (makeSwitch (ids::grit, "Grit"));
    character->addChild (makeSwitch (ids::fx, "FX"));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::move (general), std::move (mainLimiter), std::move (advanced), std::move (character));
    return layout;
}

float releaseFromNormalised (float normalised) noexcept
{
    const auto n = unitRange (normalised);
    if (n <= 0.5f)
        return releaseMinMs + 2.0f * n * (releaseKneeMs - releaseMinMs);

    // Rescales the upper half to 0..1 before squaring: position 0.75 gives t = 0.5 and 150 + 1850
    // * 0.25 = 612.5 ms. At 0.5 both halves give 150 ms, so the curve has no jump.
    const auto t = 2.0f * (n - 0.5f);
    return releaseKneeMs + (releaseMaxMs - releaseKneeMs) * t * t;
}

float releaseToNormalised (float ms) noexcept
{
    const auto v = juce::jlimit (releaseMinMs, releaseMaxMs, ms);
    if (v <= releaseKneeMs)
        return (v - releaseMinMs) / (releaseKneeMs - releaseMinMs) * 0.5f;

    // The square root undoes the squared upper half: 612.5 ms gives sqrt (462.5 / 1850) = 0.5, and
    // so position 0.75.
    return 0.5f + 0.5f * std::sqrt ((v - releaseKneeMs) / (releaseMaxMs - releaseKneeMs));
}

float hpfFromNormalised (float normalised) noexcept
{
    const auto n = unitRange (normalised);
    if (n <= offZoneWidth)
        return hpfOffHz;

    // Stretches what is left above the off zone to 0..1, so the 200 Hz knee lies at position 0.51,
    // not 0.5.
    const auto t = (n - offZoneWidth) / (1.0f - offZoneWidth);
    if (t <= 0.5f)
        return filterMinHz + 2.0f * t * (hpfKneeHz - filterMinHz);

    // Position 0.755 gives t = 0.75 and 200 * 100^0.5 = 2000 Hz.
    return hpfKneeHz * std::pow (filterMaxHz / hpfKneeHz, 2.0f * (t - 0.5f));
}

float hpfToNormalised (float hz) noexcept
{
    // Rounding comes before the off test, so 9.5 Hz counts as 10 Hz and stays on while 9.4 Hz is
    // off.
    auto r = roundHz (hz);
    if (r < filterMinHz)
        return 0.0f;

    // The lowest frequency sits a hair above the off zone, whose edge itself reads as off: 10 Hz
    // must come back as 10 Hz, not as off, from a saved state or a preset.
    const auto lowestOn = std::nextafter (offZoneWidth, 1.0f);
    r = std::min (r, filterMaxHz);
    // At exactly 10 Hz the sum is the off zone's edge, so the maximum lifts it to lowestOn.
    // Halfway, 105 Hz gives 0.02 + 0.5 * 0.49 = 0.265.
    if (r <= hpfKneeHz)
        return std::max (lowestOn, offZoneWidth + (r - filterMinHz) / std::max (hpfKneeHz - filterMinHz, 0.0001f) * ((1.0f - offZoneWidth) * 0.5f));

    const auto n = offZoneWidth + (1.0f - offZoneWidth) * (0.5f + 0.5f * std::log (r / hpfKneeHz) / std::log (filterMaxHz / hpfKneeHz));
    return juce::jlimit (lowestOn, 1.0f, n);
}

float hpfSnap (float hz) noexcept
{
    const auto r = roundHz (hz);
    // The negated comparison sends NaN to off as well, which a plain "less than" would let
    // through.
    return ! (r >= filterMinHz) ? hpfOffHz : std::min (r, filterMaxHz);
}

juce::String hpfToText (float hz)
{
    const auto r = hpfSnap (hz);
    return r < filterMinHz ? juce::String ("OFF") : juce::String (static_cast<int> (r));
}

float hpfFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.equalsIgnoreCase ("off"))
        return hpfOffHz;

    // Text the parser rejects arrives as 0 and therefore snaps to off.
    return hpfSnap (static_cast<float> (parseFrequencyText (trimmed)));
}

float lpfFromNormalised (float normalised) noexcept
{
    const auto n = unitRange (normalised);
    if (n >= 1.0f - offZoneWidth)
        return lpfOffHz;

    // The off zone is at the top here, so the scale starts at 0 and the 2000 Hz knee lies at
    // position 0.49.
    const auto t = n / (1.0f - offZoneWidth);
    if (t <= 0.5f)
        return filterMinHz + 2.0f * t * (lpfKneeHz - filterMinHz);

    return lpfKneeHz * std::pow (filterMaxHz / lpfKneeHz, 2.0f * (t - 0.5f));
}

float lpfToNormalised (float hz) noexcept
{
    // 20000.4 Hz rounds to 20000 and stays on; 20000.5 rounds to 20001, the off value.
    auto r = roundHz (hz);
    if (r > filterMaxHz)
        return 1.0f;

    // The highest frequency sits a hair below the off zone, whose edge itself reads as off.
    const auto highestOn = std::nextafter (1.0f - offZoneWidth, 0.0f);
    r = juce::jlimit (filterMinHz, filterMaxHz, r);
    if (r <= lpfKneeHz)
        return (r - filterMinHz) / std::max (lpfKneeHz - filterMinHz, 0.0001f) * ((1.0f - offZoneWidth) * 0.5f);

    const auto n = (1.0f - offZoneWidth) * (0.5f + 0.5f * std::log (r / lpfKneeHz) / std::log (filterMaxHz / lpfKneeHz));
    // 20000 Hz works out as the off zone's edge, so the upper limit pulls it down to highestOn.
    return juce::jlimit (0.0f, highestOn, n);
}

float lpfSnap (float hz) noexcept
{
    const auto r = roundHz (hz);
    // NaN fails the comparison and becomes off, as in hpfSnap; values below 10 Hz are raised to
    // 10.
    return ! (r <= filterMaxHz) ? lpfOffHz : juce::jlimit (filterMinHz, filterMaxHz, r);
}

juce::String lpfToText (float hz)
{
    const auto r = lpfSnap (hz);
    return r > filterMaxHz ? juce::String ("OFF") : juce::String (static_cast<int> (r));
}

float lpfFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.equalsIgnoreCase ("off"))
        return lpfOffHz;

    return lpfSnap (static_cast<float> (parseFrequencyText (trimmed)));
}

std::optional<double> tryParsePlainNumberText (const juce::String& text)
{
    auto s = text.trim();
    // "3,5" becomes "3.5", but "1,234.5" already has a point, keeps its comma and reads as 1.
    if (! s.containsChar ('.'))
        s = s.replaceFirstOccurrenceOf (",", ".");

    // The sign is dropped only for this check; s keeps it for the conversion. Demanding a digit,
    // or a point and a digit, turns away "nan", "inf" and empty text while letting "-.5" pass.
    const auto digits = s.startsWithChar ('+') || s.startsWithChar ('-') ? s.substring (1) : s;
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    if (! (isDigit (digits[0]) || (digits[0] == '.' && isDigit (digits[1]))))
        return std::nullopt;

    // The framework's reader takes the number at the start and stops at the first character
    // that cannot continue it, so any unit text after the number is ignored.
    const auto value = s.getDoubleValue();
    if (std::isnan (value))
        return std::nullopt;
    return value;
}

double parseFrequencyText (const juce::String& text)
{
    return tryParseFrequencyText (text).value_or (0.0);
}

std::optional<double> tryParseFrequencyText (const juce::String& text)
{
    auto s = text.trim();
    // Used only to match suffixes regardless of case; the cuts are made on s.
    const auto lower = s.toLowerCase();

    // Tested in this order, so "ms" and "sec" win over their trailing "s".
    if (lower.endsWith ("%"))
        s = s.dropLastCharacters (1);
    else if (lower.endsWith ("db"))
        s = s.dropLastCharacters (2);
    else if (lower.endsWith ("ms"))
        s = s.dropLastCharacters (2);
    else if (lower.endsWith ("sec"))
        s = s.dropLastCharacters (3);
    else if (lower.endsWith ("s"))
        s = s.dropLastCharacters (1);
    else if (lower.endsWith ("x"))
        s = s.dropLastCharacters (1);

    // Removes the space between number and unit, as in "250 ms", which the character check below
    // would reject.
    s = s.trim();

    bool hasDigit = false;
    bool hasPoint = false;
    int index = 0;
    // The whole remainder must be a plain number: a second point, a later sign, a comma or an
    // exponent such as "1e3" rejects the text.
    for (auto c : s)
    {
        if (c >= '0' && c <= '9')
            hasDigit = true;
        else if (c == '.' && ! hasPoint)
            hasPoint = true;
        else if ((c == '+' || c == '-') && index == 0)
            ;
        else
            return std::nullopt;
        ++index;
    }

    // Catches empty text and a lone sign or point, which pass the loop.
    if (! hasDigit)
        return std::nullopt;

    const auto value = s.getDoubleValue();
    // Unlike the plain-number reader, this one also turns away infinity, so callers get a finite
    // number or nothing.
    if (! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace kelvo::params

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

/** Parameter IDs, the layout the host sees, and the value mappings and texts beside it.

    Everything here is pure and thread-agnostic; the layout is built once by the processor's
    constructor on the message thread.
*/
namespace kelvo::params
{
namespace ids
{
    inline constexpr const char* inGainDb = "inGainDb";
    inline constexpr const char* outGainDb = "outGainDb";
    inline constexpr const char* bypassOn = "bypassOn";
    inline constexpr const char* clampCeilDb = "clampCeilDb";
    inline constexpr const char* releaseMs = "releaseMs";
    inline constexpr const char* inputHpf = "inputHpf";
    inline constexpr const char* inputLpf = "inputLpf";
    inline constexpr const char* safeLimiterMode = "safeLimiterMode";
    inline constexpr const char* clampLinkMode = "clampLinkMode";
    inline constexpr const char* warm = "warm";
    inline constexpr const char* clara = "clara";
    inline constexpr const char* mode = "mode";
    inline constexpr const char* trafo = "trafo";
    inline constexpr const char* tube = "tube";
    inline constexpr const char* grit = "grit";
    inline constexpr const char* fx = "fx";
} // namespace ids

/** The sixteen IDs in the order the host sees them. */
inline constexpr std::array<const char*, 16> hostOrder {
    ids::inGainDb,
    ids::outGainDb,
    ids::bypassOn,
    ids::clampCeilDb,
    ids::releaseMs,
    ids::inputHpf,
    ids::inputLpf,
    ids::safeLimiterMode,
    ids::clampLinkMode,
    ids::warm,
    ids::clara,
    ids::mode,
    ids::trafo,
    ids::tube,
    ids::grit,
    ids::fx
};

/** The state tree's type, also the root tag of preset files. */
inline constexpr const char* stateType = "KelvoParams";

// Choice indices are the meaning the chain reads.
enum class LimiterMode
{
    off = 0,
    safe = 1,
    aggro = 2
};
enum class LinkMode
{
    stereo = 0,
    dualMono = 1
};
enum class ToneMode
{
    modern = 0,
    vintage = 1
};

// Fixed values of the two filter parameters that mean "off".
inline constexpr float hpfOffHz = 0.0f;
inline constexpr float lpfOffHz = 20001.0f;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Release: linear 1..150 ms over the lower half, quadratic 150..2000 ms over the upper half.
float releaseFromNormalised (float normalised) noexcept;
float releaseToNormalised (float ms) noexcept;

// High-pass: an off zone at the bottom, linear 10..200 Hz, logarithmic 200 Hz..20 kHz.
float hpfFromNormalised (float normalised) noexcept;
float hpfToNormalised (float hz) noexcept;
float hpfSnap (float hz) noexcept;
juce::String hpfToText (float hz);
float hpfFromText (const juce::String& text);

// Low-pass: linear 10..2000 Hz, logarithmic 2..20 kHz, an off zone at the top.
float lpfFromNormalised (float normalised) noexcept;
float lpfToNormalised (float hz) noexcept;
float lpfSnap (float hz) noexcept;
juce::String lpfToText (float hz);
float lpfFromText (const juce::String& text);

/** Reads a host's or a user's text for the plain-number parameters (the gains, the ceiling, the
    release): the number the text starts with, whatever follows it, so "5 dB", "-3dB" and "250 ms"
    read as 5, -3 and 250; a decimal comma reads as a point when the text has no point. Nothing
    when the text does not start with a number. The value may be infinite ("1e999"); callers limit
    it to the range. The host's text entry and the editor's typed entry both read through this.
*/
std::optional<double> tryParsePlainNumberText (const juce::String& text);

/** Lenient number reading for typed frequencies: strips one trailing "%", "dB", "ms", "sec",
    "s" or "x" and accepts plain decimal digits with an optional sign and point; anything else
    reads as 0.
*/
double parseFrequencyText (const juce::String& text);

/** The same reading, telling a number apart from text the parser does not accept. */
std::optional<double> tryParseFrequencyText (const juce::String& text);
} // namespace kelvo::params

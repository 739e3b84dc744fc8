#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

/** A fixed filter frequency kept below Nyquist, for the rare host running below twice its value. */
inline double limitBelowNyquist (double hz, double sampleRate) noexcept
{
    return std::min (hz, 0.49 * sampleRate);
}

/** Normalised second-order coefficients (a0 = 1), taken from the framework's coefficient makers. */
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    static BiquadCoefficients from (const juce::IIRCoefficients& c) noexcept
    {
        return { c.coefficients[0], c.coefficients[1], c.coefficients[2], c.coefficients[3], c.coefficients[4] };
    }

    static BiquadCoefficients from (const juce::dsp::IIR::Coefficients<float>& c) noexcept
    {
        const auto* raw = c.getRawCoefficients();
        return { raw[0], raw[1], raw[2], raw[3], raw[4] };
    }
};

/** One biquad for up to two channels in transposed direct form II, with the per-channel state side
    by side so both channels of a frame run together.

    process() computes, operation for operation, what juce::dsp::IIR::Filter<float>::processSample
    does; processSnapped() adds the snap of tiny outputs to zero that juce::IIRFilter applies, so
    results equal the framework filters bit for bit without their per-sample call overhead.
    Audio thread only, apart from construction.
*/
struct StereoBiquad
{
    BiquadCoefficients c;
    float s1[2] = { 0.0f, 0.0f };
    float s2[2] = { 0.0f, 0.0f };

    void clear() noexcept
    {
        s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
    }

    bool hasFiniteState() const noexcept
    {
        return std::isfinite (s1[0]) && std::isfinite (s1[1]) && std::isfinite (s2[0]) && std::isfinite (s2[1]);
    }

    float process (int channel, float x) noexcept
    {
        const auto out = (c.b0 * x) + s1[channel];
        s1[channel] = (c.b1 * x) - (c.a1 * out) + s2[channel];
        s2[channel] = (c.b2 * x) - (c.a2 * out);
        return out;
    }

    float processSnapped (int channel, float x) noexcept
    {
        auto out = c.b0 * x + s1[channel];
#if JUCE_INTEL
        // juce::IIRFilter flushes outputs within +-1e-8 (and NaN) to zero on Intel before feeding them back.
        if (! (out < -1.0e-8f || out > 1.0e-8f))
            out = 0.0f;
#endif
        s1[channel] = c.b1 * x - c.a1 * out + s2[channel];
        s2[channel] = c.b2 * x - c.a2 * out;
        return out;
    }
};

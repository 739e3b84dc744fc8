#pragma once

#include "processor/dsp/Vec4.h"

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

/** One biquad in transposed direct form II for both channels of a frame at once (lanes 0 and 1;
    the other lanes idle), or two biquads on the same input, one in lanes 0-1 and one in lanes 2-3,
    fed with pairTwice().

    process() computes, lane by lane and operation for operation, what
    juce::dsp::IIR::Filter<float>::processSample does; processSnapped() adds the snap of tiny
    outputs to zero that juce::IIRFilter applies on Intel, so results equal the framework filters
    bit for bit without their per-sample call overhead. Audio thread only, apart from construction.
*/
struct StereoBiquad
{
    /** The coefficients, each repeated across the lanes. */
    struct
    {
        kelvo::dsp::Vec4 b0, b1, b2, a1, a2;
    } c {};
    kelvo::dsp::Vec4 s1 {}, s2 {};
    kelvo::dsp::Vec4 snapAbove = kelvo::dsp::splat (1.0e-8f), snapBelow = kelvo::dsp::splat (-1.0e-8f);

    void setCoefficients (const BiquadCoefficients& k) noexcept
    {
        using kelvo::dsp::splat;
        c = { splat (k.b0), splat (k.b1), splat (k.b2), splat (k.a1), splat (k.a2) };
    }

    /** Two filters in one: first in lanes 0-1, second in lanes 2-3. */
    void setCoefficients (const BiquadCoefficients& first, const BiquadCoefficients& second) noexcept
    {
        using kelvo::dsp::Vec4;
        const auto pair = [] (float a, float b) { return Vec4 { a, a, b, b }; };
        c = { pair (first.b0, second.b0), pair (first.b1, second.b1), pair (first.b2, second.b2), pair (first.a1, second.a1), pair (first.a2, second.a2) };
    }

    void clear() noexcept
    {
        s1 = kelvo::dsp::Vec4 {};
        s2 = kelvo::dsp::Vec4 {};
    }

    bool hasFiniteState() const noexcept
    {
        // x - x is 0 for every finite x and NaN for infinities and NaN.
        const auto z = (s1 - s1) + (s2 - s2);
        return z[0] == 0.0f && z[1] == 0.0f && z[2] == 0.0f && z[3] == 0.0f;
    }

    /** A frame's two channels {l, r, 0, 0} as {l, r, l, r}, the input of a pair of filters. */
    static kelvo::dsp::Vec4 pairTwice (kelvo::dsp::Vec4 frame) noexcept
    {
        return __builtin_shufflevector (frame, frame, 0, 1, 0, 1);
    }

    /** The second filter's output (lanes 2-3) moved to lanes 0-1. */
    static kelvo::dsp::Vec4 secondPair (kelvo::dsp::Vec4 both) noexcept
    {
        return __builtin_shufflevector (both, both, 2, 3, 2, 3);
    }

    kelvo::dsp::Vec4 process (kelvo::dsp::Vec4 x) noexcept
    {
        const auto out = (c.b0 * x) + s1;
        s1 = (c.b1 * x) - (c.a1 * out) + s2;
        s2 = (c.b2 * x) - (c.a2 * out);
        return out;
    }

    kelvo::dsp::Vec4 processSnapped (kelvo::dsp::Vec4 x) noexcept
    {
        auto out = c.b0 * x + s1;
#if JUCE_INTEL
        // juce::IIRFilter flushes outputs within +-1e-8 (and NaN) to zero before feeding them back.
        out = ((out < snapBelow) | (out > snapAbove)) ? out : kelvo::dsp::Vec4 {};
#endif
        s1 = c.b1 * x - c.a1 * out + s2;
        s2 = c.b2 * x - c.a2 * out;
        return out;
    }
};

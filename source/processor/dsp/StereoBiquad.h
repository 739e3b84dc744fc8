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

/** Two StereoBiquads side by side in one eight-lane vector, the first in lanes 0-3 and the second
    in lanes 4-7, each lane with its StereoBiquad's arithmetic operation for operation (with the
    snap of processSnapped() when snapped). A plain value for a frame loop to keep in registers.
*/
template <bool snapped>
struct EightLaneBiquad
{
    using Vec4 = kelvo::dsp::Vec4;
    using Vec8 = kelvo::dsp::Vec8;

    Vec8 b0, b1, b2, a1, a2, s1, s2;

    EightLaneBiquad (const StereoBiquad& low, const StereoBiquad& high) noexcept
        : b0 (join (low.c.b0, high.c.b0)),
          b1 (join (low.c.b1, high.c.b1)),
          b2 (join (low.c.b2, high.c.b2)),
          a1 (join (low.c.a1, high.c.a1)),
          a2 (join (low.c.a2, high.c.a2)),
          s1 (join (low.s1, high.s1)),
          s2 (join (low.s2, high.s2))
    {
    }

    static Vec8 join (Vec4 low, Vec4 high) noexcept { return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7); }
    static Vec4 lower (Vec8 v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
    static Vec4 upper (Vec8 v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }

    [[gnu::always_inline]] Vec8 process (Vec8 x) noexcept
    {
        auto out = b0 * x + s1;
        if constexpr (snapped)
        {
#if JUCE_INTEL
            out = ((out < kelvo::dsp::splatAs<Vec8> (-1.0e-8f)) | (out > kelvo::dsp::splatAs<Vec8> (1.0e-8f))) ? out : Vec8 {};
#endif
        }
        s1 = b1 * x - a1 * out + s2;
        s2 = b2 * x - a2 * out;
        return out;
    }

    /** process() in which the lanes set in keep leave their state as it was (their filters do not
        step); their outputs are not to be used.
    */
    [[gnu::always_inline]] Vec8 processKeeping (Vec8 x, kelvo::dsp::Mask8 keep) noexcept
    {
        const auto keptS1 = s1, keptS2 = s2;
        const auto out = process (x);
        s1 = keep ? keptS1 : s1;
        s2 = keep ? keptS2 : s2;
        return out;
    }
};


#pragma once

#include <algorithm>
#include <cmath>

/** Pure per-sample maths shared by the colour stages. Everything here is stateless and safe on
    any thread.
*/
namespace kelvo::dsp
{
/** A colour stage runs only for samples whose amount is above this. */
inline constexpr float amountThreshold = 0.0001f;

/** The rational saturator R(z) = q (27 + q^2) / (27 + 9 q^2) with q = z limited to -3..3.
    A tanh-like curve with slope 1 at 0 that reaches exactly +-1 at |z| = 3 and stays there.
*/
constexpr float rationalSaturator (float z) noexcept
{
    const float q = z < -3.0f ? -3.0f : (z > 3.0f ? 3.0f : z);
    const float q2 = q * q;
    return q * (27.0f + q2) / (27.0f + 9.0f * q2);
}

/** The smoothstep 3u^2 - 2u^3 of u limited to 0..1. */
constexpr float smoothStep (float u) noexcept
{
    const float v = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    return v * v * (3.0f - 2.0f * v);
}

/** The smooth weight W(a; lo, hi): 0 at or below lo, 1 at or above hi, a smoothstep between. */
constexpr float smoothWeight (float a, float lo, float hi) noexcept
{
    if (a <= lo)
        return 0.0f;
    if (a >= hi)
        return 1.0f;
    return smoothStep ((a - lo) / (hi - lo));
}

/** The same weight with the reciprocal of (hi - lo) precomputed, for windows fixed per chunk. */
constexpr float smoothWeightFast (float a, float lo, float hi, float inverseWidth) noexcept
{
    if (a <= lo)
        return 0.0f;
    if (a >= hi)
        return 1.0f;
    const float u = (a - lo) * inverseWidth;
    return u * u * (3.0f - 2.0f * u);
}

/** 10^(dB/20). */
inline float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db * 0.05f);
}

/** 20 log10 (max (z, 1e-12)), not below -100 dB: the level scale of the grit compressor. */
inline float levelToDb (float z) noexcept
{
    return std::max (20.0f * std::log10 (std::max (z, 1.0e-12f)), -100.0f);
}
} // namespace kelvo::dsp

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/** Pure per-sample maths shared by the colour stages. Everything here is stateless and safe on
    any thread.
*/
namespace kelvo::dsp
{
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

/** 2^x within about 2 ulp for x in -126..126 (limited to that range), without a library call:
    round-to-nearest split into integer and fraction, a degree-7 series for 2^f on -0.5..0.5 and
    the exponent written straight into the float's bits. NaN gives NaN.
*/
inline float fastExp2 (float x) noexcept
{
    if (! (x > -126.0f))
        return x != x ? x : 0.0f; // NaN stays NaN; far below the float range is 0
    x = std::min (x, 126.0f);

    // Adding and removing 1.5 x 2^23 rounds to the nearest integer in the default rounding mode.
    constexpr float roundingMagic = 12582912.0f;
    const auto k = (x + roundingMagic) - roundingMagic;
    const auto f = x - k; // -0.5..0.5

    // 2^f = sum (f ln 2)^i / i!, in Estrin's order to keep the dependency chain short.
    const auto f2 = f * f;
    const auto f4 = f2 * f2;
    const auto p = (1.0f + 0.69314718f * f) + f2 * (0.24022651f + 5.5504109e-2f * f)
                   + f4 * ((9.6181291e-3f + 1.3333558e-3f * f) + f2 * (1.5403530e-4f + 1.5252734e-5f * f));

    const auto bits = static_cast<std::uint32_t> (static_cast<std::int32_t> (k) + 127) << 23;
    float scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

/** log2 (x) within about 1e-7 absolute for normal positive x, without a library call: the float's
    exponent plus a short atanh series of the mantissa folded around sqrt(2). x is expected
    positive and normal (callers floor it first).
*/
inline float fastLog2 (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    auto exponent = static_cast<float> (static_cast<std::int32_t> ((bits >> 23) & 0xffu) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &bits, sizeof (m));
    if (m > 1.41421356f)
    {
        m *= 0.5f;
        exponent += 1.0f;
    }

    // ln m = 2 atanh (s), s = (m - 1) / (m + 1), |s| <= 0.172.
    const auto s = (m - 1.0f) / (m + 1.0f);
    const auto s2 = s * s;
    const auto s4 = s2 * s2;
    const auto series = (1.0f + 3.3333333e-1f * s2) + s4 * ((2.0e-1f + 1.4285714e-1f * s2) + s4 * (1.1111111e-1f + 9.0909091e-2f * s2));
    const auto lnM = 2.0f * s * series;
    return exponent + lnM * 1.44269504f;
}

/** tanh within about 3 ulp, without a library call: an odd series below 0.5 and
    1 - 2 / (e^(2|x|) + 1) above, saturating to +-1 from |x| = 9. NaN gives NaN.
*/
inline float fastTanh (float x) noexcept
{
    const auto a = std::abs (x);
    float t;
    if (a < 0.5f)
    {
        const auto a2 = a * a;
        const auto a4 = a2 * a2;
        const auto a8 = a4 * a4;
        t = a * ((1.0f + -3.3333334e-1f * a2) + a4 * (1.3333334e-1f + -5.3968254e-2f * a2) + a8 * ((2.1869488e-2f + -8.8632355e-3f * a2) + a4 * (3.5921280e-3f + -1.4558344e-3f * a2)));
    }
    else
    {
        const auto e = fastExp2 (std::min (a, 9.0f) * 2.88539008f); // e^(2a) = 2^(2a log2 e)
        t = 1.0f - 2.0f / (e + 1.0f);
    }
    return std::copysign (t, x);
}

/** sin (y) for y in -pi..pi within about 1e-7 absolute: folded to -pi/2..pi/2, odd series to y^13. */
inline float fastSin (float y) noexcept
{
    constexpr auto halfPi = 1.57079633f;
    // pi split into the nearest float and its remainder, so pi - y is exact to float rounding.
    constexpr auto piHigh = 3.14159274f;
    constexpr auto piLow = -8.74227766e-8f;
    if (y > halfPi)
        y = (piHigh - y) + piLow;
    else if (y < -halfPi)
        y = (-piHigh - y) - piLow;
    const auto y2 = y * y;
    const auto y4 = y2 * y2;
    return y * ((1.0f + -1.6666667e-1f * y2) + y4 * (8.3333333e-3f + -1.9841270e-4f * y2) + y4 * y4 * ((2.7557319e-6f + -2.5052108e-8f * y2) + y4 * 1.6059044e-10f));
}

/** 10^(dB/20); -100 dB and below is silence, 0. */
inline float dbToGain (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

/** 20 log10 (max (z, 1e-12)), not below -100 dB: the level scale of the grit compressor. */
inline float levelToDb (float z) noexcept
{
    return std::max (20.0f * std::log10 (std::max (z, 1.0e-12f)), -100.0f);
}
/** levelToDb through fastLog2, for per-sample use. */
inline float fastLevelToDb (float z) noexcept
{
    // 20 log10 (z) = 20 log10 (2) log2 (z)
    return std::max (6.0205999f * fastLog2 (std::max (z, 1.0e-12f)), -100.0f);
}

/** dbToGain through fastExp2, for per-sample use. */
inline float fastDbToGain (float db) noexcept
{
    // 10^(dB/20) = 2^(dB log2 (10) / 20)
    return fastExp2 (db * 0.16609640f);
}
} // namespace kelvo::dsp

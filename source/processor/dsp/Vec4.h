#pragma once

#include "processor/dsp/DspMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

/** Four floats processed together, for running both channels of a frame (lanes 0 and 1) through
    one set of instructions. Built on the compiler's vector extensions (GCC, Clang), which map to
    SSE on x86-64 and NEON on ARM. Every function gives, lane by lane, exactly the result of its
    scalar counterpart in DspMath.h: the same operations in the same order.
*/
/** Marks a chunk-level function to be built twice, for AVX and for the baseline instruction set, with
    the loader picking the one the processor runs. The AVX build does the same operations in the same
    order (AVX alone brings no fused multiply-add), so both give identical results; its
    three-operand forms save the register copies the baseline's two-operand forms need. Only GCC
    on x86-64 Linux: clang cannot give a function defined in a header clones in several files, and
    a thread-sanitizer build crashes in the loader's choice, which runs before the sanitizer starts.
*/
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__) \
    && ! defined(__SANITIZE_ADDRESS__)
    #define KELVO_AVX_CLONES __attribute__ ((target_clones ("avx", "default")))
#else
    #define KELVO_AVX_CLONES
#endif

namespace kelvo::dsp
{
using Vec4 = float __attribute__ ((vector_size (16)));
using Mask4 = std::int32_t __attribute__ ((vector_size (16)));

inline Vec4 splat (float v) noexcept
{
    return Vec4 { v, v, v, v };
}

/** frame[0] and, in stereo, frame[1] into lanes 0 and 1; the rest 0. */
inline Vec4 loadFrame (const float* frame, int numChannels) noexcept
{
    return Vec4 { frame[0], numChannels > 1 ? frame[1] : 0.0f, 0.0f, 0.0f };
}

inline void storeFrame (Vec4 v, float* frame, int numChannels) noexcept
{
    frame[0] = v[0];
    if (numChannels > 1)
        frame[1] = v[1];
}

inline Mask4 toBits (Vec4 v) noexcept
{
    Mask4 bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

inline Vec4 fromBits (Mask4 bits) noexcept
{
    Vec4 v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

/** True when lane 0 or 1 of the mask is set. */
inline bool anyOfFirstTwo (Mask4 mask) noexcept
{
    return (mask[0] | mask[1]) != 0;
}

/** True when any lane of the mask is set. */
inline bool anyOf (Mask4 mask) noexcept
{
    return ((mask[0] | mask[1]) | (mask[2] | mask[3])) != 0;
}

/** True when every lane of the mask is set. */
inline bool allOf (Mask4 mask) noexcept
{
    return ((mask[0] & mask[1]) & (mask[2] & mask[3])) != 0;
}

/** Four consecutive floats from memory, and back. */
inline Vec4 load4 (const float* source) noexcept
{
    Vec4 v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

inline void store4 (Vec4 v, float* destination) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

inline Vec4 select (Mask4 mask, Vec4 ifTrue, Vec4 ifFalse) noexcept
{
    return mask ? ifTrue : ifFalse;
}

inline Vec4 abs (Vec4 v) noexcept
{
    return fromBits (toBits (v) & 0x7fffffff);
}

inline Vec4 copySign (Vec4 magnitude, Vec4 sign) noexcept
{
    constexpr auto signBit = static_cast<std::int32_t> (0x80000000u);
    return fromBits ((toBits (magnitude) & ~signBit) | (toBits (sign) & signBit));
}

/** std::min (a, b) lane by lane: b < a ? b : a. */
inline Vec4 min (Vec4 a, Vec4 b) noexcept
{
    return b < a ? b : a;
}

/** std::max (a, b) lane by lane: a < b ? b : a. */
inline Vec4 max (Vec4 a, Vec4 b) noexcept
{
    return a < b ? b : a;
}

/** The largest magnitude in data, 0 for none; NaN samples are passed over, as by a running
    std::max (peak, |x|). Four samples per step; the maximum is exact, so the order does not matter.
*/
inline float peakMagnitude (const float* data, int numSamples) noexcept
{
    // Two running maxima, so each waits for every other step only.
    Vec4 peak4 {}, other4 {};
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        peak4 = max (peak4, abs (load4 (data + i)));
        other4 = max (other4, abs (load4 (data + i + 4)));
    }
    for (; i + 4 <= numSamples; i += 4)
        peak4 = max (peak4, abs (load4 (data + i)));
    peak4 = max (peak4, other4);
    auto peak = std::max (std::max (peak4[0], peak4[1]), std::max (peak4[2], peak4[3]));
    for (; i < numSamples; ++i)
        peak = std::max (peak, std::abs (data[i]));
    return peak;
}

/** peakMagnitude() of a left and an optional right channel (0 without one) in one pass. */
[[gnu::always_inline]] inline std::array<float, 2> peakMagnitudes (const float* left, const float* right, int numSamples) noexcept
{
    if (right == nullptr)
        return { peakMagnitude (left, numSamples), 0.0f };
    Vec4 left4 {}, right4 {}, otherLeft4 {}, otherRight4 {};
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        left4 = max (left4, abs (load4 (left + i)));
        right4 = max (right4, abs (load4 (right + i)));
        otherLeft4 = max (otherLeft4, abs (load4 (left + i + 4)));
        otherRight4 = max (otherRight4, abs (load4 (right + i + 4)));
    }
    for (; i + 4 <= numSamples; i += 4)
    {
        left4 = max (left4, abs (load4 (left + i)));
        right4 = max (right4, abs (load4 (right + i)));
    }
    left4 = max (left4, otherLeft4);
    right4 = max (right4, otherRight4);
    auto leftPeak = std::max (std::max (left4[0], left4[1]), std::max (left4[2], left4[3]));
    auto rightPeak = std::max (std::max (right4[0], right4[1]), std::max (right4[2], right4[3]));
    for (; i < numSamples; ++i)
    {
        leftPeak = std::max (leftPeak, std::abs (left[i]));
        rightPeak = std::max (rightPeak, std::abs (right[i]));
    }
    return { leftPeak, rightPeak };
}

/** Constants of the vector maths, kept in memory (defined in Vec4.cpp) so the compiler folds them
    into the arithmetic as memory operands instead of rebuilding each broadcast from a scalar.
*/
struct VecConstants
{
    Vec4 zero, one, two, three, half, minusThree, nine, twentySeven;
    Vec4 minus126, plus126, roundingMagic;
    Vec4 exp2C1, exp2C2, exp2C3, exp2C4, exp2C5, exp2C6, exp2C7;
    Vec4 tanhC1, tanhC2, tanhC3, tanhC4, tanhC5, tanhC6, tanhC7, tanhLimit, twoLog2e;
    Vec4 halfPi, minusHalfPi, piHigh, minusPiHigh, piLow, sinC1, sinC2, sinC3, sinC4, sinC5, sinC6;
    Vec4 sqrtTwo, log2C1, log2C2, log2C3, log2C4, log2C5, log2e;
    Mask4 exponentBias;
};

extern const VecConstants vecConstants;

/** rationalSaturator per lane. */
inline Vec4 rationalSaturator (Vec4 z) noexcept
{
    const auto& k = vecConstants;
    const auto q = z < k.minusThree ? k.minusThree : (z > k.three ? k.three : z);
    const auto q2 = q * q;
    return q * (k.twentySeven + q2) / (k.twentySeven + k.nine * q2);
}

/** smoothWeightFast per lane, with the window given as vectors. */
inline Vec4 smoothWeightFast (Vec4 a, Vec4 lo, Vec4 hi, Vec4 inverseWidth) noexcept
{
    const auto& k = vecConstants;
    const auto u = (a - lo) * inverseWidth;
    const auto w = u * u * (k.three - k.two * u);
    return a <= lo ? k.zero : (a >= hi ? k.one : w);
}

/** smoothStep per lane. */
inline Vec4 smoothStep (Vec4 u) noexcept
{
    const auto& k = vecConstants;
    const auto v = u < k.zero ? k.zero : (u > k.one ? k.one : u);
    return v * v * (k.three - k.two * v);
}

/** fastExp2 per lane. */
inline Vec4 fastExp2 (Vec4 x) noexcept
{
    const auto& k = vecConstants;
    const auto isNan = x != x;
    const auto isTiny = ! (x > k.minus126);
    const auto clamped = min (select (isTiny, k.zero, x), k.plus126);

    const auto n = (clamped + k.roundingMagic) - k.roundingMagic;
    const auto f = clamped - n;
    const auto f2 = f * f;
    const auto f4 = f2 * f2;
    const auto p = (k.one + k.exp2C1 * f) + f2 * (k.exp2C2 + k.exp2C3 * f)
                   + f4 * ((k.exp2C4 + k.exp2C5 * f) + f2 * (k.exp2C6 + k.exp2C7 * f));

    const auto result = p * fromBits ((__builtin_convertvector(n, Mask4) + k.exponentBias) << 23);
    return select (isNan, x, select (isTiny, k.zero, result));
}

/** fastLog2 per lane, for positive normal x (the callers floor it first). */
inline Vec4 fastLog2 (Vec4 x) noexcept
{
    const auto& k = vecConstants;
    const auto bits = toBits (x);
    auto exponent = __builtin_convertvector(((bits >> 23) & 0xff) - k.exponentBias, Vec4);
    auto m = fromBits ((bits & 0x007fffff) | 0x3f800000);
    const auto isHigh = m > k.sqrtTwo;
    m = select (isHigh, m * k.half, m);
    exponent = select (isHigh, exponent + k.one, exponent);

    const auto s = (m - k.one) / (m + k.one);
    const auto s2 = s * s;
    const auto s4 = s2 * s2;
    const auto series = (k.one + k.log2C1 * s2) + s4 * ((k.log2C2 + k.log2C3 * s2) + s4 * (k.log2C4 + k.log2C5 * s2));
    const auto lnM = k.two * s * series;
    return exponent + lnM * k.log2e;
}

/** fastTanh per lane: both branches are computed and the right one chosen per lane, the
    exponential only when some lane needs it.
*/
inline Vec4 fastTanh (Vec4 x) noexcept
{
    const auto& k = vecConstants;
    const auto a = abs (x);
    const auto isSmall = a < k.half;

    const auto a2 = a * a;
    const auto a4 = a2 * a2;
    const auto a8 = a4 * a4;
    const auto series = a * ((k.one + k.tanhC1 * a2) + a4 * (k.tanhC2 + k.tanhC3 * a2) + a8 * ((k.tanhC4 + k.tanhC5 * a2) + a4 * (k.tanhC6 + k.tanhC7 * a2)));
    // Quiet material keeps every lane in the series: then the exponential is not needed.
    if (allOf (isSmall))
        return copySign (series, x);

    const auto e = fastExp2 (min (a, k.tanhLimit) * k.twoLog2e);
    const auto viaExp = k.one - k.two / (e + k.one);

    return copySign (select (isSmall, series, viaExp), x);
}
/** fastSin per lane (y in -pi..pi). */
inline Vec4 fastSin (Vec4 y) noexcept
{
    const auto& k = vecConstants;
    y = y > k.halfPi ? (k.piHigh - y) + k.piLow : (y < k.minusHalfPi ? (k.minusPiHigh - y) - k.piLow : y);
    const auto y2 = y * y;
    const auto y4 = y2 * y2;
    return y * ((k.one + k.sinC1 * y2) + y4 * (k.sinC2 + k.sinC3 * y2) + y4 * y4 * ((k.sinC4 + k.sinC5 * y2) + y4 * k.sinC6));
}
} // namespace kelvo::dsp

#pragma once

#include "processor/dsp/DspMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE__)
    #include <xmmintrin.h>
#endif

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
    #define KELVO_AVX_CLONES __attribute__ ((target_clones ("avx2", "avx", "default")))
#else
    #define KELVO_AVX_CLONES
#endif

namespace kelvo::dsp
{
using Vec4 = float __attribute__ ((vector_size (16)));
using Mask4 = std::int32_t __attribute__ ((vector_size (16)));

/** Eight floats, for the stateless passes that run along one channel: one instruction each where
    the processor has 256-bit registers (the AVX2 build), two of the four-lane kind elsewhere.
    Every function below that takes a Vec4 takes a Vec8 too, with the same operations per lane.
    The ones that can take a Vec8 are always inlined: a Vec8 never crosses a call, whose passing
    convention would differ between the AVX and the baseline builds.
*/
using Vec8 = float __attribute__ ((vector_size (32)));
using Mask8 = std::int32_t __attribute__ ((vector_size (32)));

/** The mask type of a vector type, and whether a type is one of the two vector types. */
template <typename V>
struct VecTraits;
template <>
struct VecTraits<Vec4>
{
    using Mask = Mask4;
    static constexpr int size = 4;
};
template <>
struct VecTraits<Vec8>
{
    using Mask = Mask8;
    static constexpr int size = 8;
};
template <typename V>
using MaskOf = typename VecTraits<V>::Mask;
/** The vector type of a mask type. */
template <typename M>
using VecOfMask = std::conditional_t<std::is_same_v<M, Mask4>, Vec4, Vec8>;

/** Limits a template to Vec4 and Vec8, so the names below do not catch plain floats. */
template <typename V>
using IfVec = std::enable_if_t<std::is_same_v<V, Vec4> || std::is_same_v<V, Vec8>, V>;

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

template <typename V>
[[gnu::always_inline]] inline MaskOf<V> toBits (V v) noexcept
{
    MaskOf<V> bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}

template <typename M>
[[gnu::always_inline]] inline VecOfMask<M> fromBits (M bits) noexcept
{
    VecOfMask<M> v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

/** The masks below come from comparisons: every lane all ones or all zeros. On x86 their lanes'
    sign bits, gathered into an int by one instruction, say which are set; elsewhere the lanes are
    read one by one.
*/
[[gnu::always_inline]] inline int setLanes (Mask4 mask) noexcept
{
#if defined(__SSE__)
    return _mm_movemask_ps (reinterpret_cast<__m128> (mask));
#else
    return (mask[0] != 0 ? 1 : 0) | (mask[1] != 0 ? 2 : 0) | (mask[2] != 0 ? 4 : 0) | (mask[3] != 0 ? 8 : 0);
#endif
}

/** True when lane 0 or 1 of the mask is set. */
inline bool anyOfFirstTwo (Mask4 mask) noexcept
{
    return (setLanes (mask) & 3) != 0;
}

/** True when any lane of the mask is set. */
inline bool anyOf (Mask4 mask) noexcept
{
    return setLanes (mask) != 0;
}

[[gnu::always_inline]] inline bool anyOf (Mask8 mask) noexcept
{
    const Mask4 low = __builtin_shufflevector (mask, mask, 0, 1, 2, 3);
    const Mask4 high = __builtin_shufflevector (mask, mask, 4, 5, 6, 7);
    return anyOf (low | high);
}

/** True when every lane of the mask is set. */
inline bool allOf (Mask4 mask) noexcept
{
    return setLanes (mask) == 15;
}

[[gnu::always_inline]] inline bool allOf (Mask8 mask) noexcept
{
    const Mask4 low = __builtin_shufflevector (mask, mask, 0, 1, 2, 3);
    const Mask4 high = __builtin_shufflevector (mask, mask, 4, 5, 6, 7);
    return allOf (low & high);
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

/** Four or eight consecutive floats from memory, by the vector type, and back. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> loadVec (const float* source) noexcept
{
    V v;
    std::memcpy (&v, source, sizeof (v));
    return v;
}

template <typename V, typename = IfVec<V>>
[[gnu::always_inline]] inline void storeVec (V v, float* destination) noexcept
{
    std::memcpy (destination, &v, sizeof (v));
}

/** Calls fn (V {}, i) with V = Vec8 for i = 0, 8, ... while eight values fit in numSamples, then
    with V = Vec4 while four fit; returns where the whole groups end.
*/
template <typename Fn>
[[gnu::always_inline]] inline int forEachGroup (int numSamples, Fn&& fn) noexcept
{
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
        fn (Vec8 {}, i);
    for (; i + 4 <= numSamples; i += 4)
        fn (Vec4 {}, i);
    return i;
}

/** A Vec4 of repeated values as the vector type V (itself, or twice over for a Vec8). */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> widen (Vec4 v) noexcept
{
    if constexpr (std::is_same_v<V, Vec4>)
        return v;
    else
        return __builtin_shufflevector (v, v, 0, 1, 2, 3, 0, 1, 2, 3);
}

/** Four lanes kept twice over in memory, for constants that eight-sample code reads as they stand
    (an operand straight from memory, with no shuffle) and four-sample code reads the first half of.
    Converts from and to Vec4.
*/
struct Lanes
{
    Vec8 both {};

    Lanes() = default;
    Lanes (Vec4 four) noexcept
        : both (__builtin_shufflevector (four, four, 0, 1, 2, 3, 0, 1, 2, 3))
    {
    }

    operator Vec4() const noexcept { return __builtin_shufflevector (both, both, 0, 1, 2, 3); }
};

/** The lanes as the vector type V. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> widen (const Lanes& lanes) noexcept
{
    if constexpr (std::is_same_v<V, Vec4>)
        return Vec4 (lanes);
    else
        return lanes.both;
}

template <typename V>
[[gnu::always_inline]] inline IfVec<V> splatAs (float v) noexcept
{
    return widen<V> (splat (v));
}

template <typename V>
[[gnu::always_inline]] inline IfVec<V> select (MaskOf<V> mask, V ifTrue, V ifFalse) noexcept
{
    return mask ? ifTrue : ifFalse;
}

template <typename V>
[[gnu::always_inline]] inline IfVec<V> abs (V v) noexcept
{
    return fromBits (toBits (v) & 0x7fffffff);
}

template <typename V>
[[gnu::always_inline]] inline IfVec<V> copySign (V magnitude, V sign) noexcept
{
    constexpr auto signBit = static_cast<std::int32_t> (0x80000000u);
    return fromBits ((toBits (magnitude) & ~signBit) | (toBits (sign) & signBit));
}

/** std::min (a, b) lane by lane: b < a ? b : a. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> min (V a, V b) noexcept
{
    return b < a ? b : a;
}

/** std::max (a, b) lane by lane: a < b ? b : a. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> max (V a, V b) noexcept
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
template <typename V>
struct VecConstantsOf
{
    V zero, one, two, three, half, minusThree, nine, twentySeven;
    V minus126, plus126, roundingMagic;
    V exp2C1, exp2C2, exp2C3, exp2C4, exp2C5, exp2C6, exp2C7;
    V tanhC1, tanhC2, tanhC3, tanhC4, tanhC5, tanhC6, tanhC7, tanhLimit, twoLog2e;
    V halfPi, minusHalfPi, piHigh, minusPiHigh, piLow, sinC1, sinC2, sinC3, sinC4, sinC5, sinC6;
    V sqrtTwo, log2C1, log2C2, log2C3, log2C4, log2C5, log2e;
    MaskOf<V> exponentBias;
};
using VecConstants = VecConstantsOf<Vec4>;

extern const VecConstants vecConstants;
extern const VecConstantsOf<Vec8> vecConstants8;

/** vecConstants or vecConstants8, by the vector type. */
template <typename V>
[[gnu::always_inline]] inline const VecConstantsOf<V>& constantsFor() noexcept
{
    if constexpr (std::is_same_v<V, Vec4>)
        return vecConstants;
    else
        return vecConstants8;
}

/** rationalSaturator per lane. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> rationalSaturator (V z) noexcept
{
    const auto& k = constantsFor<V>();
    const auto q = z < k.minusThree ? k.minusThree : (z > k.three ? k.three : z);
    const auto q2 = q * q;
    return q * (k.twentySeven + q2) / (k.twentySeven + k.nine * q2);
}

/** smoothWeightFast per lane, with the window given as vectors. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> smoothWeightFast (V a, V lo, V hi, V inverseWidth) noexcept
{
    const auto& k = constantsFor<V>();
    const auto u = (a - lo) * inverseWidth;
    const auto w = u * u * (k.three - k.two * u);
    return a <= lo ? k.zero : (a >= hi ? k.one : w);
}

/** smoothStep per lane. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> smoothStep (V u) noexcept
{
    const auto& k = constantsFor<V>();
    const auto v = u < k.zero ? k.zero : (u > k.one ? k.one : u);
    return v * v * (k.three - k.two * v);
}

/** fastExp2 per lane. */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> fastExp2 (V x) noexcept
{
    const auto& k = constantsFor<V>();
    const auto isNan = x != x;
    const auto isTiny = ! (x > k.minus126);
    const auto clamped = min (select (isTiny, k.zero, x), k.plus126);

    const auto n = (clamped + k.roundingMagic) - k.roundingMagic;
    const auto f = clamped - n;
    const auto f2 = f * f;
    const auto f4 = f2 * f2;
    const auto p = (k.one + k.exp2C1 * f) + f2 * (k.exp2C2 + k.exp2C3 * f)
                   + f4 * ((k.exp2C4 + k.exp2C5 * f) + f2 * (k.exp2C6 + k.exp2C7 * f));

    const auto result = p * fromBits ((__builtin_convertvector(n, MaskOf<V>) + k.exponentBias) << 23);
    return select (isNan, x, select (isTiny, k.zero, result));
}

/** fastLog2 per lane, for positive normal x (the callers floor it first). */
template <typename V>
[[gnu::always_inline]] inline IfVec<V> fastLog2 (V x) noexcept
{
    const auto& k = constantsFor<V>();
    const auto bits = toBits (x);
    auto exponent = __builtin_convertvector(((bits >> 23) & 0xff) - k.exponentBias, V);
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
template <typename V>
[[gnu::always_inline]] inline IfVec<V> fastTanh (V x) noexcept
{
    const auto& k = constantsFor<V>();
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
template <typename V>
[[gnu::always_inline]] inline IfVec<V> fastSin (V y) noexcept
{
    const auto& k = constantsFor<V>();
    y = y > k.halfPi ? (k.piHigh - y) + k.piLow : (y < k.minusHalfPi ? (k.minusPiHigh - y) - k.piLow : y);
    const auto y2 = y * y;
    const auto y4 = y2 * y2;
    return y * ((k.one + k.sinC1 * y2) + y4 * (k.sinC2 + k.sinC3 * y2) + y4 * y4 * ((k.sinC4 + k.sinC5 * y2) + y4 * k.sinC6));
}
} // namespace kelvo::dsp

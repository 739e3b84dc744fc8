/*
 * Builds the two constant tables that the header's vector functions read through constantsFor(),
 * one with four lanes per entry and one with eight. One template fills both, so the two widths
 * cannot drift apart.
 */
#include "processor/dsp/Vec4.h"

namespace kelvo::dsp
{
namespace
{
    // The lane count is settled at compile time: a braced list must not be longer than its vector,
    // and a shorter one would leave the remaining lanes zero.
    template <typename V>
    constexpr V all (float v)
    {
        if constexpr (std::is_same_v<V, Vec4>)
            return V { v, v, v, v };
        else
            return V { v, v, v, v, v, v, v, v };
    }

    // Integer lanes, since fastExp2 adds them to a whole exponent before shifting it into place: 3
    // + 127 = 130, and 130 << 23 is the bit pattern of 8.0f.
    template <typename V>
    constexpr MaskOf<V> exponentBias()
    {
        if constexpr (std::is_same_v<V, Vec4>)
            return MaskOf<V> { 127, 127, 127, 127 };
        else
            return MaskOf<V> { 127, 127, 127, 127, 127, 127, 127, 127 };
    }

    // The same values as the scalar functions in DspMath.h use.
    template <typename V>
    constexpr VecConstantsOf<V> makeConstants()
    {
        // Filled by position, so this order must follow the members of VecConstantsOf; two swapped
        // entries would still compile. 9.0f stands here twice, as nine and as tanhLimit.
        return {
            all<V> (0.0f),
            all<V> (1.0f),
            all<V> (2.0f),
            all<V> (3.0f),
            all<V> (0.5f),
            all<V> (-3.0f),
            all<V> (9.0f),
            all<V> (27.0f),
            all<V> (-126.0f),
            all<V> (126.0f),
            all<V> (12582912.0f),
            all<V> (0.69314718f),
            all<V> (0.24022651f),
            all<V> (5.5504109e-2f),
            all<V> (9.6181291e-3f),
            all<V> (1.3333558e-3f),
            all<V> (1.5403530e-4f),
            all<V> (1.5252734e-5f),
            all<V> (-3.3333334e-1f),
            all<V> (1.3333334e-1f),
            all<V> (-5.3968254e-2f),
            all<V> (2.1869488e-2f),
            all<V> (-8.8632355e-3f),
            all<V> (3.5921280e-3f),
            all<V> (-1.4558344e-3f),
            all<V> (9.0f),
            all<V> (2.88539008f),
            all<V> (1.57079633f),
            all<V> (-1.57079633f),
            all<V> (3.14159274f),
            all<V> (-3.14159274f),
            all<V> (-8.74227766e-8f),
            all<V> (-1.6666667e-1f),
            all<V> (8.3333333e-3f),
            all<V> (-1.9841270e-4f),
            all<V> (2.7557319e-6f),
            all<V> (-2.5052108e-8f),
            all<V> (1.6059044e-10f),
            all<V> (1.41421356f),
            all<V> (3.3333333e-1f),
            all<V> (2.0e-1f),
            all<V> (1.4285714e-1f),
            all<V> (1.1111111e-1f),
            all<V> (9.0909091e-2f),
            all<V> (1.44269504f),
            exponentBias<V>(),
        };
    }
} // namespace

const VecConstants vecConstants = makeConstants<Vec4>();
const VecConstantsOf<Vec8> vecConstants8 = makeConstants<Vec8>();
} // namespace kelvo::dsp

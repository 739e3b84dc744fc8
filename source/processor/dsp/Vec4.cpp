#include "processor/dsp/Vec4.h"

namespace kelvo::dsp
{
namespace
{
    constexpr Vec4 all (float v) { return Vec4 { v, v, v, v }; }

    template <typename V>
    constexpr V widened (Vec4 v)
    {
        if constexpr (std::is_same_v<V, Vec4>)
            return v;
        else
            return V { v[0], v[1], v[2], v[3], v[0], v[1], v[2], v[3] };
    }

    template <typename V>
    constexpr MaskOf<V> widenedMask (Mask4 m)
    {
        if constexpr (std::is_same_v<V, Vec4>)
            return m;
        else
            return MaskOf<V> { m[0], m[1], m[2], m[3], m[0], m[1], m[2], m[3] };
    }

    template <typename V>
    constexpr VecConstantsOf<V> makeConstants (const VecConstants& k)
    {
        return { widened<V> (k.zero), widened<V> (k.one), widened<V> (k.two), widened<V> (k.three), widened<V> (k.half), widened<V> (k.minusThree),
                 widened<V> (k.nine), widened<V> (k.twentySeven), widened<V> (k.minus126), widened<V> (k.plus126), widened<V> (k.roundingMagic),
                 widened<V> (k.exp2C1), widened<V> (k.exp2C2), widened<V> (k.exp2C3), widened<V> (k.exp2C4), widened<V> (k.exp2C5),
                 widened<V> (k.exp2C6), widened<V> (k.exp2C7), widened<V> (k.tanhC1), widened<V> (k.tanhC2), widened<V> (k.tanhC3),
                 widened<V> (k.tanhC4), widened<V> (k.tanhC5), widened<V> (k.tanhC6), widened<V> (k.tanhC7), widened<V> (k.tanhLimit),
                 widened<V> (k.twoLog2e), widened<V> (k.halfPi), widened<V> (k.minusHalfPi), widened<V> (k.piHigh), widened<V> (k.minusPiHigh),
                 widened<V> (k.piLow), widened<V> (k.sinC1), widened<V> (k.sinC2), widened<V> (k.sinC3), widened<V> (k.sinC4), widened<V> (k.sinC5),
                 widened<V> (k.sinC6), widened<V> (k.sqrtTwo), widened<V> (k.log2C1), widened<V> (k.log2C2), widened<V> (k.log2C3),
                 widened<V> (k.log2C4), widened<V> (k.log2C5), widened<V> (k.log2e), widenedMask<V> (k.exponentBias) };
    }
} // namespace

// The same values as the scalar functions in DspMath.h use.
constexpr VecConstants vecConstants {
    all (0.0f),
    all (1.0f),
    all (2.0f),
    all (3.0f),
    all (0.5f),
    all (-3.0f),
    all (9.0f),
    all (27.0f),
    all (-126.0f),
    all (126.0f),
    all (12582912.0f),
    all (0.69314718f),
    all (0.24022651f),
    all (5.5504109e-2f),
    all (9.6181291e-3f),
    all (1.3333558e-3f),
    all (1.5403530e-4f),
    all (1.5252734e-5f),
    all (-3.3333334e-1f),
    all (1.3333334e-1f),
    all (-5.3968254e-2f),
    all (2.1869488e-2f),
    all (-8.8632355e-3f),
    all (3.5921280e-3f),
    all (-1.4558344e-3f),
    all (9.0f),
    all (2.88539008f),
    all (1.57079633f),
    all (-1.57079633f),
    all (3.14159274f),
    all (-3.14159274f),
    all (-8.74227766e-8f),
    all (-1.6666667e-1f),
    all (8.3333333e-3f),
    all (-1.9841270e-4f),
    all (2.7557319e-6f),
    all (-2.5052108e-8f),
    all (1.6059044e-10f),
    all (1.41421356f),
    all (3.3333333e-1f),
    all (2.0e-1f),
    all (1.4285714e-1f),
    all (1.1111111e-1f),
    all (9.0909091e-2f),
    all (1.44269504f),
    Mask4 { 127, 127, 127, 127 },
};

// The same values, eight lanes wide.
constexpr VecConstantsOf<Vec8> vecConstants8 = makeConstants<Vec8> (vecConstants);
} // namespace kelvo::dsp

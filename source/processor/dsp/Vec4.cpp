#include "processor/dsp/Vec4.h"

namespace kelvo::dsp
{
namespace
{
    constexpr Vec4 all (float v) { return Vec4 { v, v, v, v }; }
} // namespace

// The same values as the scalar functions in DspMath.h use.
const VecConstants vecConstants {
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
} // namespace kelvo::dsp

/*
 * Defines the constants the vector maths shares. The initialiser is positional, so its values must
 * keep the member order of VecConstants: two swapped Vec4 entries would still compile and change
 * the results.
 */
#include "processor/Vec4.h"

namespace kelvo::dsp
{
namespace
{
    // Repeats the value in all four lanes, so one operation applies it to each lane alike.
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
    Mask4 { 127, 127, 127, 127 },
};
} // namespace kelvo::dsp

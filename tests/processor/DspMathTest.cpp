/*
 * Checks the fast math helpers in three steps: scalar functions against the double-precision
 * library, four- and eight-lane vector overloads against those scalar functions, and the
 * saturator, weights and decibel conversions at known points. The first step bounds the error in
 * rounding units, while the second asks for exact equality, so accuracy measured on one float
 * carries over to the lanes. A change to a formula must therefore give the same bits in its scalar
 * and vector forms.
 */
#include "processor/dsp/DspMath.h"
#include "processor/dsp/Vec4.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace kelvo::dsp;

/** One fast function against the double-precision library over a range: the worst error
    relative to max (|reference|, floor), in units of 2^-24.
*/
struct AccuracyCase
{
    const char* name;
    float (*approx) (float);
    double (*reference) (double);
    float lo, hi;
    // A floor of 0 keeps the error purely relative. A floor of 1 makes it absolute wherever
    // |reference| is below 1, which log2 needs near x = 1 and sin near 0, since dividing by a
    // vanishing result would blow up a harmless rounding error.
    double floor, maxUlps;
};

TEST (DspMath, FastFunctionsMatchTheLibraryWithinFloatRounding)
{
    // The lambdas pick the double overload of each library function and, having no captures,
    // convert to the plain pointer in the table.
    const auto exp2 = [] (double x) { return std::exp2 (x); };
    const auto log2 = [] (double x) { return std::log2 (x); };
    const auto tanh = [] (double x) { return std::tanh (x); };
    const auto sin = [] (double x) { return std::sin (x); };
    const AccuracyCase cases[] {
        { "exp2", fastExp2, exp2, -120.0f, 120.0f, 0.0, 3.0 },
        { "log2 small", fastLog2, log2, 1.0e-12f, 4.0f, 1.0, 3.0 },
        { "log2 large", fastLog2, log2, 4.0f, 1.0e6f, 1.0, 3.0 },
        { "tanh", fastTanh, tanh, -12.0f, 12.0f, 0.0, 4.0 },
        { "tanh near 0", fastTanh, tanh, -1.0e-3f, 1.0e-3f, 0.0, 2.0 },
        { "sin", fastSin, sin, -3.14159265f, 3.14159265f, 1.0, 4.0 },
    };
    constexpr int steps = 400000;
    for (const auto& c : cases)
    {
        double worst = 0.0;
        for (int i = 0; i <= steps; ++i)
        {
            const auto x = c.lo + (c.hi - c.lo) * static_cast<float> (i) / static_cast<float> (steps);
            const auto r = c.reference (static_cast<double> (x));
            // The tanh ranges hit x = 0 at their middle step, where a correct result gives 0 / 0 =
            // NaN. std::max returns its first argument when the comparison is false, so worst must
            // stay first to survive that; the exact zero is checked after the loop.
            worst = std::max (worst, std::abs (static_cast<double> (c.approx (x)) - r) / std::max (std::abs (r), c.floor));
        }
        EXPECT_LE (worst / 5.9604645e-8, c.maxUlps) << c.name;
    }

    EXPECT_EQ (fastTanh (0.0f), 0.0f);
    // The float just below 1 is 6.0e-8 away, so the tolerance admits that one step and no more.
    EXPECT_NEAR (fastTanh (std::numeric_limits<float>::infinity()), 1.0f, 1.0e-7f);
    EXPECT_NEAR (fastTanh (-std::numeric_limits<float>::infinity()), -1.0f, 1.0e-7f);
    EXPECT_TRUE (std::isnan (fastTanh (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (fastExp2 (std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ (fastExp2 (-1000.0f), 0.0f);
}

TEST (DspMath, VectorFunctionsEqualTheScalarOnesLaneByLane)
{
    // Four and eight lanes: the eight-lane vector holds the four values and four more.
    const auto check = [] (auto v) {
        using V = decltype (v);
        const auto tanhV = fastTanh (v);
        const auto expV = fastExp2 (v);
        const auto satV = rationalSaturator (v);
        const auto sinV = fastSin (v * kelvo::dsp::splatAs<V> (0.25f));
        const auto stepV = smoothStep (v);
        // The logarithm takes positive normal input, as its callers floor it.
        const auto logInput = kelvo::dsp::max (kelvo::dsp::abs (v), kelvo::dsp::splatAs<V> (1.0e-12f));
        const auto logV = fastLog2 (logInput);
        for (int lane = 0; lane < kelvo::dsp::VecTraits<V>::size; ++lane)
        {
            const auto s = v[lane];
            // NaN never equals itself, so the lanes are compared by isnan and the exact checks are
            // skipped.
            ASSERT_EQ (std::isnan (tanhV[lane]), std::isnan (fastTanh (s)));
            if (std::isnan (s))
                continue;
            ASSERT_EQ (tanhV[lane], fastTanh (s)) << s;
            ASSERT_EQ (expV[lane], fastExp2 (s)) << s;
            ASSERT_EQ (satV[lane], rationalSaturator (s)) << s;
            ASSERT_EQ (stepV[lane], smoothStep (s)) << s;
            ASSERT_EQ (logV[lane], fastLog2 (logInput[lane])) << s;
            // Sine is compared only for arguments within half a turn of 0, the range its accuracy
            // is measured on.
            if (std::abs (s * 0.25f) <= 3.14159265f)
            {
                ASSERT_EQ (sinV[lane], fastSin (s * 0.25f)) << s;
            }
        }
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    for (int i = -40000; i <= 40000; ++i)
    {
        const auto x = static_cast<float> (i) * 0.00031f;
        // x runs to 12.4, so the lanes reach about 38 and 496; NaN and infinity each take one lane
        // once, beside ordinary values.
        const Vec4 v { x, -x * 3.1f, x * 40.0f, i == 0 ? nan : (i == 1 ? inf : x * 0.01f) };
        // An ASSERT inside the lambda only leaves the lambda; this wrapper stops the test as well.
        ASSERT_NO_FATAL_FAILURE (check (v));
        ASSERT_NO_FATAL_FAILURE (check (kelvo::dsp::Vec8 { v[0], v[1], v[2], v[3], x * 0.5f, -x * 11.0f, -inf, x * 0.2f }));
    }
}

TEST (DspMath, SaturatorAndWeights)
{
    struct Case
    {
        float z, r;
    };
    // The expected values fit z (27 + z^2) / (27 + 9 z^2): 28 / 36 at 1 and 108 / 108 at 3, with a
    // flat clip beyond.
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 3.0f, 1.0f }, Case { -3.0f, -1.0f }, Case { 50.0f, 1.0f }, Case { -7.0f, -1.0f }, Case { 1.0f, 28.0f / 36.0f } })
        EXPECT_FLOAT_EQ (rationalSaturator (c.z), c.r) << c.z;

    // Slope 1 at 0, rising up to the clip.
    EXPECT_NEAR (rationalSaturator (1.0e-4f) / 1.0e-4f, 1.0f, 1.0e-6f);
    // Stays short of the clip at 3, where neighbouring results become equal and the strict
    // comparison would fail.
    for (float z = -2.5f; z < 2.5f; z += 0.01f)
        ASSERT_LT (rationalSaturator (z), rationalSaturator (z + 0.01f));

    EXPECT_EQ (smoothWeight (0.1f, 0.2f, 0.4f), 0.0f);
    EXPECT_EQ (smoothWeight (0.5f, 0.2f, 0.4f), 1.0f);
    EXPECT_FLOAT_EQ (smoothWeight (0.3f, 0.2f, 0.4f), 0.5f);
    // The fast form takes the reciprocal of the width as its last argument: 1 / (0.4 - 0.2) = 5.
    EXPECT_FLOAT_EQ (smoothWeightFast (0.25f, 0.2f, 0.4f, 5.0f), smoothWeight (0.25f, 0.2f, 0.4f));
    EXPECT_FLOAT_EQ (levelToDb (0.0f), -100.0f);
    EXPECT_FLOAT_EQ (levelToDb (0.5f), -6.0206f);
    EXPECT_FLOAT_EQ (dbToGain (-6.0206f), 0.5f);
}
} // namespace

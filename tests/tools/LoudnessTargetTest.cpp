#include "render/LoudnessTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using kelvo::render::findLoudnessTarget;
using kelvo::render::TargetMeasurement;
using kelvo::render::TargetRequest;

/** A limiter as the search sees it: loudness follows the gain one to one until the peaks reach
    the ceiling, then ever more slowly as the limiting deepens; the true peak sits above the
    ceiling by the clip shaper's inter-sample overshoot.
*/
struct ModelLimiter
{
    double inputLufs = -30.0;
    double crestDb = 12.0; // sample peak above loudness
    double overshootDb = 0.4;
    int calls = 0;

    TargetMeasurement operator() (double gainDb, double ceilingDb)
    {
        ++calls;
        if (! std::isfinite (inputLufs))
            return { -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
        const auto peak = inputLufs + gainDb + crestDb;
        const auto over = std::max (0.0, peak - ceilingDb);
        // Each dB pushed into the ceiling buys less loudness: 0.6 LU for the first, tending to 0.
        const auto gained = 6.0 * (1.0 - std::exp (-over / 10.0));
        return { inputLufs + gainDb - over + gained, over > 0.0 ? ceilingDb + overshootDb : peak };
    }
};

struct SearchCase
{
    const char* name;
    ModelLimiter model;
    double targetLufs;
    std::optional<double> truePeak;
    bool reachable;
    const char* reasonPart; // when not reachable
};

class LoudnessTargetSearch : public ::testing::TestWithParam<SearchCase>
{
};

TEST_P (LoudnessTargetSearch, ReachesTheTargetOrSaysWhyNot)
{
    const auto c = GetParam();
    auto model = c.model;
    TargetRequest request;
    request.lufs = c.targetLufs;
    request.truePeakDbtp = c.truePeak;
    const auto outcome = findLoudnessTarget (request, [&model] (double g, double ceiling) { return model (g, ceiling); });

    EXPECT_LE (model.calls, kelvo::render::maxTargetPasses);
    EXPECT_EQ (outcome.passes, model.calls);
    ASSERT_EQ (outcome.reached, c.reachable) << outcome.reason;
    if (c.reachable)
    {
        EXPECT_NEAR (outcome.measured.integratedLufs, c.targetLufs, kelvo::render::targetToleranceLu / 2.0);
        if (c.truePeak)
        {
            EXPECT_LE (outcome.measured.truePeakDbtp, *c.truePeak);
        }
        // The chosen settings are ones the parameters can hold, and their render is the one measured.
        EXPECT_DOUBLE_EQ (outcome.gainDb, std::round (outcome.gainDb * 100.0) / 100.0);
        EXPECT_DOUBLE_EQ (outcome.ceilingDb, std::round (outcome.ceilingDb * 100.0) / 100.0);
        auto fresh = c.model;
        const auto again = fresh (outcome.gainDb, outcome.ceilingDb);
        EXPECT_EQ (again.integratedLufs, outcome.measured.integratedLufs);
    }
    else
    {
        EXPECT_NE (outcome.reason.find (c.reasonPart), std::string::npos) << outcome.reason;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Cases,
    LoudnessTargetSearch,
    ::testing::Values (
        SearchCase { "QuietMixToStreaming", { -30.0, 12.0, 0.4 }, -14.0, -1.0, true, "" },
        SearchCase { "DenseMixToStreaming", { -20.0, 6.0, 0.4 }, -14.0, -1.0, true, "" },
        SearchCase { "SpikyMixToPodcast", { -26.0, 20.0, 0.6 }, -16.0, -1.0, true, "" },
        SearchCase { "LoudMixDownToBroadcast", { -8.0, 9.0, 0.4 }, -23.0, -1.0, true, "" },
        SearchCase { "NoTruePeakLimit", { -24.0, 10.0, 0.4 }, -10.0, std::nullopt, true, "" },
        SearchCase { "NearSilentNeedsMoreGainThanThereIs", { -75.0, 12.0, 0.4 }, -14.0, -1.0, false, "input gain" },
        SearchCase { "Silence", { -std::numeric_limits<double>::infinity(), 0.0, 0.0 }, -14.0, -1.0, false, "loudness gate" },
        SearchCase { "LouderThanTheLimiterCanMake", { -20.0, 12.0, 0.4 }, -2.0, -1.0, false, "input gain" },
        SearchCase { "TruePeakLimitBelowTheCeilingRange", { -20.0, 12.0, 0.4 }, -40.0, -31.0, false, "ceiling" }),
    [] (const ::testing::TestParamInfo<SearchCase>& param) { return std::string (param.param.name); });
} // namespace

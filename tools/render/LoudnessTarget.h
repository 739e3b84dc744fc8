#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kelvo::render
{
/** What one trial render measured of its output. */
struct TargetMeasurement
{
    double integratedLufs = 0.0; // minus infinity for silence
    double truePeakDbtp = 0.0;
};

/** A loudness target and the room the search has: the input gain and the ceiling it starts from
    (the settings as given) and the parameters' ranges.
*/
struct TargetRequest
{
    double lufs = -14.0;
    std::optional<double> truePeakDbtp;
    double startGainDb = 0.0;
    double startCeilingDb = 0.0;
    double minGainDb = -30.0, maxGainDb = 30.0;
    double minCeilingDb = -30.0, maxCeilingDb = 0.0;
};

/** The search's answer: the settings it chose and what their render measured, or why no setting
    reaches the target.
*/
struct TargetOutcome
{
    bool reached = false;
    double gainDb = 0.0;
    double ceilingDb = 0.0;
    TargetMeasurement measured;
    int passes = 0;
    std::string reason; // when not reached
};

/** How far from the asked loudness a render may land, and how many trial renders the search may
    take before it gives up.
*/
inline constexpr double targetToleranceLu = 0.2;
inline constexpr int maxTargetPasses = 16;

/** Finds the input gain, and where the true-peak limit needs it a lower ceiling, whose render
    reaches the target: integrated loudness within the search's own aim (half the tolerance, so
    the written file has room) of request.lufs and true peak at or below request.truePeakDbtp.
    measure renders the input with a gain and a ceiling (both in dB, on the parameters' 0.01 dB
    grid) and returns the output's figures. At most maxTargetPasses calls.
*/
TargetOutcome findLoudnessTarget (const TargetRequest& request, const std::function<TargetMeasurement (double gainDb, double ceilingDb)>& measure);
} // namespace kelvo::render

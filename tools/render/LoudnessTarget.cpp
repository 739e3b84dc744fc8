#include "LoudnessTarget.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace kelvo::render
{
namespace
{
    // The parameters move in steps of 0.01 dB; the chosen settings must be ones a session can hold.
    double onGrid (double db) { return std::round (db * 100.0) / 100.0; }
    double onGridBelow (double db) { return std::floor (db * 100.0 + 1e-9) / 100.0; }

    std::string decibels (double db)
    {
        std::ostringstream text;
        text.setf (std::ios::fixed);
        text.precision (2);
        text << (db > 0.0 ? "+" : "") << db << " dB";
        return text.str();
    }

    // How loudness follows the input gain: 1 LU per dB below the ceiling, less and less as the
    // limiter takes over; the search learns it from its own trials, within these bounds.
    constexpr double flattestSlope = 0.02;
    constexpr double steepestSlope = 2.0;
    constexpr double flattestPeakSlope = 0.25;
    // Loudness further than this from the target is mended before the true peak.
    constexpr double gainFirstLu = 1.0;
    // A ceiling lowered for the true-peak limit goes this much further, so the next trial lands
    // under the limit rather than on it.
    constexpr double ceilingMarginDb = 0.02;
} // namespace

TargetOutcome findLoudnessTarget (const TargetRequest& request, const std::function<TargetMeasurement (double, double)>& measure)
{
    const auto aim = targetToleranceLu / 2.0;
    auto gain = std::clamp (onGrid (request.startGainDb), request.minGainDb, request.maxGainDb);
    auto ceiling = std::clamp (onGrid (request.startCeilingDb), request.minCeilingDb, request.maxCeilingDb);
    // A sample-peak ceiling above the true-peak limit cannot keep it.
    if (request.truePeakDbtp)
        ceiling = std::clamp (std::min (ceiling, onGridBelow (*request.truePeakDbtp)), request.minCeilingDb, request.maxCeilingDb);

    TargetOutcome outcome;
    const auto refuse = [&outcome] (std::string reason) {
        outcome.reached = false;
        outcome.reason = std::move (reason);
        return outcome;
    };

    // Loudness per dB of gain at the current ceiling, and true peak per dB of ceiling at the
    // current gain, each learnt from the last two trials that moved only its own setting.
    double slope = 1.0, peakSlope = 1.0;
    bool hasPrevious = false, hasPreviousPeak = false;
    double previousGain = 0.0, previousLufs = 0.0;
    double previousCeiling = 0.0, previousPeak = 0.0;

    for (int pass = 1; pass <= maxTargetPasses; ++pass)
    {
        const auto m = measure (gain, ceiling);
        outcome.passes = pass;
        outcome.gainDb = gain;
        outcome.ceilingDb = ceiling;
        outcome.measured = m;

        if (! std::isfinite (m.integratedLufs))
        {
            // Below the loudness gate: only the most gain can tell whether it ever gets louder.
            if (gain >= request.maxGainDb)
                return refuse ("the output stays below the loudness gate even at " + decibels (request.maxGainDb) + " input gain");
            gain = request.maxGainDb;
            hasPrevious = false;
            continue;
        }

        const auto loudnessMet = std::abs (m.integratedLufs - request.lufs) <= aim;
        const auto peakMet = ! request.truePeakDbtp || m.truePeakDbtp <= *request.truePeakDbtp;
        if (loudnessMet && peakMet)
        {
            outcome.reached = true;
            return outcome;
        }

        // Far from the loudness, the gain moves first: the true peak it leads to is the one to
        // keep under the limit.
        if (! peakMet && std::abs (m.integratedLufs - request.lufs) <= gainFirstLu)
        {
            // The shaper's overs grow as the ceiling sinks into the signal, so the true peak
            // falls more slowly than the ceiling: learn by how much.
            if (hasPreviousPeak && ceiling != previousCeiling && m.truePeakDbtp != previousPeak)
                peakSlope = std::clamp ((m.truePeakDbtp - previousPeak) / (ceiling - previousCeiling), flattestPeakSlope, steepestSlope);
            const auto lower = onGridBelow (ceiling - (m.truePeakDbtp - *request.truePeakDbtp + ceilingMarginDb) / peakSlope);
            if (lower < request.minCeilingDb)
                return refuse ("the true-peak limit needs a ceiling below " + decibels (request.minCeilingDb));
            hasPreviousPeak = true;
            previousCeiling = ceiling;
            previousPeak = m.truePeakDbtp;
            ceiling = lower;
            // The loudness at the new ceiling is another curve: learn it afresh.
            hasPrevious = false;
            continue;
        }

        if (hasPrevious && gain != previousGain && m.integratedLufs != previousLufs)
            slope = std::clamp ((m.integratedLufs - previousLufs) / (gain - previousGain), flattestSlope, steepestSlope);

        const auto next = std::clamp (onGrid (gain + (request.lufs - m.integratedLufs) / slope), request.minGainDb, request.maxGainDb);
        if (next == gain)
        {
            if (m.integratedLufs < request.lufs)
                return refuse ("it needs more than the plug-in's " + decibels (request.maxGainDb) + " input gain at a ceiling of " + decibels (ceiling));
            return refuse ("the output is louder than that even at " + decibels (request.minGainDb) + " input gain");
        }

        hasPrevious = true;
        previousGain = gain;
        previousLufs = m.integratedLufs;
        // The true peak at the new gain is another curve.
        hasPreviousPeak = false;
        gain = next;
    }

    return refuse ("no setting reached it within " + std::to_string (maxTargetPasses) + " trial renders");
}
} // namespace kelvo::render

#include "processor/dsp/ClampLimiter.h"

#include "processor/dsp/InputFilters.h"
#include "processor/dsp/Vec4.h"

namespace
{
using namespace kelvo::limiter;

/** The tap of the plain process(): nothing. */
struct NoFrameTap
{
    void add (float, float) noexcept {}
};

/** The gain the clamp applied to one channel for the meter: the smaller of the follower gain and
    the overall in/out ratio (which includes the clip). The ratio is only worked out when the clip
    changed the sample; otherwise it equals the follower gain.
*/
inline float meterGain (float in, float limited, float out, float followerGain) noexcept
{
    return out == limited ? followerGain : std::min (followerGain, effectiveGain (in, out));
}

/** followGain() without branches, for a threshold above 1e-20 and keep = 1 - release: the same
    target (T / max (T, e) is T / e above the threshold and exactly 1 at or below it, NaN included)
    and the same new state.
*/
inline double followSteady (double state, float level, float threshold, float release, double keep) noexcept
{
    const auto target = static_cast<double> (threshold / std::max (threshold, level));
    const auto released = target * keep + static_cast<double> (release) * state;
    return target < state ? target : released;
}

// The chunk arrives by value: a local copy cannot change when a channel sample is written, so its
// fields stay in registers through the loop.
// isSteady: ceiling and release hold for the chunk and the threshold is above 1e-20, so both come
// out of the loop and the follower runs without branches (followSteady).
// Inlined into runClampWithShape(), so the loop is built in each of its clones.
template <bool isStereo, LinkPath path, bool isPlainClip, bool isSteady, typename FrameTap>
[[gnu::always_inline]] inline void runClamp (LinkedGains& g, float* left, float* right, int numSamples, const ClampChunk chunk, float* minGain, FrameTap& tap) noexcept
{
    auto minLeft = minGain[0];
    auto minRight = minGain[1];
    const auto keep = 1.0 - static_cast<double> (chunk.releaseValue);
    auto localTap = tap;
    auto peakLeft = 0.0f, peakRight = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        localTap.add (left[i], isStereo ? right[i] : 0.0f);

        const auto ceiling = ! isSteady && chunk.ceiling != nullptr ? chunk.ceiling[i] : chunk.ceilingValue;
        const auto threshold = ceiling * ClampLimiter::thresholdFactor;
        const auto clip = ceiling * ClampLimiter::clipFactor;
        const auto release = ! isSteady && chunk.release != nullptr ? chunk.release[i] : chunk.releaseValue;
        const auto follow = [&] (double state, float level) noexcept {
            if constexpr (isSteady)
                return followSteady (state, level, threshold, release, keep);
            else
                return followGain (state, level, threshold, release);
        };
        const auto grit = isPlainClip || ! chunk.hasGrit ? 0.0f : chunk.grit[i];

        auto shape = [&] (float x) noexcept {
            if constexpr (isPlainClip)
                return std::clamp (x, -clip, clip);
            else
                return shapedClip (x, clip, chunk.shape, grit);
        };

        const auto l = left[i];

        if constexpr (! isStereo)
        {
            g.linked = follow (g.linked, std::abs (l));
            const auto gain = static_cast<float> (g.linked);
            const auto limited = l * gain;
            const auto out = shape (limited);
            minLeft = std::min (minLeft, meterGain (l, limited, out, gain));
            peakLeft = std::max (peakLeft, std::abs (out));
            left[i] = out;
        }
        else
        {
            const auto r = right[i];
            float outLeft = 0.0f, outRight = 0.0f, gainLeft = 1.0f, gainRight = 1.0f;

            if constexpr (path == LinkPath::linked || path == LinkPath::blend)
            {
                g.linked = follow (g.linked, std::max (std::abs (l), std::abs (r)));
                const auto gain = static_cast<float> (g.linked);
                outLeft = shape (l * gain);
                outRight = shape (r * gain);
                gainLeft = gainRight = gain;
            }

            if constexpr (path == LinkPath::dual || path == LinkPath::blend)
            {
                g.left = follow (g.left, std::abs (l));
                g.right = follow (g.right, std::abs (r));
                const auto dualGainLeft = static_cast<float> (g.left);
                const auto dualGainRight = static_cast<float> (g.right);
                const auto dualLeft = shape (l * dualGainLeft);
                const auto dualRight = shape (r * dualGainRight);

                if constexpr (path == LinkPath::blend)
                {
                    const auto w = chunk.link[i];
                    outLeft += w * (dualLeft - outLeft);
                    outRight += w * (dualRight - outRight);
                    gainLeft += w * (dualGainLeft - gainLeft);
                    gainRight += w * (dualGainRight - gainRight);
                }
                else
                {
                    outLeft = dualLeft;
                    outRight = dualRight;
                    gainLeft = dualGainLeft;
                    gainRight = dualGainRight;
                }
            }

            minLeft = std::min (minLeft, meterGain (l, l * gainLeft, outLeft, gainLeft));
            minRight = std::min (minRight, meterGain (r, r * gainRight, outRight, gainRight));
            peakLeft = std::max (peakLeft, std::abs (outLeft));
            peakRight = std::max (peakRight, std::abs (outRight));
            left[i] = outLeft;
            right[i] = outRight;
        }
    }

    minGain[0] = minLeft;
    minGain[1] = minRight;
    tap = localTap;
    if (chunk.outputPeaks != nullptr)
    {
        chunk.outputPeaks[0] = peakLeft;
        chunk.outputPeaks[1] = peakRight;
    }
}

/** A chunk in which no level rises above the threshold: every follower target is 1, so the
    followers only release, exactly as followGain() computes it, and the clip leaves the products
    alone (the caller made sure of that). Linked or dual path, constant release.
*/
template <bool isStereo, LinkPath path, typename FrameTap>
[[gnu::always_inline]] inline void runRelease (LinkedGains& g, float* left, float* right, int numSamples, float release, float* minGain, float* outputPeaks, FrameTap& tap) noexcept
{
    static_assert (path != LinkPath::blend);
    const auto c = static_cast<double> (release);
    const auto keep = 1.0 - c; // followGain's target x (1 - c) with a target of 1
    auto minLeft = minGain[0];
    auto minRight = minGain[1];
    auto localTap = tap;
    auto peakLeft = 0.0f, peakRight = 0.0f;

    if constexpr (! isStereo || path == LinkPath::linked)
    {
        auto state = g.linked;
        for (int i = 0; i < numSamples; ++i)
        {
            localTap.add (left[i], isStereo ? right[i] : 0.0f);
            state = keep + c * state;
            const auto gain = static_cast<float> (state);
            left[i] *= gain;
            minLeft = std::min (minLeft, gain);
            peakLeft = std::max (peakLeft, std::abs (left[i]));
            if constexpr (isStereo)
            {
                right[i] *= gain;
                minRight = std::min (minRight, gain);
                peakRight = std::max (peakRight, std::abs (right[i]));
            }
        }
        g.linked = state;
    }
    else
    {
        auto stateLeft = g.left;
        auto stateRight = g.right;
        for (int i = 0; i < numSamples; ++i)
        {
            localTap.add (left[i], right[i]);
            stateLeft = keep + c * stateLeft;
            stateRight = keep + c * stateRight;
            const auto gainLeft = static_cast<float> (stateLeft);
            const auto gainRight = static_cast<float> (stateRight);
            left[i] *= gainLeft;
            right[i] *= gainRight;
            minLeft = std::min (minLeft, gainLeft);
            minRight = std::min (minRight, gainRight);
            peakLeft = std::max (peakLeft, std::abs (left[i]));
            peakRight = std::max (peakRight, std::abs (right[i]));
        }
        g.left = stateLeft;
        g.right = stateRight;
    }

    minGain[0] = minLeft;
    minGain[1] = minRight;
    tap = localTap;
    if (outputPeaks != nullptr)
    {
        outputPeaks[0] = peakLeft;
        outputPeaks[1] = peakRight;
    }
}

/** Whether every gain state the path uses stands at exactly 1. */
template <bool isStereo, LinkPath path>
bool isAtUnity (const LinkedGains& g) noexcept
{
    const auto linkedAtOne = g.linked == 1.0;
    const auto dualAtOne = g.left == 1.0 && g.right == 1.0;
    if constexpr (! isStereo || path == LinkPath::linked)
        return linkedAtOne;
    else if constexpr (path == LinkPath::dual)
        return dualAtOne;
    else
        return linkedAtOne && dualAtOne;
}

/** The tap over a chunk the clamp leaves alone. */
template <bool isStereo, typename FrameTap>
void runTapOnly (const float* left, const float* right, int numSamples, FrameTap& tap) noexcept
{
    auto localTap = tap;
    for (int i = 0; i < numSamples; ++i)
        localTap.add (left[i], isStereo ? right[i] : 0.0f);
    tap = localTap;
}

template <bool isStereo, LinkPath path, typename FrameTap>
KELVO_AVX_CLONES bool runClampWithShape (LinkedGains& g, float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain, FrameTap& tap) noexcept
{
    // With a steady ceiling and every sample at or below the detector threshold, and below the
    // start of the roundest knee unless the clip is hard, no follower attacks and no clip shape
    // changes a sample: at unity gain nothing changes at all, otherwise the followers only release.
    if (chunk.ceiling == nullptr)
    {
        const auto threshold = chunk.ceilingValue * ClampLimiter::thresholdFactor;
        const auto clip = chunk.ceilingValue * ClampLimiter::clipFactor;
        const auto isPlainClip = chunk.shape == 0 && ! chunk.hasGrit;
        auto peak = chunk.inputPeak;
        if (peak < 0.0f)
        {
            peak = kelvo::dsp::peakMagnitude (left, numSamples);
            if constexpr (isStereo)
                peak = std::max (peak, kelvo::dsp::peakMagnitude (right, numSamples));
        }

        if (peak <= threshold && (isPlainClip || peak <= (1.0f - roundKnee) * clip))
        {
            if (isAtUnity<isStereo, path> (g))
            {
                runTapOnly<isStereo> (left, right, numSamples, tap);
                return false;
            }
            if constexpr (path != LinkPath::blend)
            {
                if (chunk.release == nullptr)
                {
                    runRelease<isStereo, path> (g, left, right, numSamples, chunk.releaseValue, minGain, chunk.outputPeaks, tap);
                    return true;
                }
            }
        }
    }

    const auto isSteady = chunk.ceiling == nullptr && chunk.release == nullptr && chunk.ceilingValue * ClampLimiter::thresholdFactor > 1.0e-20f;
    if (chunk.shape == 0 && ! chunk.hasGrit)
    {
        if (isSteady)
            runClamp<isStereo, path, true, true> (g, left, right, numSamples, chunk, minGain, tap);
        else
            runClamp<isStereo, path, true, false> (g, left, right, numSamples, chunk, minGain, tap);
    }
    else if (isSteady)
    {
        runClamp<isStereo, path, false, true> (g, left, right, numSamples, chunk, minGain, tap);
    }
    else
    {
        runClamp<isStereo, path, false, false> (g, left, right, numSamples, chunk, minGain, tap);
    }
    return true;
}
} // namespace

bool ClampLimiter::process (float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain) noexcept
{
    NoFrameTap tap;
    return process (left, right, numSamples, chunk, minGain, tap);
}

template <typename FrameTap>
bool ClampLimiter::process (float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain, FrameTap& tap) noexcept
{
    if (right == nullptr)
        return runClampWithShape<false, LinkPath::linked> (gains, left, right, numSamples, chunk, minGain, tap);

    switch (chunk.path)
    {
        case LinkPath::linked:
            return runClampWithShape<true, LinkPath::linked> (gains, left, right, numSamples, chunk, minGain, tap);
        case LinkPath::dual:
            return runClampWithShape<true, LinkPath::dual> (gains, left, right, numSamples, chunk, minGain, tap);
        case LinkPath::blend:
            return runClampWithShape<true, LinkPath::blend> (gains, left, right, numSamples, chunk, minGain, tap);
    }
    return true;
}

template bool ClampLimiter::process (float*, float*, int, const ClampChunk&, float*, InputFilters::IdleFrames&) noexcept;

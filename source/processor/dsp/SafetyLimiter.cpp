#include "processor/dsp/SafetyLimiter.h"

#include "processor/dsp/ChainTolerances.h"
#include "processor/dsp/Vec4.h"

namespace
{
using namespace kelvo::limiter;

inline float hardClip (float x) noexcept
{
    return std::clamp (x, -SafetyLimiter::clip, SafetyLimiter::clip);
}

// The chunk arrives by value: a local copy cannot change when a channel sample is written, so its
// fields stay in registers through the loop.
template <bool isStereo, LinkPath path>
KELVO_AVX_CLONES void runSafety (LinkedGains& g, float* left, float* right, int numSamples, const SafetyChunk chunk, float* minGain) noexcept
{
    auto minLeft = minGain[0];
    auto minRight = minGain[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto amount = chunk.amount != nullptr ? chunk.amount[i] : chunk.amountValue;
        if (amount <= kelvo::dsp::fadeOffLevel)
            continue;

        const auto release = chunk.release != nullptr ? chunk.release[i] : chunk.releaseValue;
        const auto l = left[i];

        if constexpr (! isStereo)
        {
            // Mono runs on the left state.
            g.left = followGain (g.left, std::abs (l), SafetyLimiter::threshold, release);
            const auto out = l + amount * (hardClip (l * static_cast<float> (g.left)) - l);
            if (out != l)
                minLeft = std::min (minLeft, effectiveGain (l, out));
            left[i] = out;
        }
        else
        {
            const auto r = right[i];
            float yl = 0.0f, yr = 0.0f;

            if constexpr (path == LinkPath::linked || path == LinkPath::blend)
            {
                g.linked = followGain (g.linked, std::max (std::abs (l), std::abs (r)), SafetyLimiter::threshold, release);
                const auto gain = static_cast<float> (g.linked);
                yl = hardClip (l * gain);
                yr = hardClip (r * gain);
            }

            if constexpr (path == LinkPath::dual || path == LinkPath::blend)
            {
                g.left = followGain (g.left, std::abs (l), SafetyLimiter::threshold, release);
                g.right = followGain (g.right, std::abs (r), SafetyLimiter::threshold, release);
                const auto dualLeft = hardClip (l * static_cast<float> (g.left));
                const auto dualRight = hardClip (r * static_cast<float> (g.right));

                if constexpr (path == LinkPath::blend)
                {
                    const auto w = chunk.link[i];
                    yl += w * (dualLeft - yl);
                    yr += w * (dualRight - yr);
                }
                else
                {
                    yl = dualLeft;
                    yr = dualRight;
                }
            }

            const auto outLeft = l + amount * (yl - l);
            const auto outRight = r + amount * (yr - r);
            // An unchanged sample has a gain of exactly 1, which cannot lower the minimum.
            if (outLeft != l)
                minLeft = std::min (minLeft, effectiveGain (l, outLeft));
            if (outRight != r)
                minRight = std::min (minRight, effectiveGain (r, outRight));
            left[i] = outLeft;
            right[i] = outRight;
        }
    }

    minGain[0] = minLeft;
    minGain[1] = minRight;
}
} // namespace

bool SafetyLimiter::process (float* left, float* right, int numSamples, const SafetyChunk& chunk, float* minGain) noexcept
{
    // Every state the chunk uses at exactly 1 and no sample above the threshold: each follower
    // target is 1, so the states stay at 1, and the clip above the threshold leaves every product
    // as it was, so x + amount x (y - x) is x. Nothing changes.
    {
        const auto isPeakKnown = chunk.inputPeak >= 0.0f;
        auto peak = isPeakKnown ? chunk.inputPeak : kelvo::dsp::peakMagnitude (left, numSamples);
        bool atUnity = false;
        if (right == nullptr)
        {
            atUnity = gains.left == 1.0; // mono runs on the left state
        }
        else
        {
            if (! isPeakKnown)
                peak = std::max (peak, kelvo::dsp::peakMagnitude (right, numSamples));
            const auto linkedAtOne = gains.linked == 1.0;
            const auto dualAtOne = gains.left == 1.0 && gains.right == 1.0;
            atUnity = chunk.path == LinkPath::linked ? linkedAtOne : (chunk.path == LinkPath::dual ? dualAtOne : linkedAtOne && dualAtOne);
        }
        if (atUnity && peak <= threshold)
            return false;
    }

    if (right == nullptr)
    {
        runSafety<false, LinkPath::linked> (gains, left, right, numSamples, chunk, minGain);
        return true;
    }

    switch (chunk.path)
    {
        case LinkPath::linked:
            runSafety<true, LinkPath::linked> (gains, left, right, numSamples, chunk, minGain);
            break;
        case LinkPath::dual:
            runSafety<true, LinkPath::dual> (gains, left, right, numSamples, chunk, minGain);
            break;
        case LinkPath::blend:
            runSafety<true, LinkPath::blend> (gains, left, right, numSamples, chunk, minGain);
            break;
    }
    return true;
}

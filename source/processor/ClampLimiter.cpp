/*
 * Limits one chunk in place: a gain follower reacts to each sample's level, the sample is
 * multiplied by that gain, and the result is clipped at a level derived from the ceiling.
 * process() picks the channel layout and link path and runClampWithShape() the kind of clip, so
 * the loop in runClamp() is compiled for each combination and does not test them per sample. The
 * follower gains persist between chunks, while the lowest gain reached is handed back through
 * minGain for the meter.
 */
#include "processor/ClampLimiter.h"

namespace
{
using namespace kelvo::limiter;

/** The gain the clamp applied to one channel for the meter: the smaller of the follower gain and
    the overall in/out ratio (which includes the clip). The ratio is only worked out when the clip
    changed the sample; otherwise it equals the follower gain.
*/
inline float meterGain (float in, float limited, float out, float followerGain) noexcept
{
    return out == limited ? followerGain : std::min (followerGain, effectiveGain (in, out));
}

template <bool isStereo, LinkPath path, bool isPlainClip>
void runClamp (LinkedGains& g, float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain) noexcept
{
    // The search starts from the caller's values, so the minimum carries on over several chunks
    // until the caller resets it. Both entries are read and written back even in mono, so minGain
    // needs room for two.
    auto minLeft = minGain[0];
    auto minRight = minGain[1];

    for (int i = 0; i < numSamples; ++i)
    {
        // A null ceiling or release lane means the value is constant over the chunk. The grit lane
        // is read only when hasGrit is set.
        const auto ceiling = chunk.ceiling != nullptr ? chunk.ceiling[i] : chunk.ceilingValue;
        const auto threshold = ceiling * ClampLimiter::thresholdFactor;
        const auto clip = ceiling * ClampLimiter::clipFactor;
        const auto release = chunk.release != nullptr ? chunk.release[i] : chunk.releaseValue;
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
            g.linked = followGain (g.linked, std::abs (l), threshold, release);
            const auto gain = static_cast<float> (g.linked);
            const auto limited = l * gain;
            const auto out = shape (limited);
            minLeft = std::min (minLeft, meterGain (l, limited, out, gain));
            left[i] = out;
        }
        else
        {
            const auto r = right[i];
            float outLeft = 0.0f, outRight = 0.0f, gainLeft = 1.0f, gainRight = 1.0f;

            if constexpr (path == LinkPath::linked || path == LinkPath::blend)
            {
                // The louder channel drives one gain for both, so the stereo balance holds: levels
                // of 0.5 and 1.2 are both turned down for 1.2.
                g.linked = followGain (g.linked, std::max (std::abs (l), std::abs (r)), threshold, release);
                const auto gain = static_cast<float> (g.linked);
                outLeft = shape (l * gain);
                outRight = shape (r * gain);
                gainLeft = gainRight = gain;
            }

            if constexpr (path == LinkPath::dual || path == LinkPath::blend)
            {
                // Only the followers of the compiled path advance; the linked path leaves these
                // two at their last values, and the dual path leaves g.linked.
                g.left = followGain (g.left, std::abs (l), threshold, release);
                g.right = followGain (g.right, std::abs (r), threshold, release);
                const auto dualGainLeft = static_cast<float> (g.left);
                const auto dualGainRight = static_cast<float> (g.right);
                const auto dualLeft = shape (l * dualGainLeft);
                const auto dualRight = shape (r * dualGainRight);

                if constexpr (path == LinkPath::blend)
                {
                    // The weight runs from the linked result at 0 to the dual result at 1: with w
                    // = 0.25, 0.8 linked and 1.0 dual give 0.85. Both sides are already clipped,
                    // so with the plain clip and w within 0..1 the mix stays within the clip level
                    // too. The blend path needs this lane, as it is read without a null check.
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

            // The input times the (possibly blended) gain stands for the sample before the clip,
            // which is what meterGain() compares with the output.
            minLeft = std::min (minLeft, meterGain (l, l * gainLeft, outLeft, gainLeft));
            minRight = std::min (minRight, meterGain (r, r * gainRight, outRight, gainRight));
            left[i] = outLeft;
            right[i] = outRight;
        }
    }

    minGain[0] = minLeft;
    minGain[1] = minRight;
}

template <bool isStereo, LinkPath path>
void runClampWithShape (LinkedGains& g, float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain) noexcept
{
    if (chunk.shape == 0 && ! chunk.hasGrit)
        runClamp<isStereo, path, true> (g, left, right, numSamples, chunk, minGain);
    else
        runClamp<isStereo, path, false> (g, left, right, numSamples, chunk, minGain);
}
} // namespace

void ClampLimiter::process (float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain) noexcept
{
    if (right == nullptr)
    {
        // Mono ignores chunk.path, since there is nothing to link; its single follower is
        // g.linked.
        runClampWithShape<false, LinkPath::linked> (gains, left, right, numSamples, chunk, minGain);
        return;
    }

    switch (chunk.path)
    {
        case LinkPath::linked:
            runClampWithShape<true, LinkPath::linked> (gains, left, right, numSamples, chunk, minGain);
            break;
        case LinkPath::dual:
            runClampWithShape<true, LinkPath::dual> (gains, left, right, numSamples, chunk, minGain);
            break;
        case LinkPath::blend:
            runClampWithShape<true, LinkPath::blend> (gains, left, right, numSamples, chunk, minGain);
            break;
    }
}

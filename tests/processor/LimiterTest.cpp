// The clamp and safety limiters against a plain, sample-by-sample rendering of their formulas.

#include "processor/dsp/ClampLimiter.h"
#include "processor/dsp/SafetyLimiter.h"

#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
// One step of the gain follower. The wanted gain is threshold / level above the threshold and 1
// below it. A lower gain is taken at once; a higher one is approached by the release share. With
// threshold 1 and release 0.999, a level of 2 pulls a state of 1 to 0.5, and silence then gives 1
// * 0.001 + 0.999 * 0.5 = 0.5005.
float refFollow (float state, float level, float threshold, float release)
{
    const float g = level > threshold ? threshold / std::max (level, 1.0e-20f) : 1.0f;
    return g < state ? g : g * (1.0f - release) + release * state;
}

// Shape 0 clips hard; the others pass values up to b unchanged and bend the rest towards the clip
// with tanh. For shape 2 and a clip of 1, b is 0.82 and w is 0.18, so an input of 1 gives 0.82 +
// 0.18 * tanh (1), about 0.957. The slope at b is 1 on both sides, so the curve has no corner
// there.
float refClip (float x, float clip, int shape)
{
    if (shape == 0)
        return std::min (std::max (x, -clip), clip);
    // Both knees already lie between 0.001 and 0.49, so the limits leave them as they are.
    const float knee = std::min (std::max (shape == 1 ? 0.08f : 0.18f, 0.001f), 0.49f);
    if (std::abs (x) == 0.0f || clip <= 1.0e-9f)
        return x;
    const float b = (1.0f - knee) * clip;
    if (std::abs (x) <= b)
        return x;
    const float w = std::max (clip - b, 1.0e-9f);
    // tanh rounds to 1 for large inputs, and b + w may then round above the clip; the outer min
    // keeps the ceiling exact.
    const float y = std::min (clip, b + w * std::tanh ((std::abs (x) - b) / w));
    return x < 0.0f ? -y : y;
}

// Grit crossfades the outputs of two clippers, from the chosen shape at 0 to shape 2 at 1. For
// shape 2 itself it changes nothing.
float refShaped (float x, float clip, int shape, float grit)
{
    return refClip (x, clip, shape) + grit * (refClip (x, clip, 2) - refClip (x, clip, shape));
}

/** Lanes for one chunk: a ceiling and release that glide, grit and link blends that may move. */
struct Lanes
{
    // The clamp reads ceiling and grit, the safety limiter reads amount, and both read release and
    // link.
    std::vector<float> ceiling, release, grit, link, amount;
};

// Needs n of at least 2, because t divides by n - 1 to reach exactly 1 on the last sample. The
// ceiling then runs from 0.5 to 0.8 and the release from 0.999 to 0.998.
Lanes makeLanes (int n, bool gritMoves, float linkFrom, float linkTo)
{
    Lanes lanes;
    for (int i = 0; i < n; ++i)
    {
        const auto t = static_cast<float> (i) / static_cast<float> (n - 1);
        lanes.ceiling.push_back (0.5f + 0.3f * t);
        lanes.release.push_back (0.999f - 0.001f * t);
        lanes.grit.push_back (gritMoves ? t : 0.0f);
        lanes.link.push_back (linkFrom + (linkTo - linkFrom) * t);
        lanes.amount.push_back (1.0f - 0.5f * t);
    }
    return lanes;
}

// Equal link ends mean a constant link, which selects the linked or the dual path; different ends
// select the blend.
struct LimiterCase
{
    int channels;
    int shape;
    bool gritMoves;
    float linkFrom, linkTo;
};

class LimiterAgainstReference : public ::testing::TestWithParam<LimiterCase>
{
};

TEST_P (LimiterAgainstReference, ClampMatchesThePlainFormulas)
{
    const auto c = GetParam();
    const int n = 4000;
    const auto lanes = makeLanes (n, c.gritMoves, c.linkFrom, c.linkTo);
    auto signal = kelvo::test::makeNoise (2, n, 1.6f, 99);
    // The limiter works in place, so the reference needs its own copy of the input.
    const auto input = signal;

    ClampLimiter clamp;
    ClampChunk chunk;
    chunk.ceiling = lanes.ceiling.data();
    chunk.release = lanes.release.data();
    chunk.grit = lanes.grit.data();
    chunk.hasGrit = c.gritMoves;
    chunk.link = lanes.link.data();
    chunk.path = chooseLinkPath (c.linkFrom != c.linkTo, c.linkFrom);
    chunk.shape = c.shape;
    // Both sides start their minimum at 1. In the mono cases the second entry is not touched by
    // the reference, so the limiter must leave it at 1 too.
    float minGain[2] { 1.0f, 1.0f };
    clamp.process (signal.getWritePointer (0), c.channels == 2 ? signal.getWritePointer (1) : nullptr, n, chunk, minGain);

    float gk = 1.0f, gl = 1.0f, gr = 1.0f;
    float refMin[2] { 1.0f, 1.0f };
    for (int i = 0; i < n; ++i)
    {
        // The threshold lies just under the clip level, so the gain follower acts before the
        // clipper does. For a ceiling of 0.5 they are about 0.4971 and 0.4999.
        const float clip = lanes.ceiling[(size_t) i] * 0.99988490f;
        const float threshold = lanes.ceiling[(size_t) i] * 0.99426007f;
        const float r = lanes.release[(size_t) i];
        const float grit = lanes.grit[(size_t) i];
        const float w = lanes.link[(size_t) i];
        const float xl = input.getSample (0, i);
        const float xr = input.getSample (1, i);
        float outL = 0, outR = 0, gainL = 1, gainR = 1;

        if (c.channels == 1)
        {
            gk = refFollow (gk, std::abs (xl), threshold, r);
            outL = refShaped (xl * gk, clip, c.shape, grit);
            gainL = gk;
        }
        else
        {
            const bool blend = c.linkFrom != c.linkTo;
            // A moving link is a blend even where it passes through 0; only a constant link of at
            // most 0.0001 counts as fully linked.
            const bool linkedOnly = ! blend && c.linkFrom <= 0.0001f;
            float lk = 0, rk = 0, ld = 0, rd = 0;
            if (blend || linkedOnly)
            {
                // The louder channel drives the shared follower, so both channels get the same
                // gain and the stereo balance holds until the clipper.
                gk = refFollow (gk, std::max (std::abs (xl), std::abs (xr)), threshold, r);
                lk = refShaped (xl * gk, clip, c.shape, grit);
                rk = refShaped (xr * gk, clip, c.shape, grit);
            }
            // Not an else branch: a blend runs the linked and the separate followers together, so
            // all three states advance on each sample whatever the current link value.
            if (! linkedOnly)
            {
                gl = refFollow (gl, std::abs (xl), threshold, r);
                gr = refFollow (gr, std::abs (xr), threshold, r);
                ld = refShaped (xl * gl, clip, c.shape, grit);
                rd = refShaped (xr * gr, clip, c.shape, grit);
            }
            if (blend)
            {
                // The blend mixes finished outputs, each after its own gain and clipper. Mixing
                // the gains first and clipping once would give other values wherever the clipper
                // bends the signal. The mixed gains below serve only the meter.
                outL = lk + w * (ld - lk);
                outR = rk + w * (rd - rk);
                gainL = gk + w * (gl - gk);
                gainR = gk + w * (gr - gk);
            }
            else if (linkedOnly)
            {
                outL = lk, outR = rk, gainL = gainR = gk;
            }
            else
            {
                outL = ld, outR = rd, gainL = gl, gainR = gr;
            }
            // The ratio of output to input also catches what the clipper took away, which the
            // follower's gain alone would miss, so the meter takes the lower of the two. For an
            // input of 2, a gain of 0.3 and an output of 0.5 the ratio is 0.25, and 0.25 is kept.
            // Silence counts as 1 to avoid dividing by zero.
            const float effR = std::abs (xr) <= 1.0e-20f ? 1.0f : std::min (std::max (std::abs (outR) / std::abs (xr), 0.000001f), 1.0f);
            refMin[1] = std::min (refMin[1], std::min (effR, gainR));
            ASSERT_NEAR (signal.getSample (1, i), outR, 1.0e-6f) << "right, sample " << i;
        }

        const float effL = std::abs (xl) <= 1.0e-20f ? 1.0f : std::min (std::max (std::abs (outL) / std::abs (xl), 0.000001f), 1.0f);
        refMin[0] = std::min (refMin[0], std::min (effL, gainL));
        ASSERT_NEAR (signal.getSample (0, i), outL, 1.0e-6f) << "left, sample " << i;
    }

    EXPECT_NEAR (minGain[0], refMin[0], 1.0e-5f);
    EXPECT_NEAR (minGain[1], refMin[1], 1.0e-5f);
}

// The safety limiter has no shapes or grit: it follows the gain, clips hard, then mixes the result
// with the dry input by the amount lane. Cases that differ only in shape or grit therefore repeat
// the same check here.
TEST_P (LimiterAgainstReference, SafetyMatchesThePlainFormulas)
{
    const auto c = GetParam();
    const int n = 4000;
    const auto lanes = makeLanes (n, false, c.linkFrom, c.linkTo);
    auto signal = kelvo::test::makeNoise (2, n, 1.6f, 7);
    const auto input = signal;

    SafetyLimiter safety;
    SafetyChunk chunk;
    chunk.amount = lanes.amount.data();
    chunk.release = lanes.release.data();
    chunk.link = lanes.link.data();
    chunk.path = chooseLinkPath (c.linkFrom != c.linkTo, c.linkFrom);
    float minGain[2] { 1.0f, 1.0f };
    safety.process (signal.getWritePointer (0), c.channels == 2 ? signal.getWritePointer (1) : nullptr, n, chunk, minGain);

    const float ts = 0.99884939f, tc = 0.99965465f;
    auto hard = [tc] (float x) { return std::min (std::max (x, -tc), tc); };
    float hk = 1.0f, hl = 1.0f, hr = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float a = lanes.amount[(size_t) i], r = lanes.release[(size_t) i], w = lanes.link[(size_t) i];
        const float xl = input.getSample (0, i), xr = input.getSample (1, i);
        if (c.channels == 1)
        {
            hl = refFollow (hl, std::abs (xl), ts, r);
            // The amount falls from 1 to 0.5 over the run, so the last samples are half dry input
            // and may exceed the clip level.
            ASSERT_NEAR (signal.getSample (0, i), xl + a * (hard (xl * hl) - xl), 1.0e-6f) << i;
            continue;
        }
        const bool blend = c.linkFrom != c.linkTo;
        const bool linkedOnly = ! blend && c.linkFrom <= 0.0001f;
        float yl = 0, yr = 0;
        if (blend || linkedOnly)
        {
            hk = refFollow (hk, std::max (std::abs (xl), std::abs (xr)), ts, r);
            yl = hard (xl * hk);
            yr = hard (xr * hk);
        }
        if (! linkedOnly)
        {
            hl = refFollow (hl, std::abs (xl), ts, r);
            hr = refFollow (hr, std::abs (xr), ts, r);
            // yl still holds the linked result here, so the blend starts from it; on the dual path
            // it is replaced outright.
            yl = blend ? yl + w * (hard (xl * hl) - yl) : hard (xl * hl);
            yr = blend ? yr + w * (hard (xr * hr) - yr) : hard (xr * hr);
        }
        ASSERT_NEAR (signal.getSample (0, i), xl + a * (yl - xl), 1.0e-6f) << i;
        ASSERT_NEAR (signal.getSample (1, i), xr + a * (yr - xr), 1.0e-6f) << i;
    }
}

// Covers linked and dual stereo at a constant link, a blend in each direction, and mono, each path
// with the hard or the soft clippers and with grit still or moving as listed.
INSTANTIATE_TEST_SUITE_P (Paths,
                          LimiterAgainstReference,
                          ::testing::Values (LimiterCase { 2, 0, false, 0.0f, 0.0f },
                                             LimiterCase { 2, 0, true, 0.0f, 0.0f },
                                             LimiterCase { 2, 1, false, 1.0f, 1.0f },
                                             LimiterCase { 2, 2, true, 0.0f, 1.0f },
                                             LimiterCase { 2, 1, true, 1.0f, 0.0f },
                                             LimiterCase { 1, 0, false, 0.0f, 0.0f },
                                             LimiterCase { 1, 1, true, 0.0f, 0.0f }));

// Changing the link must not make the gain jump upwards. Unlinking copies the shared gain to both
// sides; linking takes the lower of the two, 0.3 out of 0.3 and 0.7, so the channel with more
// reduction doesn't suddenly get louder.
TEST (LinkedGains, CarryOverOnLinkChange)
{
    LinkedGains gains;
    gains.linked = 0.5f;
    gains.changeLink (true);
    EXPECT_EQ (gains.left, 0.5f);
    EXPECT_EQ (gains.right, 0.5f);
    gains.left = 0.3f;
    gains.right = 0.7f;
    gains.changeLink (false);
    EXPECT_EQ (gains.linked, 0.3f);
}
} // namespace

namespace
{
/** Drives a limiter into 12 dB of reduction with one loud frame, then feeds silence for forty
    release time constants, and returns the gain it has come back to, in dB.
*/
template <typename Limiter, typename Chunk>
double recoveredGainDb (Limiter& limiter, Chunk chunk, double sampleRate, double releaseSeconds, const std::function<double (const Limiter&)>& gainOf)
{
    // The coefficient for one time constant: 10 ms at 48000 Hz is 480 samples, so exp (-1 / 480),
    // about 0.99792. For 2 s at 768000 Hz it is only some eleven float steps below 1, where a gain
    // state kept too coarsely would stop short of unity.
    chunk.releaseValue = static_cast<float> (std::exp (-1.0 / (releaseSeconds * sampleRate)));
    constexpr int blockSize = 8192;
    std::vector<float> left (blockSize, 0.0f), right (blockSize, 0.0f);
    float minGain[2] = { 1.0f, 1.0f };

    // Only the first frame of the first block is loud. Equal channels give the linked and separate
    // followers the same level.
    left[0] = right[0] = 4.0f;
    auto remaining = static_cast<juce::int64> (40.0 * releaseSeconds * sampleRate);
    while (remaining > 0)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (remaining, blockSize));
        limiter.process (left.data(), right.data(), n, chunk, minGain);
        // process() writes its output into the buffers, so they are cleared again to feed true
        // silence in the next block.
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        remaining -= n;
    }
    // After forty time constants the exact remainder is about e^-40 of the starting distance, so
    // any visible shortfall comes from rounding in the release.
    return 20.0 * std::log10 (gainOf (limiter));
}

TEST (LimiterRelease, ReturnsToUnityAtEveryRateAndReleaseTime)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0 })
    {
        for (const auto releaseMs : { 1.0, 10.0, 150.0, 700.0, 2000.0 })
        {
            ClampLimiter clamp;
            const auto clampDb = recoveredGainDb<ClampLimiter, ClampChunk> (clamp, ClampChunk {}, rate, releaseMs / 1000.0, [] (const ClampLimiter& l) { return l.getGains().linked; });
            // -0.001 dB is a gain of about 0.99988. The longest run, 2 s at 768000 Hz, is 61440000
            // samples or 7500 blocks.
            EXPECT_GT (clampDb, -0.001) << "clamp at " << rate << " Hz, " << releaseMs << " ms";

            SafetyLimiter safety;
            const auto safetyDb = recoveredGainDb<SafetyLimiter, SafetyChunk> (safety, SafetyChunk {}, rate, releaseMs / 1000.0, [] (const SafetyLimiter& l) { return l.getGains().linked; });
            EXPECT_GT (safetyDb, -0.001) << "safety at " << rate << " Hz, " << releaseMs << " ms";
        }
    }
}
} // namespace

/** A steady ceiling and release, given as single values, let the limiters skip chunks that change
    nothing and let the clamp run its release-only and branch-free loops; the same values given as
    per-sample lanes take the plain loops. Both must agree bit for bit, states and meters included,
    over loud passages, quiet ones below the threshold and exact silence, chunk after chunk.
*/
struct SteadyCase
{
    int channels;
    int shape;
    float linkFrom, linkTo;
};

class SteadyChunks : public ::testing::TestWithParam<SteadyCase>
{
protected:
    // 6144 samples are 96 chunks of 64, and each passage of 1024 samples fills exactly 16 of them,
    // so the level changes only at chunk borders.
    static constexpr int n = 6144, chunkLength = 64;

    static juce::AudioBuffer<float> passages()
    {
        auto signal = kelvo::test::makeNoise (2, n, 1.0f, 5);
        // Silence comes once after a quiet passage and once after a loud one, so skipping is tried
        // with different gain histories.
        const float levels[] = { 1.6f, 0.3f, 0.0f, 1.2f, 0.0f, 0.45f };
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                signal.setSample (ch, i, signal.getSample (ch, i) * levels[(i / 1024) % 6]);
        return signal;
    }
};

TEST_P (SteadyChunks, ClampGivesWhatItsPerSampleLanesGive)
{
    const auto c = GetParam();
    // A release of 0.9995 has a time constant of about 2000 samples, longer than a passage, so a
    // recovery runs on across passage borders into quiet and silent chunks.
    const std::vector<float> ceiling (chunkLength, 0.7f), release (chunkLength, 0.9995f);
    std::vector<float> link (chunkLength);
    for (int i = 0; i < chunkLength; ++i)
        link[(size_t) i] = c.linkFrom + (c.linkTo - c.linkFrom) * static_cast<float> (i) / static_cast<float> (chunkLength - 1);

    ClampChunk steady;
    steady.ceilingValue = 0.7f;
    steady.releaseValue = 0.9995f;
    steady.link = link.data();
    steady.path = chooseLinkPath (c.linkFrom != c.linkTo, c.linkFrom);
    steady.shape = c.shape;
    // The copy differs only in the two lane pointers, whose constant values equal the single ones.
    // Any difference in the results must then come from the loop that was taken.
    auto perSample = steady;
    perSample.ceiling = ceiling.data();
    perSample.release = release.data();

    auto fast = passages();
    auto plain = fast;
    ClampLimiter fastClamp, plainClamp;
    for (int start = 0; start < n; start += chunkLength)
    {
        // The minimums start afresh for each chunk; otherwise one deep reduction early on would
        // hide a wrong meter value in later chunks.
        float fastMin[2] { 1.0f, 1.0f }, plainMin[2] { 1.0f, 1.0f };
        auto* fastRight = c.channels == 2 ? fast.getWritePointer (1, start) : nullptr;
        auto* plainRight = c.channels == 2 ? plain.getWritePointer (1, start) : nullptr;
        fastClamp.process (fast.getWritePointer (0, start), fastRight, chunkLength, steady, fastMin);
        plainClamp.process (plain.getWritePointer (0, start), plainRight, chunkLength, perSample, plainMin);
        ASSERT_EQ (fastMin[0], plainMin[0]) << "chunk at " << start;
        ASSERT_EQ (fastMin[1], plainMin[1]) << "chunk at " << start;
        // The states are compared after each chunk, so a failure names the first chunk where they
        // part, before the difference spreads into later ones.
        ASSERT_EQ (fastClamp.getGains().linked, plainClamp.getGains().linked) << "chunk at " << start;
        ASSERT_EQ (fastClamp.getGains().left, plainClamp.getGains().left) << "chunk at " << start;
        ASSERT_EQ (fastClamp.getGains().right, plainClamp.getGains().right) << "chunk at " << start;
    }
    for (int ch = 0; ch < c.channels; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (fast.getSample (ch, i), plain.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

TEST_P (SteadyChunks, SafetyGivesThePlainFormulas)
{
    const auto c = GetParam();
    std::vector<float> link (chunkLength);
    for (int i = 0; i < chunkLength; ++i)
        link[(size_t) i] = c.linkFrom + (c.linkTo - c.linkFrom) * static_cast<float> (i) / static_cast<float> (chunkLength - 1);
    SafetyChunk chunk;
    chunk.amountValue = 1.0f;
    chunk.releaseValue = 0.9998f;
    chunk.link = link.data();
    chunk.path = chooseLinkPath (c.linkFrom != c.linkTo, c.linkFrom);

    auto signal = passages();
    const auto input = signal;
    SafetyLimiter safety;
    // One set of reference gains lives across all chunks, so a limiter that lost or reset its
    // state at a chunk border would fail.
    LinkedGains ref;
    // The reference uses the limiter's own constants and followGain, so exact equality can be
    // asked for. This tests the paths and the skipping, not the follower formula, which the plain
    // reference above covers.
    const auto hard = [] (float x) { return std::clamp (x, -SafetyLimiter::clip, SafetyLimiter::clip); };
    for (int start = 0; start < n; start += chunkLength)
    {
        float minGain[2] { 1.0f, 1.0f };
        safety.process (signal.getWritePointer (0, start), c.channels == 2 ? signal.getWritePointer (1, start) : nullptr, chunkLength, chunk, minGain);
        for (int i = start; i < start + chunkLength; ++i)
        {
            using kelvo::limiter::followGain;
            const auto xl = input.getSample (0, i), xr = input.getSample (1, i);
            const auto w = link[(size_t) (i - start)];
            const auto ts = SafetyLimiter::threshold, r = chunk.releaseValue;
            if (c.channels == 1)
            {
                ref.left = followGain (ref.left, std::abs (xl), ts, r);
                // The factor 1 and the subtraction are kept on purpose: in float, x + (y - x) can
                // round to something other than y, so shortening this to y would break the exact
                // comparison.
                ASSERT_EQ (signal.getSample (0, i), xl + 1.0f * (hard (xl * static_cast<float> (ref.left)) - xl)) << i;
                continue;
            }
            float yl = 0.0f, yr = 0.0f;
            // Dual leaves the shared follower alone and linked leaves the separate ones alone; the
            // blend runs both blocks, the second starting from the linked result.
            if (chunk.path != LinkPath::dual)
            {
                ref.linked = followGain (ref.linked, std::max (std::abs (xl), std::abs (xr)), ts, r);
                yl = hard (xl * static_cast<float> (ref.linked));
                yr = hard (xr * static_cast<float> (ref.linked));
            }
            if (chunk.path != LinkPath::linked)
            {
                ref.left = followGain (ref.left, std::abs (xl), ts, r);
                ref.right = followGain (ref.right, std::abs (xr), ts, r);
                const auto dl = hard (xl * static_cast<float> (ref.left)), dr = hard (xr * static_cast<float> (ref.right));
                yl = chunk.path == LinkPath::blend ? yl + w * (dl - yl) : dl;
                yr = chunk.path == LinkPath::blend ? yr + w * (dr - yr) : dr;
            }
            ASSERT_EQ (signal.getSample (0, i), xl + 1.0f * (yl - xl)) << i;
            ASSERT_EQ (signal.getSample (1, i), xr + 1.0f * (yr - xr)) << i;
        }
    }
    // All three gains are compared on each path, so a follower the path doesn't use must also have
    // stayed where it began.
    EXPECT_EQ (safety.getGains().linked, ref.linked);
    EXPECT_EQ (safety.getGains().left, ref.left);
    EXPECT_EQ (safety.getGains().right, ref.right);
}

// Mono, linked, dual and blended links are covered. The shape matters to the clamp test only, as
// the safety chunk is not given one.
INSTANTIATE_TEST_SUITE_P (Paths,
                          SteadyChunks,
                          ::testing::Values (SteadyCase { 2, 0, 0.0f, 0.0f },
                                             SteadyCase { 2, 0, 1.0f, 1.0f },
                                             SteadyCase { 2, 1, 0.0f, 0.0f },
                                             SteadyCase { 2, 0, 0.0f, 1.0f },
                                             SteadyCase { 1, 0, 0.0f, 0.0f },
                                             SteadyCase { 1, 2, 0.0f, 0.0f }));

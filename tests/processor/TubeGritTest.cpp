/*
 * Checks two audio stages sample by sample against references written from their formulas, then by
 * measured behaviour: harmonics, compression depth, release and recovery. The tube reference is a
 * pure function of the sample, while the grit reference keeps an envelope, a smoothed gain and a
 * meter between frames, so it must see the same frames in the same order as the stage. The plan
 * functions give both sides identical control values for a sample index. The mode values of a
 * 512-frame chunk are handed over before its first frame, because the time constants depend on
 * them.
 */
#include "processor/dsp/GritStage.h"
#include "processor/StageTestHelpers.h"
#include "processor/dsp/TubeStage.h"

#include "helpers/Signals.h"

#include <gtest/gtest.h>

namespace
{
using namespace kelvo::test;

// ---- Plain references, written straight from the formulas ----

float refR (float z)
{
    // Clamping at 3 is what joins the curve to a flat top: 3 * (27 + 9) / (27 + 81) = 1, so the
    // output stays within -1 to 1. Without it the ratio would keep growing with z.
    const auto q = std::min (std::max (z, -3.0f), 3.0f);
    return q * (27.0f + q * q) / (27.0f + 9.0f * q * q);
}

float refW (float a, float lo, float hi)
{
    if (a <= lo)
        return 0.0f;
    if (a >= hi)
        return 1.0f;
    const auto u = (a - lo) / (hi - lo);
    return 3.0f * u * u - 2.0f * u * u * u;
}

float refDb (float z) { return std::max (20.0f * std::log10 (std::max (z, 1.0e-12f)), -100.0f); }

float refTube (float x, float t, float m, bool fixedModern)
{
    const auto a = std::abs (x);
    const auto k = std::pow (10.0f, 0.3f / 20.0f);
    // The Modern window opens at -18 dB, about 0.126, and is full at -6 dB, about 0.501. Below it
    // g1 is 0 and x comes back bit for bit, which the quiet Modern case relies on.
    const auto g1 = refW (a, std::pow (10.0f, -18.0f / 20.0f), std::pow (10.0f, -6.0f / 20.0f)) * t * 0.8f;
    const auto y1 = g1 > 0.0001f ? x + g1 * (std::tanh (0.6f * x) / 0.6f * k - x) : x;
    if (fixedModern)
        return y1;
    const auto dV = 0.6f * 1.45f * 1.55f;
    const auto g2 = refW (a, std::pow (10.0f, -21.0f / 20.0f), std::pow (10.0f, -9.0f / 20.0f)) * t;
    const auto y2 = g2 > 0.0001f ? x + g2 * (refR (dV * x) / dV * k - x) : x;
    return y1 + m * (y2 - y1);
}

struct RefGrit
{
    double fs = stageRate;
    float e = 0.0f, ca = 0.0f, cr = 0.0f, meter = 1.0f;
    double v = 1.0; // the gain state, kept as precisely as the stage keeps it

    void chunk (float firstMode, float lastMode)
    {
        // The time constants come from the mean of the chunk's first and last mode, so they hold
        // still within a chunk. A mean of 0.5 gives 3 ms attack and 180 ms release.
        const auto mc = 0.5f * (firstMode + lastMode);
        ca = static_cast<float> (std::exp (-1.0 / ((2.0 + 2.0 * mc) * 0.001 * fs)));
        cr = static_cast<float> (std::exp (-1.0 / ((120.0 + 120.0 * mc) * 0.001 * fs)));
    }

    float compressor (float level, float J, float m)
    {
        const auto lp = std::max (level, 1.0e-12f);
        e = e < lp ? (1.0f - ca) * lp + ca * e : (1.0f - cr) * lp + cr * e;
        const auto K = 2.0f * m + 4.0f, H = K / 2.0f, Q = 2.0f + 0.35f * m;
        const auto l = refDb (e) - (refDb (J) - (2.0f + m));
        auto g = 0.0f;
        if (l > -H)
        {
            // Above the knee the excess is divided by Q, inside it a parabola bends in. Both meet
            // at l = H: for m = 0, 2 / 2 = 1 and 2 - 16 / 8 * 0.5 = 1. The reduction then stops at
            // K, reached at l = 8, where 8 / 2 - 8 = -4 dB.
            const auto z = l >= H ? l / Q : l - (l + H) * (l + H) / (2.0f * K) * (1.0f - 1.0f / Q);
            g = std::min (std::max (z - l, -K), 0.0f);
        }
        const auto u = g <= -100.0f ? 0.0f : std::pow (10.0f, g / 20.0f);
        const double c = u < v ? ca : cr;
        v = (1.0 - c) * u + c * v;
        return std::min (std::max (static_cast<float> (v), 0.000001f), 1.0f);
    }

    void frame (float* x, int n, float h, float m, float J)
    {
        // A nearly zero amount skips the detector too, so the envelope and gain keep their last
        // values until the amount rises.
        if (h <= 0.0001f)
            return;
        float y[2] {};
        for (int ch = 0; ch < n; ++ch)
        {
            auto xp = x[ch];
            if (m > 0.001f)
            {
                const auto u = std::abs (x[ch] / std::max (J, 0.000001f));
                const auto s = refW (u, 0.55f, 0.98f);
                // Lifts samples below the ceiling, by up to 15 % near zero at m = 1. The window
                // reaches 1 at 0.98 of the ceiling, so the lift is gone before 1 - u * u turns
                // negative.
                xp = x[ch] * (1.0f + (1.0f - u * u) * 0.15f * m * (1.0f - s));
            }
            const auto D = 1.45f + 0.45f * m, B = 0.045f + 0.04f * m, c = 0.55f + 0.17f * m;
            const auto z0 = refR (D * B);
            y[ch] = xp + c * ((refR (D * (B + xp)) - z0) / std::max (D, 0.25f) - xp);
        }
        // One level drives both channels, so they get the same gain. The louder channel dominates:
        // 0.5 on both gives 0.5, while 0.5 and -0.5 cancel in the mean and still give 0.425.
        const auto level = n == 2 ? 0.15f * std::abs ((y[0] + y[1]) / 2.0f) + 0.85f * std::max (std::abs (y[0]), std::abs (y[1])) : std::abs (y[0]);
        const auto G = compressor (level, J, m);
        const auto q = std::min (std::max (1.0f + (0.65f + 0.15f * m) * (G - 1.0f), 0.000001f), 1.0f);
        meter = std::min (meter, std::min (std::max (1.0f + h * (q - 1.0f), 0.000001f), 1.0f));
        for (int ch = 0; ch < n; ++ch)
        {
            const auto yq = y[ch] * q;
            // Soft clipping fades in from 5 dB below the ceiling to 1 dB above it. Even when full
            // it is mixed in by 0.48 to 0.65, so samples can still pass the ceiling.
            const auto lo = J * std::pow (10.0f, -5.0f / 20.0f), hi = J * std::pow (10.0f, 1.0f / 20.0f);
            const auto r = std::min (std::max ((std::abs (yq) - lo) / std::max (hi - lo, 1.0e-9f), 0.0f), 1.0f);
            const auto s = 3.0f * r * r - 2.0f * r * r * r;
            const auto E = 1.65f + 0.5f * m;
            const auto ypp = yq + (refR (E * yq) / E - yq) * ((0.48f + 0.17f * m) * s);
            x[ch] = x[ch] + h * (ypp - x[ch]);
        }
    }
};

// Lanes for the reference runs: amount and mode ramps, and a ceiling that moves once.
float planAmount (int i) { return i < 70000 ? rampAt (i, 2400, 960, 0.0f, 1.0f) : rampAt (i, 70000, 960, 1.0f, 0.4f); }
float planMode (int i) { return i < 100000 ? rampAt (i, 40000 + 33, 1440, 0.0f, 1.0f) : rampAt (i, 100000, 1440, 1.0f, 0.0f); }
float planClip (int i) { return rampAt (i, 20000, 960, 0.5f, 0.25f) * 0.99988490f; }
bool planFixedModern (int i)
{
    // Decided for the whole chunk by its two ends. At i = 40000 the mode is still 0, but its chunk
    // runs from 39936 to 40447 and ends near 0.29, so the result is false.
    const auto first = (i / 512) * 512;
    return std::abs (planMode (first + 511) - planMode (first)) <= 0.000001f && planMode (i) <= 0.00001f;
}

TEST (TubeStage, EqualsTheFormulaOverMusic)
{
    const auto input = makeMusicLike (144000, stageRate, 1.2f);
    TubeStage stage;
    stage.prepare (stageRate, 512);
    auto actual = input, expected = input;
    runFrames (actual, [&] (float* frame, int i) { stage.processFrame (frame, 2, planAmount (i), planMode (i), planFixedModern (i)); });
    runFrames (expected, [&] (float* frame, int i) {
        if (planAmount (i) > 0.0001f)
            for (int ch = 0; ch < 2; ++ch)
                frame[ch] = refTube (frame[ch], planAmount (i), planMode (i), planFixedModern (i));
    });
    EXPECT_LE (largestDifference (actual, expected), 2.0e-6f);
}

TEST (TubeStage, ModernLeavesQuietSignalsAndSaturatesLoudOnes)
{
    struct Case
    {
        float amplitude;
        bool vintage;
        double lowThirdDb, highThirdDb;
    };
    // Third harmonic relative to the fundamental of a 200 Hz sine at full amount.
    for (const auto& c : { Case { 0.125f, false, -400.0, -120.0 }, // -18.1 dBFS: untouched
                           Case { 0.7f, false, -50.0, -25.0 },
                           Case { 0.125f, true, -80.0, -30.0 }, // Vintage's window starts at -21 dBFS
                           Case { 0.7f, true, -35.0, -15.0 } })
    {
        TubeStage stage;
        auto buffer = makeStereoSine (48000, 200.0, c.amplitude);
        const auto input = buffer;
        runFrames (buffer, [&] (float* frame, int) { stage.processFrame (frame, 2, 1.0f, c.vintage ? 1.0f : 0.0f, ! c.vintage); });
        if (! c.vintage && c.amplitude < 0.126f)
        {
            EXPECT_EQ (largestDifference (buffer, input), 0.0f);
        }
        // Both curves are symmetrical, so distortion shows up in odd harmonics. One second holds
        // whole periods of 200 and 600 Hz, and the 1.0e-20 floor turns an absent harmonic into
        // about -382 dB, not minus infinity.
        const auto third = 20.0 * std::log10 (std::max (amplitudeAt (buffer, 0, 600.0, 0, 48000), 1.0e-20) / amplitudeAt (buffer, 0, 200.0, 0, 48000));
        EXPECT_GE (third, c.lowThirdDb) << c.amplitude << (c.vintage ? " Vintage" : " Modern");
        EXPECT_LE (third, c.highThirdDb) << c.amplitude << (c.vintage ? " Vintage" : " Modern");
    }
}

TEST (GritStage, EqualsTheFormulaOverMusic)
{
    for (const auto channels : { 2, 1 })
    {
        const auto input = makeMusicLike (144000, stageRate, 1.2f);
        GritStage stage;
        stage.prepare (stageRate, 512);
        RefGrit ref;
        float worstMeter = 0.0f, worstSample = 0.0f;
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            if (i % 512 == 0)
            {
                stage.beginChunk (planMode (i), planMode (i + 511));
                stage.resetMeter();
                ref.chunk (planMode (i), planMode (i + 511));
                ref.meter = 1.0f;
            }
            float a[2] = { input.getSample (0, i), input.getSample (1, i) };
            float b[2] = { a[0], a[1] };
            stage.processFrame (a, channels, planAmount (i), planMode (i), planClip (i));
            ref.frame (b, channels, planAmount (i), planMode (i), planClip (i));
            // Both channels are compared in the mono run as well: the reference leaves the second
            // sample alone there, so the stage has to do so too.
            for (int ch = 0; ch < 2; ++ch)
                worstSample = std::max (worstSample, std::abs (a[ch] - b[ch]));
            worstMeter = std::max (worstMeter, std::abs (ref.meter - stage.getMeterGain()));
        }
        EXPECT_LE (worstSample, 1.0e-5f) << channels << " channels";
        EXPECT_LE (worstMeter, 1.0e-5f) << channels << " channels";
    }
}

TEST (GritStage, SustainedLoudInputCompressesAtMostTheKneeDepth)
{
    struct Case
    {
        float mode, amplitude, floorDb, share;
        bool reachesFloor;
    };
    // With the clip level at -12 dBFS: a moderate input, one that reaches the knee's floor and one
    // far louder that must not go deeper.
    for (const auto& c : { Case { 0.0f, 0.5f, -4.0f, 0.65f, false },
                           Case { 0.0f, 2.0f, -4.0f, 0.65f, true },
                           Case { 0.0f, 16.0f, -4.0f, 0.65f, true },
                           Case { 1.0f, 0.5f, -6.0f, 0.8f, false },
                           Case { 1.0f, 2.0f, -6.0f, 0.8f, true },
                           Case { 1.0f, 16.0f, -6.0f, 0.8f, true } })
    {
        GritStage stage;
        stage.prepare (stageRate, 512);
        const auto clip = 0.25f;
        auto buffer = makeStereoSine (48000, 150.0, c.amplitude);
        float lowestGain = 1.0f;
        runFrames (buffer, [&] (float* frame, int i) {
            if (i % 512 == 0)
                stage.beginChunk (c.mode, c.mode);
            // Clearing the meter on every frame makes it report this frame's gain alone rather
            // than the lowest so far, so it can be compared with the gain state.
            stage.resetMeter();
            stage.processFrame (frame, 2, 1.0f, c.mode, clip);
            const auto g = std::clamp (stage.getGainState(), 0.000001f, 1.0f);
            lowestGain = std::min (lowestGain, g);
            ASSERT_NEAR (stage.getMeterGain(), 1.0f + c.share * (g - 1.0f), 1.0e-6f);
        });
        const auto what = "mode " + std::to_string (c.mode) + ", amplitude " + std::to_string (c.amplitude);
        EXPECT_GE (toDb (lowestGain), c.floorDb - 0.001f) << what;
        if (c.reachesFloor)
            EXPECT_LE (toDb (lowestGain), c.floorDb + 0.05f) << what;
        else
            EXPECT_LT (toDb (lowestGain), -0.5f) << what;
    }
}

TEST (GritStage, CompressorReleasesBackToUnityAtEveryRate)
{
    for (const auto rate : { 44100.0, 96000.0, 192000.0, 768000.0 })
    {
        for (const auto mode : { 0.0f, 1.0f })
        {
            GritStage stage;
            stage.prepare (rate, 512);
            stage.beginChunk (mode, mode);
            // At 768 kHz these frames last only 5.2 ms, little more than the 4 ms attack of mode
            // 1, so the check after the loop makes sure there is a reduction to release from.
            for (int i = 0; i < 4000; ++i)
            {
                float loud[2] = { 0.9f, 0.9f };
                stage.processFrame (loud, 2, 1.0f, mode, 0.25f);
            }
            ASSERT_LT (toDb (stage.getGainState()), -1.0f);

            // Forty time constants of the slowest release, 120 + 120 m ms.
            const auto frames = static_cast<int> (40.0 * (0.12 + 0.12 * mode) * rate);
            // In mode 1 at 768 kHz the gain closes about 5.4 millionths of its remaining gap per
            // frame. A float state would stall near -0.05 dB, where such a step rounds away, and
            // miss the limit below.
            for (int i = 0; i < frames; ++i)
            {
                float silent[2] = { 0.0f, 0.0f };
                stage.processFrame (silent, 2, 1.0f, mode, 0.25f);
            }
            EXPECT_GT (toDb (stage.getGainState()), -0.001f) << rate << " Hz, mode " << mode;
        }
    }
}

TEST (GritStage, QuietInputPassesNearlyUncompressed)
{
    GritStage stage;
    stage.prepare (stageRate, 512);
    stage.beginChunk (0.0f, 0.0f);
    auto buffer = makeStereoSine (48000, 440.0, 0.05f);
    runFrames (buffer, [&] (float* frame, int) { stage.processFrame (frame, 2, 1.0f, 0.0f, 0.99988490f); });
    EXPECT_FLOAT_EQ (stage.getGainState(), 1.0f);
    EXPECT_FLOAT_EQ (stage.getMeterGain(), 1.0f);
}

TEST (GritStage, ResetAndNonFiniteInput)
{
    GritStage stage;
    stage.prepare (stageRate, 512);
    stage.beginChunk (0.0f, 0.0f);
    float frame[2] = { std::numeric_limits<float>::quiet_NaN(), 0.5f };
    // The envelope is computed from its own last value, so one NaN would stay in it for good
    // unless a chunk start clears it.
    stage.processFrame (frame, 2, 1.0f, 0.0f, 0.5f);
    EXPECT_FALSE (std::isfinite (stage.getEnvelope()));

    // The next chunk starts from a clean detector instead of a stuck one.
    stage.beginChunk (0.0f, 0.0f);
    EXPECT_EQ (stage.getEnvelope(), 0.0f);
    EXPECT_EQ (stage.getGainState(), 1.0f);

    for (int i = 0; i < 2000; ++i)
    {
        float loud[2] = { 0.9f, 0.9f };
        stage.processFrame (loud, 2, 1.0f, 0.0f, 0.5f);
    }
    EXPECT_LT (stage.getGainState(), 1.0f);
    stage.reset();
    EXPECT_EQ (stage.getEnvelope(), 0.0f);
    EXPECT_EQ (stage.getGainState(), 1.0f);
}
} // namespace

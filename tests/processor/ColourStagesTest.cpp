/*
 * Tests the colour stages by themselves, without the processor around them. The first group drives
 * a stage through a fixed timetable of amount and mode changes and compares it sample by sample
 * with a reference built from JUCE filters and literal formulas; the reference has to freeze its
 * state at the same moments as the stage, or the two drift apart. The later tests measure gain at
 * chosen frequencies, follow the slow oscillators of the trafo stage through drift and switch-off,
 * and confirm that one-channel processing leaves the second channel alone.
 */
#include "processor/dsp/ClaraStage.h"
#include "processor/dsp/FxStage.h"
#include "processor/StageTestHelpers.h"
#include "processor/dsp/TrafoStage.h"
#include "processor/dsp/WarmStage.h"

#include "helpers/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
using namespace kelvo::test;

/** The straightforward saturator formula, written out again for the references. */
float referenceR (float z)
{
    // The input is limited to ±3 because the fraction reaches exactly ±1 there: 3 * 36 / 108 = 1.
    // Beyond that it would keep growing. For small values it is close to the input itself.
    const auto q = std::min (std::max (z, -3.0f), 3.0f);
    return q * (27.0f + q * q) / (27.0f + 9.0f * q * q);
}

/** Amount and mode lanes as the chain renders them (20 ms and 30 ms ramps) over a few seconds:
    switches on, mode flips, partial amounts, switch-off; with the chain's fixed-Modern rule per
    512-sample chunk.
*/
struct ControlPlan
{
    static constexpr int chunk = 512;
    static constexpr int amountRamp = 960;
    static constexpr int modeRamp = 1440;

    float amount (int i) const
    {
        // The pieces join without a step: the first ends at 1, where the second begins, and the
        // second has reached 0 well before 72000. The ramps start away from chunk boundaries, so
        // chunks with mixed amounts occur.
        if (i < 60000)
            return rampAt (i, 4800, amountRamp, 0.0f, 1.0f);
        if (i < 72000)
            return rampAt (i, 60000, amountRamp, 1.0f, 0.0f);
        return rampAt (i, 72000 + 300, amountRamp, 0.0f, 0.6f);
    }

    float mode (int i) const
    {
        // Goes to Vintage at sample 28900 and back from 100000, so both directions of the
        // crossfade are covered while the amount is above zero.
        if (i < 100000)
            return rampAt (i, 28800 + 100, modeRamp, 0.0f, 1.0f);
        return rampAt (i, 100000, modeRamp, 1.0f, 0.0f);
    }

    bool fixedModern (int i) const
    {
        // A chunk counts as Modern only if the mode is equal at both its ends. The chunk from
        // 28672 to 29183 contains the ramp's start at 28900: the mode is 0 at its first sample and
        // about 0.2 at its last, so even its leading samples take the blending path.
        const auto first = (i / chunk) * chunk;
        const auto last = first + chunk - 1;
        return std::abs (mode (last) - mode (first)) <= 0.000001f && mode (i) <= 0.00001f;
    }
};

constexpr int planLength = 144000; // 3 s

// Works on a copy and calls beginChunk() before the first frame of a chunk, the order the stages
// expect. The trafo stage needs arguments for that call and therefore has its own loop below.
template <typename Stage>
juce::AudioBuffer<float> runPlan (Stage& stage, const juce::AudioBuffer<float>& input, const ControlPlan& plan)
{
    auto out = input;
    runFrames (out, [&] (float* frame, int i) {
        if (i % ControlPlan::chunk == 0)
            stage.beginChunk();
        stage.processFrame (frame, 2, plan.amount (i), plan.mode (i), plan.fixedModern (i));
    });
    return out;
}

TEST (WarmStage, EqualsTheFrameworkFiltersAndFormula)
{
    const ControlPlan plan;
    const auto input = makeMusicLike (planLength);
    WarmStage stage;
    stage.prepare (stageRate, 512);
    const auto actual = runPlan (stage, input, plan);

    juce::IIRFilter w1[2], w2[2], w3[2], w4[2];
    for (int ch = 0; ch < 2; ++ch)
    {
        // The gains are linear amplitudes: 10^0.3 is +6 dB for the low shelf and 10^0.075 is +1.5
        // dB for the peak. The first three filters form the Vintage chain, the fourth is the
        // Modern high-pass.
        w1[ch].setCoefficients (juce::IIRCoefficients::makeLowShelf (stageRate, 130.0, 1.0, std::pow (10.0f, 0.3f)));
        w2[ch].setCoefficients (juce::IIRCoefficients::makePeakFilter (stageRate, 1000.0, 0.3, std::pow (10.0f, 0.075f)));
        w3[ch].setCoefficients (juce::IIRCoefficients::makeLowPass (stageRate, 8000.0, 0.707));
        w4[ch].setCoefficients (juce::IIRCoefficients::makeHighPass (stageRate, 45.0, 2.0));
    }
    auto expected = input;
    for (int i = 0; i < planLength; ++i)
    {
        // With the amount at zero the filters are not run at all, so their histories stay frozen
        // until the stage returns. Clocking them here would give a different output after the next
        // switch-on.
        if (plan.amount (i) <= 0.0001f)
            continue;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = expected.getSample (ch, i);
            // Both chains run even when only one is heard, so that the other has an up-to-date
            // history when the mode starts to move.
            const auto a = w4[ch].processSingleSampleRaw (x);
            const auto b = w3[ch].processSingleSampleRaw (w2[ch].processSingleSampleRaw (w1[ch].processSingleSampleRaw (x)));
            const auto r = plan.fixedModern (i) ? a : a + plan.mode (i) * (b - a);
            // The amount blends from the dry sample to the coloured one: 0 gives x, 1 gives r.
            expected.setSample (ch, i, x + plan.amount (i) * (r - x));
        }
    }
    EXPECT_LE (largestDifference (actual, expected), 1.0e-6f);
}

TEST (ClaraStage, EqualsTheFrameworkFiltersAndFormula)
{
    const ControlPlan plan;
    const auto input = makeMusicLike (planLength);
    ClaraStage stage;
    stage.prepare (stageRate, 512);
    const auto actual = runPlan (stage, input, plan);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // 10^0.15 is +3 dB for Modern and 10^0.25 is +5 dB for Vintage.
    auto c1 = Coefficients::makePeakFilter (stageRate, 3000.0f, 0.707f, std::pow (10.0f, 0.15f));
    auto c2 = Coefficients::makePeakFilter (stageRate, 2400.0f, 0.9f, std::pow (10.0f, 0.25f));
    // One filter object per channel and mode, as each keeps a history; the two channels share only
    // the coefficients.
    juce::dsp::IIR::Filter<float> f1[2] = { { c1 }, { c1 } }, f2[2] = { { c2 }, { c2 } };
    auto expected = input;
    for (int i = 0; i < planLength; ++i)
    {
        if (plan.amount (i) <= 0.0001f)
            continue;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = expected.getSample (ch, i);
            // Both peaks are fed the dry sample in parallel, not one after the other.
            const auto a = f1[ch].processSample (x);
            const auto b = f2[ch].processSample (x);
            const auto r = plan.fixedModern (i) ? a : a + plan.mode (i) * (b - a);
            expected.setSample (ch, i, x + plan.amount (i) * (r - x));
        }
    }
    EXPECT_LE (largestDifference (actual, expected), 1.0e-6f);
}

TEST (FxStage, EqualsTheFrameworkFiltersAndFormula)
{
    const ControlPlan plan;
    const auto input = makeMusicLike (planLength);
    FxStage stage;
    stage.prepare (stageRate, 512);
    const auto actual = runPlan (stage, input, plan);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // The first pair makes the wide Modern band, the second the narrower Vintage band.
    auto hp1 = Coefficients::makeHighPass (stageRate, 350.0f, 0.707f);
    auto lp1 = Coefficients::makeLowPass (stageRate, 3000.0f, 0.707f);
    auto hp2 = Coefficients::makeHighPass (stageRate, 500.0f, 0.707f);
    auto lp2 = Coefficients::makeLowPass (stageRate, 2200.0f, 0.707f);
    juce::dsp::IIR::Filter<float> f1[2] = { { hp1 }, { hp1 } }, f2[2] = { { lp1 }, { lp1 } };
    juce::dsp::IIR::Filter<float> f3[2] = { { hp2 }, { hp2 } }, f4[2] = { { lp2 }, { lp2 } };
    auto expected = input;
    for (int i = 0; i < planLength; ++i)
    {
        if (plan.amount (i) <= 0.0001f)
            continue;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = expected.getSample (ch, i);
            const auto modern = f2[ch].processSample (f1[ch].processSample (x));
            const auto band = f4[ch].processSample (f3[ch].processSample (x));
            // Vintage adds 35 % of the saturated band. Dividing by the same 1.8 that drives the
            // saturator brings small signals back to their original size, so only loud ones
            // change.
            const auto g = band + (referenceR (1.8f * band) / 1.8f - band) * 0.35f;
            const auto r = plan.fixedModern (i) ? modern : modern + plan.mode (i) * (g - modern);
            expected.setSample (ch, i, x + plan.amount (i) * (r - x));
        }
    }
    EXPECT_LE (largestDifference (actual, expected), 1.0e-6f);
}

TEST (TrafoStage, EqualsTheFrameworkOscillatorsFilterAndFormula)
{
    const ControlPlan plan;
    const auto input = makeMusicLike (planLength);
    TrafoStage stage;
    stage.prepare (stageRate, 512);
    auto actual = input;
    runFrames (actual, [&] (float* frame, int i) {
        // The stage is told the amounts at both ends of the chunk and whether they differ. For the
        // last, incomplete chunk the end lies beyond the signal, which is harmless because the
        // plan can be computed for any index.
        if (i % ControlPlan::chunk == 0)
            stage.beginChunk (plan.amount (i), plan.amount (i + ControlPlan::chunk - 1), plan.amount (i) != plan.amount (i + ControlPlan::chunk - 1), ControlPlan::chunk);
        stage.processFrame (frame, 2, plan.amount (i), plan.mode (i), plan.fixedModern (i));
    });

    // Reference: framework oscillators (starting life at 440 Hz) and shelf, literal formulas.
    juce::dsp::Oscillator<float> o1 { [] (float p) { return std::sin (p); } }, o2 { [] (float p) { return std::sin (p); } };
    for (auto* o : { &o1, &o2 })
        o->prepare ({ stageRate, 512, 1 });
    // Set after preparing and without forcing the value, so the frequencies glide from 440 Hz as
    // they do in the stage. The random drift stays out of it, because this test does not call
    // updateDrift().
    o1.setFrequency (0.25f);
    o2.setFrequency (0.15f);
    auto shelf = juce::dsp::IIR::Coefficients<float>::makeLowShelf (stageRate, 75.0f, 1.0f, std::pow (10.0f, 0.075f));
    juce::dsp::IIR::Filter<float> t1[2] = { { shelf }, { shelf } };
    // 0.023 s at 48 kHz is 1104 samples.
    const auto hold = static_cast<int> (std::lround (0.023 * stageRate));
    int holdCounter = 0;
    bool active = false;

    auto expected = input;
    for (int i = 0; i < planLength; ++i)
    {
        if (i % ControlPlan::chunk == 0)
        {
            const auto first = plan.amount (i), last = plan.amount (i + ControlPlan::chunk - 1);
            // A chunk with any amount refills the counter, a silent one takes 512 off. After
            // switch-off it goes 1104, 592, 80, 0, so two silent chunks still run and the third is
            // the first idle one.
            holdCounter = (first > 0.0001f || last > 0.0001f || first != last) ? hold : std::max (0, holdCounter - ControlPlan::chunk);
            active = holdCounter > 0;
        }
        if (! active)
            continue;
        // The oscillators advance once per frame, outside the channel loop, so both channels get
        // the same modulation. The input of 0 matters because the oscillator adds its input to its
        // output.
        const auto v1 = o1.processSample (0.0f);
        const auto v2 = o2.processSample (0.0f);
        const auto amount = plan.amount (i);
        const auto m = plan.mode (i);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = expected.getSample (ch, i);
            // The shelf runs before the amount is tested: during the hold its history goes on
            // although the sample is left as it was.
            const auto t = t1[ch].processSample (x);
            if (amount <= 0.0001f)
                continue;
            // With oscillator values from -1 to 1 the gain k1 moves between 0.98 and 1.02, and the
            // drive k2 between 1.2 and 1.4.
            const auto k1 = 1.0f + 0.02f * v1, k2 = 1.3f + 0.1f * v2;
            const auto k3 = 1.0f + 0.04f * v1, k4 = std::max ((1.3f + 0.2f * v2) * 1.35f * 1.55f, 0.000001f);
            const auto u = t * k1;
            // Modern mixes in 40 % of the tanh curve.
            auto y = u + (std::tanh (k2 * u) - u) * 0.4f;
            if (! plan.fixedModern (i))
            {
                // Vintage starts from the shelf output t again, not from the Modern result; the
                // mode then blends between the two.
                const auto v = t * k3;
                y = y + m * (v + (referenceR (v * k4) / k4 - v) * 0.75f - y);
            }
            expected.setSample (ch, i, x + amount * (y - x));
        }
    }
    EXPECT_LE (largestDifference (actual, expected), 2.0e-6f);
}

TEST (TrafoStage, OscillatorsStayNearNominalAndHoldFor23Ms)
{
    TrafoStage stage;
    stage.prepare (stageRate, 512);
    EXPECT_FLOAT_EQ (stage.getLfoFrequencyHz (0), 440.0f) << "the first prepare glides from 440 Hz";

    // Run the first glide, then let the drift wander for a long time in big steps.
    float frame[2] = { 0.0f, 0.0f };
    // A single chunk of 4800 frames, or 100 ms, lets the glide from 440 Hz finish, so it cannot
    // count as drift in the extremes gathered below.
    stage.beginChunk (1.0f, 1.0f, false, 4800);
    for (int i = 0; i < 4800; ++i)
        stage.processFrame (frame, 2, 1.0f, 0.0f, true);

    float lowest[2] = { 1.0e9f, 1.0e9f }, highest[2] = { 0.0f, 0.0f };
    for (int block = 0; block < 20000; ++block)
    {
        // The drift is stepped by 48000 at a time while only 64 frames are rendered, so 20000
        // rounds cover a long wander in little computing time.
        stage.updateDrift (48000);
        stage.beginChunk (1.0f, 1.0f, false, 64);
        for (int i = 0; i < 64; ++i)
            stage.processFrame (frame, 2, 1.0f, 0.0f, true);
        for (int o = 0; o < 2; ++o)
        {
            lowest[o] = std::min (lowest[o], stage.getLfoFrequencyHz (o));
            highest[o] = std::max (highest[o], stage.getLfoFrequencyHz (o));
        }
    }
    EXPECT_GT (std::abs (stage.getDrift()), 0.0f) << "the drift moved at all";
    for (int o = 0; o < 2; ++o)
    {
        // The permitted range is 0.4 % to either side, for example 0.249 to 0.251 Hz around 0.25
        // Hz.
        const auto nominal = o == 0 ? TrafoStage::lfo1NominalHz : TrafoStage::lfo2NominalHz;
        EXPECT_GE (lowest[o], nominal * 0.996f);
        EXPECT_LE (highest[o], nominal * 1.004f);
    }

    // Switched off: the oscillators keep running for at least 23 ms (1104 samples), then freeze.
    auto runChunk = [&] (float amount, int n) {
        stage.beginChunk (amount, amount, false, n);
        for (int i = 0; i < n; ++i)
            stage.processFrame (frame, 2, amount, 0.0f, true);
    };
    // The active chunk fills the hold, the two silent ones use up 1024 of its 1104 samples, and
    // the third ends it.
    runChunk (1.0f, 512);
    const auto phaseBefore = stage.getLfoPhase (0);
    runChunk (0.0f, 512);
    runChunk (0.0f, 512);
    EXPECT_TRUE (stage.isActive());
    EXPECT_NE (stage.getLfoPhase (0), phaseBefore);
    runChunk (0.0f, 512);
    EXPECT_FALSE (stage.isActive());
    const auto frozen = stage.getLfoPhase (0);
    runChunk (0.0f, 512);
    // Exact equality, since a frozen oscillator must not move by even one step.
    EXPECT_EQ (stage.getLfoPhase (0), frozen);

    // A second prepare does not glide again; reset() puts the phases back to 0.
    stage.prepare (stageRate, 512);
    // No frames are run after this prepare, so a renewed glide would still show 440 Hz here.
    EXPECT_NEAR (stage.getLfoFrequencyHz (0), 0.25f, 0.25f * 0.004f);
    stage.reset();
    EXPECT_EQ (stage.getLfoPhase (0), 0.0f);
}

/** One linear colour stage at full amount, in one mode, as a gain-at-frequency function. */
template <typename Stage>
double stageGainDb (double hz, bool vintage, float amplitude = 0.1f)
{
    // A new stage per measurement keeps the ringing of one frequency out of the next.
    Stage stage;
    stage.prepare (stageRate, 512);
    return sineGainDb (hz, amplitude, [&] (float* frame, int) { stage.processFrame (frame, 2, 1.0f, vintage ? 1.0f : 0.0f, ! vintage); });
}

struct ResponseCase
{
    const char* what;
    double hz;
    bool vintage;
    // Inclusive bounds. A lower bound of -100 means that only the upper one is of interest.
    double lowDb, highDb;
};

void expectResponses (const std::vector<ResponseCase>& cases, double (*measure) (double, bool, float))
{
    for (const auto& c : cases)
    {
        // The amplitude is passed explicitly because default arguments are lost when a function is
        // called through a pointer.
        const auto db = measure (c.hz, c.vintage, 0.1f);
        EXPECT_GE (db, c.lowDb) << c.what << " at " << c.hz << " Hz";
        EXPECT_LE (db, c.highDb) << c.what << " at " << c.hz << " Hz";
    }
}

TEST (WarmStage, ModernCutsRumbleVintageLiftsLowsWithBumpAndRollOff)
{
    // A high-pass with a Q of 2 gains 20 * log10(2), about 6 dB, at its corner, which is the
    // Modern bump. A shelf has half its gain in decibels at its corner, hence about 3 dB at 130
    // Hz.
    expectResponses ({
                         { "Modern removes rumble", 15.0, false, -100.0, -15.0 },
                         { "Modern bump near 45 Hz", 50.0, false, 3.0, 7.0 },
                         { "Modern leaves the mids", 1000.0, false, -0.1, 0.1 },
                         { "Vintage lifts the lows by about 6 dB", 60.0, true, 5.0, 7.5 },
                         { "Vintage shelf corner at 130 Hz", 130.0, true, 2.5, 4.5 },
                         { "Vintage 1 kHz bump", 1000.0, true, 1.0, 2.0 },
                         { "Vintage rolls off at 8 kHz", 8000.0, true, -3.5, -1.5 },
                         { "Vintage rolls off above", 16000.0, true, -100.0, -9.0 },
                     },
                     &stageGainDb<WarmStage>);
}

TEST (ClaraStage, PresencePeaks)
{
    expectResponses ({
                         { "Modern +3 dB at 3 kHz", 3000.0, false, 2.9, 3.1 },
                         { "Modern leaves the lows", 100.0, false, -0.1, 0.1 },
                         { "Vintage +5 dB at 2.4 kHz", 2400.0, true, 4.9, 5.1 },
                         { "Vintage leaves the lows", 100.0, true, -0.1, 0.1 },
                     },
                     &stageGainDb<ClaraStage>);
}

TEST (FxStage, ModernAndVintageBands)
{
    // The edges lie at the corner frequencies, where a filter with a Q of 0.707 is 3 dB down. 1050
    // Hz is roughly the geometric middle of 500 and 2200 Hz, where both Vintage filters cost
    // least.
    expectResponses ({
                         { "Modern passes the band", 1000.0, false, -1.0, 0.5 },
                         { "Modern lower edge", 350.0, false, -4.5, -2.0 },
                         { "Modern upper edge", 3000.0, false, -4.5, -2.0 },
                         { "Modern cuts the lows", 80.0, false, -100.0, -20.0 },
                         { "Modern cuts the highs", 12000.0, false, -100.0, -20.0 },
                         { "Vintage passes its band", 1050.0, true, -1.5, 0.5 },
                         { "Vintage lower edge", 500.0, true, -4.5, -2.0 },
                         { "Vintage upper edge", 2200.0, true, -4.5, -2.0 },
                         { "Vintage is narrower below", 350.0, true, -100.0, -6.0 },
                         { "Vintage is narrower above", 3000.0, true, -100.0, -6.0 },
                     },
                     &stageGainDb<FxStage>);

    // Loud, Vintage adds odd harmonics; Modern stays linear.
    for (const auto vintage : { false, true })
    {
        FxStage stage;
        stage.prepare (stageRate, 512);
        auto buffer = makeStereoSine (48000, 1000.0, 0.8f);
        runFrames (buffer, [&] (float* frame, int) { stage.processFrame (frame, 2, 1.0f, vintage ? 1.0f : 0.0f, ! vintage); });
        // Measures the second half second only, after the filters have settled. 24000 samples hold
        // 500 whole periods of 1 kHz, so the fundamental does not leak into the reading at 3 kHz.
        const auto fundamental = amplitudeAt (buffer, 0, 1000.0, 24000, 24000);
        const auto third = amplitudeAt (buffer, 0, 3000.0, 24000, 24000);
        const auto thirdDb = 20.0 * std::log10 (third / fundamental);
        if (vintage)
            EXPECT_GT (thirdDb, -60.0);
        else
            EXPECT_LT (thirdDb, -100.0);
    }
}

TEST (ColourStages, MonoRunsTheLeftChannelAlone)
{
    const auto input = makeMusicLike (9600);
    WarmStage stereo, mono;
    stereo.prepare (stageRate, 512);
    mono.prepare (stageRate, 512);
    auto a = input, b = input;
    // Half-way between the modes both filter chains contribute to the output, so one pass covers
    // both.
    runFrames (a, [&] (float* frame, int) { stereo.processFrame (frame, 2, 1.0f, 0.5f, false); });
    runFrames (
        b,
        [&] (float* frame, int) { mono.processFrame (frame, 1, 1.0f, 0.5f, false); },
        1);
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        // The left channel must not depend on whether a right one is processed, and the
        // unprocessed right channel must keep its input.
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));
        ASSERT_EQ (b.getSample (1, i), input.getSample (1, i));
    }
}
} // namespace

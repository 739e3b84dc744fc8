/*
 * Checks a stereo high-pass and low-pass stage for its parameter snapping, cutoff limits, sound
 * and handling of filter state. FilterDriver ramps two cutoffs and two wet amounts, writes them
 * into per-chunk lanes, opens each chunk with the first and last cutoff, then passes the audio
 * through frame by frame. The later tests call the filters directly, in the order prepare,
 * setCutoffs, beginChunk, frames. Since the filter state can't be read here, they run two
 * instances along different routes, then feed both the same probe and demand identical output.
 * Only the comparison with the framework's own filter allows a tolerance.
 */
#include "processor/dsp/InputFilters.h"
#include "processor/Parameters.h"
#include "processor/StageTestHelpers.h"

#include "helpers/Signals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
using namespace kelvo::test;

/** The input filters fed as the chain feeds them: lanes of cutoffs (multiplicative, 25 ms) and
    amounts (linear, 40 ms / 30 ms), chunk constants then frames.
*/
struct FilterDriver
{
    InputFilters filters;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> highPassHz, lowPassHz;
    juce::SmoothedValue<float> highPassAmount, lowPassAmount;
    int chunkSize = 512;

    // The filters are prepared first because the start cutoffs depend on limits that follow the
    // sample rate. Each ramp begins settled on its value, so nothing glides until setTargets() is
    // called.
    void prepare (double rate, float hp, float lp)
    {
        filters.prepare (rate, chunkSize);
        const auto snappedHp = kelvo::params::hpfSnap (hp);
        const auto snappedLp = kelvo::params::lpfSnap (lp);
        // The int cast selects the reset() overload that takes a number of steps. At 48000 Hz the
        // cutoffs ramp over 1200 samples, the high-pass amount over 1920 and the low-pass amount
        // over 1440.
        highPassHz.reset (static_cast<int> (rate * 0.025));
        lowPassHz.reset (static_cast<int> (rate * 0.025));
        highPassAmount.reset (static_cast<int> (rate * 0.040));
        lowPassAmount.reset (static_cast<int> (rate * 0.030));
        // A multiplicative ramp can't start from or reach zero, so the start value comes from
        // startHighPassHz(), which turns a snapped 0 into 10 Hz.
        highPassHz.setCurrentAndTargetValue (filters.startHighPassHz (snappedHp));
        lowPassHz.setCurrentAndTargetValue (filters.startLowPassHz (snappedLp));
        highPassAmount.setCurrentAndTargetValue (InputFilters::isHighPassEnabled (snappedHp) ? 1.0f : 0.0f);
        lowPassAmount.setCurrentAndTargetValue (InputFilters::isLowPassEnabled (snappedLp) ? 1.0f : 0.0f);
        filters.setCutoffs (highPassHz.getCurrentValue(), lowPassHz.getCurrentValue());
    }

    // Switching a filter off moves only its amount; the cutoff keeps its last target, so the
    // fade-out happens at the frequency that was sounding. Going from 120 Hz to off leaves the
    // cutoff at 120 while the amount falls from 1 to 0. Switching on again at 80 Hz then glides
    // from 120 to 80 while the amount rises.
    void setTargets (float hp, float lp)
    {
        const auto snappedHp = kelvo::params::hpfSnap (hp);
        const auto snappedLp = kelvo::params::lpfSnap (lp);
        if (InputFilters::isHighPassEnabled (snappedHp))
            highPassHz.setTargetValue (filters.limitCutoff (snappedHp));
        if (InputFilters::isLowPassEnabled (snappedLp))
            lowPassHz.setTargetValue (filters.limitCutoff (snappedLp));
        highPassAmount.setTargetValue (InputFilters::isHighPassEnabled (snappedHp) ? 1.0f : 0.0f);
        lowPassAmount.setTargetValue (InputFilters::isLowPassEnabled (snappedLp) ? 1.0f : 0.0f);
    }

    /** Processes [start, start + length) of the buffer in chunks, as the chain would. */
    void process (juce::AudioBuffer<float>& buffer, int start, int length, bool bypassed = false)
    {
        // Lane order is high-pass cutoff, low-pass cutoff, high-pass amount, low-pass amount; the
        // calls below rely on these indices.
        std::vector<float> lanes[4];
        for (int chunkStart = start; chunkStart < start + length; chunkStart += chunkSize)
        {
            // The last chunk takes what is left: 4800 samples in chunks of 512 give nine full
            // chunks and one of 192. The loop condition keeps n at 1 or more, so n - 1 below is a
            // valid index.
            const auto n = std::min (chunkSize, start + length - chunkStart);
            for (auto& lane : lanes)
                lane.resize (static_cast<size_t> (n));
            // The whole chunk of ramp values is drawn before beginChunk(), which needs the last
            // cutoff as well as the first. The ramps move on during bypassed chunks too.
            for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            {
                lanes[0][i] = highPassHz.getNextValue();
                lanes[1][i] = lowPassHz.getNextValue();
                lanes[2][i] = highPassAmount.getNextValue();
                lanes[3][i] = lowPassAmount.getNextValue();
            }
            const auto last = static_cast<size_t> (n - 1);
            // isSmoothing() is read after the chunk's values were drawn, so it describes the ramp
            // after the last sample. A ramp that ends inside the chunk reports false even though
            // its first and last values differ.
            filters.beginChunk (bypassed, lanes[0][0], lanes[0][last], highPassHz.isSmoothing(), lanes[1][0], lanes[1][last], lowPassHz.isSmoothing());
            for (size_t i = 0; i < static_cast<size_t> (n); ++i)
            {
                const auto index = chunkStart + static_cast<int> (i);
                float frame[2] = { buffer.getSample (0, index), buffer.getSample (1, index) };
                filters.processFrame (frame, 2, lanes[0][i], lanes[1][i], lanes[2][i], lanes[3][i]);
                buffer.setSample (0, index, frame[0]);
                buffer.setSample (1, index, frame[1]);
            }
        }
    }
};

// The two snaps differ at their ends: 9.4 becomes 0 for the high-pass but 10 for the low-pass, and
// 20000.6 becomes 20000 for the high-pass but 20001 for the low-pass. Between the ends both round
// to whole hertz, as 80.3 to 80.
TEST (InputFilters, SnapsParameterValuesAndStartCutoffs)
{
    struct Case
    {
        float value, highPass, lowPass;
    };
    for (const auto& c : { Case { 0.0f, 0.0f, 10.0f },
                           Case { 9.4f, 0.0f, 10.0f },
                           Case { 9.6f, 10.0f, 10.0f },
                           Case { 80.3f, 80.0f, 80.0f },
                           Case { 20000.4f, 20000.0f, 20000.0f },
                           Case { 20000.6f, 20000.0f, 20001.0f },
                           Case { 25000.0f, 20000.0f, 20001.0f } })
    {
        EXPECT_EQ (kelvo::params::hpfSnap (c.value), c.highPass) << c.value;
        EXPECT_EQ (kelvo::params::lpfSnap (c.value), c.lowPass) << c.value;
    }

    // The end values 0 and 20001 aren't used as cutoffs; the ramps start from 10 and 20000
    // instead, while values in between pass unchanged.
    InputFilters filters;
    filters.prepare (48000.0, 512);
    EXPECT_EQ (filters.startHighPassHz (0.0f), 10.0f);
    EXPECT_EQ (filters.startHighPassHz (80.0f), 80.0f);
    EXPECT_EQ (filters.startLowPassHz (20001.0f), 20000.0f);
    EXPECT_EQ (filters.startLowPassHz (5000.0f), 5000.0f);
}

// The upper limit is 0.49 times the sample rate: 22050 * 0.49 = 10804.5, just below the Nyquist
// frequency of 11025.
TEST (InputFilters, CutoffsAreLimitedBelowNyquistAt22050)
{
    InputFilters filters;
    filters.prepare (22050.0, 512);
    EXPECT_FLOAT_EQ (filters.getHighestCutoffHz(), 10804.5f);
    EXPECT_FLOAT_EQ (filters.getLowestCutoffHz(), 10.0f);
    EXPECT_FLOAT_EQ (filters.startLowPassHz (20001.0f), 10804.5f);
    EXPECT_FLOAT_EQ (filters.startHighPassHz (20000.0f), 10804.5f);

    // setCutoffs() applies the limit itself, so callers may pass a cutoff above it.
    filters.setCutoffs (18000.0f, 15000.0f);
    EXPECT_FLOAT_EQ (filters.getHighPassCutoffHz(), 10804.5f);
    EXPECT_FLOAT_EQ (filters.getLowPassCutoffHz(), 10804.5f);

    // A new rate brings new limits and coefficients, not stale ones.
    filters.prepare (96000.0, 512);
    // 96000 * 0.49 = 47040, so the 18000 Hz that was cut down at the lower rate now passes
    // unchanged.
    EXPECT_FLOAT_EQ (filters.getHighestCutoffHz(), 47040.0f);
    filters.setCutoffs (18000.0f, 15000.0f);
    EXPECT_FLOAT_EQ (filters.getHighPassCutoffHz(), 18000.0f);
}

TEST (InputFilters, EqualsTheFrameworkFilterWhileCutoffsAndAmountsMove)
{
    FilterDriver driver;
    driver.prepare (stageRate, 120.0f, 20001.0f);
    auto signal = makeMusicLike (static_cast<int> (stageRate * 3));
    auto expected = signal;

    // Sweeps and switches every 0.4 s, some mid-chunk.
    const float hpTargets[] { 120.0f, 0.0f, 80.0f, 2000.0f, 35.0f, 0.0f, 300.0f };
    const float lpTargets[] { 20001.0f, 8000.0f, 15000.0f, 20001.0f, 400.0f, 1200.0f, 20001.0f };
    // The 3 s signal takes seven full steps and a shorter eighth, for which k % 7 returns to the
    // first pair of targets.
    const auto step = static_cast<int> (stageRate * 0.4) + 77;

    // Reference: the framework filter with its own setter, called per sample.
    using Svf = juce::dsp::StateVariableTPTFilter<float>;
    // One mono filter per channel and type keeps the channels' states apart; each is therefore
    // always addressed as channel 0.
    Svf hp[2], lp[2];
    for (auto* f : { &hp[0], &hp[1], &lp[0], &lp[1] })
    {
        f->prepare ({ stageRate, 512, 1 });
        f->setResonance (InputFilters::resonance);
    }
    for (auto& f : hp)
        f.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    for (auto& f : lp)
        f.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    // Drawing a value advances its ramp, so the reference needs ramps of its own that receive the
    // same targets at the same samples.
    FilterDriver lanes; // a second copy of the lanes only, for the reference
    lanes.prepare (stageRate, 120.0f, 20001.0f);

    for (int start = 0, k = 0; start < signal.getNumSamples(); start += step, ++k)
    {
        const auto length = std::min (step, signal.getNumSamples() - start);
        driver.setTargets (hpTargets[k % 7], lpTargets[k % 7]);
        driver.process (signal, start, length);

        lanes.setTargets (hpTargets[k % 7], lpTargets[k % 7]);
        for (int i = start; i < start + length; ++i)
        {
            const auto hz1 = lanes.filters.limitCutoff (lanes.highPassHz.getNextValue());
            const auto hz2 = lanes.filters.limitCutoff (lanes.lowPassHz.getNextValue());
            const auto a1 = lanes.highPassAmount.getNextValue();
            const auto a2 = lanes.lowPassAmount.getNextValue();
            for (int ch = 0; ch < 2; ++ch)
            {
                hp[ch].setCutoffFrequency (hz1);
                lp[ch].setCutoffFrequency (hz2);
                const auto x = expected.getSample (ch, i);
                // The amount blends dry and filtered: 0 gives x, 1 gives the filter output, 0.25
                // moves a quarter of the way. The low-pass then takes this blend as its input, so
                // the order of the two filters matters. Both filters run even at amount 0, which
                // keeps their state following the signal for the next fade-in.
                const auto y = x + a1 * (hp[ch].processSample (0, x) - x);
                expected.setSample (ch, i, y + a2 * (lp[ch].processSample (0, y) - y));
            }
        }
    }

    // The bound is absolute, per sample, and covers every ramp and switch in the run.
    EXPECT_LE (largestDifference (signal, expected), 1.0e-6f);
}

TEST (InputFilters, BypassedChunksLeaveSignalAndStateAlone)
{
    FilterDriver driver;
    driver.prepare (stageRate, 500.0f, 2000.0f);
    auto reference = makeMusicLike (9600);
    auto signal = reference;
    driver.process (signal, 0, 4800);
    // Taken after 4800 filtered samples, so the bypassed chunk meets filters that already hold
    // history.
    const auto before = signal;
    driver.process (signal, 4800, 512, true);
    EXPECT_EQ (largestDifference (signal, before), 0.0f);
    EXPECT_EQ (largestDifference (signal, reference), largestDifference (before, reference));
}

// advanceFrame() gets the raw frame and the gain separately and can't write to the frame, yet must
// leave the state that processing the scaled frame leaves. A gain of 0.5 only changes the exponent
// of a normal float, so scaling adds no rounding that could upset the exact comparison.
TEST (InputFilters, AdvancingWhileBypassedKeepsTheStateOfProcessing)
{
    const auto signal = makeMusicLike (9600);
    const auto gain = 0.5f;
    InputFilters processed, advanced;
    for (auto* f : { &processed, &advanced })
    {
        f->prepare (stageRate, 512);
        f->setCutoffs (200.0f, 3000.0f);
        f->beginChunk (false, 200.0f, 200.0f, false, 3000.0f, 3000.0f, false);
    }

    for (int i = 0; i < signal.getNumSamples(); ++i)
    {
        float a[2] = { signal.getSample (0, i) * gain, signal.getSample (1, i) * gain };
        processed.processFrame (a, 2, 200.0f, 3000.0f, 1.0f, 0.7f);
        const float b[2] = { signal.getSample (0, i), signal.getSample (1, i) };
        advanced.advanceFrame (b, 2, gain, 200.0f, 3000.0f, 1.0f, 0.7f);
    }

    // With both amounts at 1 the probe's output carries the history of both filters, so a
    // difference in either state would show here.
    float a[2] = { 0.3f, -0.2f };
    float b[2] = { 0.3f, -0.2f };
    processed.processFrame (a, 2, 200.0f, 3000.0f, 1.0f, 1.0f);
    advanced.processFrame (b, 2, 200.0f, 3000.0f, 1.0f, 1.0f);
    EXPECT_EQ (a[0], b[0]);
    EXPECT_EQ (a[1], b[1]);
}

// With both amounts at zero, processChunk() must return its input while its filters keep running.
// advanceIdleChunk() takes no cutoffs and works from those set beforehand. Mono is run as well,
// with a null second channel.
TEST (InputFilters, IdleChunksAdvanceTheStateExactlyAsProcessingDoes)
{
    for (const int channels : { 1, 2 })
    {
        auto signal = makeMusicLike (4096);
        auto copy = signal;
        InputFilters processed, idle;
        for (auto* f : { &processed, &idle })
        {
            f->prepare (stageRate, 4096);
            f->setCutoffs (80.0f, 9000.0f);
            f->beginChunk (false, 80.0f, 80.0f, false, 9000.0f, 9000.0f, false);
        }

        const std::vector<float> hp (4096, 80.0f), lp (4096, 9000.0f), zero (4096, 0.0f);
        processed.processChunk (signal.getWritePointer (0), channels == 2 ? signal.getWritePointer (1) : nullptr, 4096, hp.data(), lp.data(), zero.data(), zero.data());
        idle.advanceIdleChunk (copy.getReadPointer (0), channels == 2 ? copy.getReadPointer (1) : nullptr, 4096);
        // The idle route only reads copy, so equality means processChunk() gave back its input bit
        // for bit.
        EXPECT_EQ (largestDifference (signal, copy), 0.0f) << "both leave the signal as it is";

        // Fading the filters in afterwards sounds the same from either state.
        float a[2] = { 0.3f, -0.2f };
        float b[2] = { 0.3f, -0.2f };
        processed.processFrame (a, channels, 80.0f, 9000.0f, 1.0f, 1.0f);
        idle.processFrame (b, channels, 80.0f, 9000.0f, 1.0f, 1.0f);
        EXPECT_EQ (a[0], b[0]) << channels;
        EXPECT_EQ (a[1], b[1]) << channels;
    }
}

TEST (InputFilters, NonFiniteInputIsClearedAtTheNextChunkOrReset)
{
    // A failed ASSERT leaves only this lambda, so the remaining combinations still run, and the
    // trace names the one that failed. Two bad values, two channels and two ways of beginning a
    // chunk make eight runs.
    const auto check = [] (float bad, size_t badChannel, bool asBefore) {
        SCOPED_TRACE (testing::Message() << "bad " << bad << " in channel " << badChannel << (asBefore ? ", chunk as before" : ""));
        InputFilters poisoned, fresh;
        for (auto* f : { &poisoned, &fresh })
        {
            f->prepare (stageRate, 512);
            f->setCutoffs (100.0f, 5000.0f);
            // This also gives beginChunkAsBefore() an earlier chunk whose settings it can carry
            // on.
            f->beginChunk (false, 100.0f, 100.0f, false, 5000.0f, 5000.0f, false);
        }

        float frame[2] = { 0.1f, 0.1f };
        frame[badChannel] = bad;
        poisoned.processFrame (frame, 2, 100.0f, 5000.0f, 1.0f, 1.0f);
        EXPECT_FALSE (std::isfinite (frame[badChannel]));

        // Within the chunk the bad value rings on through the state...
        float next[2] = { 0.1f, 0.1f };
        poisoned.processFrame (next, 2, 100.0f, 5000.0f, 1.0f, 1.0f);
        EXPECT_FALSE (std::isfinite (next[badChannel]));

        // ...and the next chunk starts from a cleared filter, like a fresh one.
        if (asBefore)
            poisoned.beginChunkAsBefore();
        else
            poisoned.beginChunk (false, 100.0f, 100.0f, false, 5000.0f, 5000.0f, false);
        // The fresh filter has seen no audio, so exact equality requires the history of both
        // channels to be gone, including that of the channel that only received 0.1. The opposite
        // signs give each channel its own signal.
        for (int i = 0; i < 200; ++i)
        {
            const auto x = 0.2f * std::sin (0.05f * static_cast<float> (i));
            float a[2] = { x, -x };
            float b[2] = { x, -x };
            poisoned.processFrame (a, 2, 100.0f, 5000.0f, 1.0f, 1.0f);
            fresh.processFrame (b, 2, 100.0f, 5000.0f, 1.0f, 1.0f);
            ASSERT_EQ (a[0], b[0]);
            ASSERT_EQ (a[1], b[1]);
        }

        // reset() alone also clears it.
        float again[2] = { bad, bad };
        // Both channels are spoiled this time, and no new chunk is begun after reset(), so the
        // clearing can't come from there.
        poisoned.processFrame (again, 2, 100.0f, 5000.0f, 1.0f, 1.0f);
        poisoned.reset();
        float clean[2] = { 0.1f, 0.1f };
        poisoned.processFrame (clean, 2, 100.0f, 5000.0f, 1.0f, 1.0f);
        EXPECT_TRUE (std::isfinite (clean[0]) && std::isfinite (clean[1]));
    };
    // The bad value in either channel; the next chunk begun either way the chain begins one.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        for (const size_t badChannel : { 0u, 1u })
            for (const auto asBefore : { false, true })
                check (bad, badChannel, asBefore);
}
} // namespace

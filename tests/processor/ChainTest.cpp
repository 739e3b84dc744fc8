/*
 * Runs a complete audio processor on synthetic signals and checks the samples it renders and the
 * meters it publishes. A test sets parameters, prepares the processor for a rate and block size,
 * sends a buffer through it in place, then compares the result with the untouched input, a known
 * level or a second render. Order matters: a value set before preparing belongs to the starting
 * state, while one changed afterwards is a switch whose transition is itself under test.
 * GoogleTest builds a new fixture for each test, so the processor it owns carries nothing over;
 * tests that compare two setups create further processors.
 */
#include "helpers/MusicLike.h"
#include "helpers/ProcessorDriver.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace kelvo::test;
namespace ids = kelvo::params::ids;

// Sample counts in the tests are worked out against this rate: 4800 samples are 100 ms, and a
// 480-sample block is 10 ms.
constexpr double rate = 48000.0;

class ChainTest : public ::testing::Test
{
protected:
    // This block size is the one announced to the processor. The size actually fed to it is chosen
    // separately in the processing call and may be smaller or larger.
    void prepare (double sampleRate = rate, int blockSize = 512) { processor.prepareToPlay (sampleRate, blockSize); }

    // Takes the buffer by value because processing happens in place: the caller's signal stays
    // intact and can serve as the reference.
    juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer, int blockSize = 512)
    {
        processInBlocks (processor, buffer, blockSize);
        return buffer;
    }

    KelvoAudioProcessor processor;
};

TEST_F (ChainTest, CeilingHoldsAFullScaleSineAtMinus6)
{
    setParameter (processor, ids::clampCeilDb, -6.0f);
    prepare();
    const auto out = run (makeSine (2, 48000, rate, 1000.0, 1.0f));

    for (int ch = 0; ch < 2; ++ch)
    {
        // The two bounds form a window of about 0.01 dB, so the peak must sit slightly under the
        // -6 dB ceiling: neither at it nor noticeably lower.
        EXPECT_LE (toDb (peak (out, ch)), -6.05f + 0.001f);
        EXPECT_GE (toDb (peak (out, ch)), -6.06f);
    }
    // Reduction is metered as a negative number of decibels. Bringing a peak of 1.0 down to about
    // 0.5 reads as roughly -6.
    EXPECT_NEAR (processor.totalGainReductionDb[0].load(), -6.0f, 0.1f);
    EXPECT_NEAR (processor.totalGainReductionDb[1].load(), -6.0f, 0.1f);
}

TEST_F (ChainTest, DefaultSettingsLeaveQuietSignalsUnchanged)
{
    prepare();
    const auto in = makeNoise (2, 20000, 0.5f);
    const auto out = run (in);
    // Exact equality without a tolerance means that even a gain a hair away from 1 fails. ASSERT
    // stops at the first mismatch instead of reporting up to 40000 of them.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
}

// The two rates differ in each case, so a coefficient left from the first preparation would give
// the wrong release time.
struct ReleaseCase
{
    double firstRate, sampleRate;
    float releaseMs;
};

// ChainTest already derives from testing::Test, so WithParamInterface adds just the parameter.
// TestWithParam would bring in a second Test base.
class SpikeRelease : public ChainTest
    , public ::testing::WithParamInterface<ReleaseCase>
{
};

TEST_P (SpikeRelease, ReducesInTheSameSampleAndRecoversWithTheReleaseTimeConstant)
{
    const auto c = GetParam();
    setParameter (processor, ids::clampCeilDb, -6.0f);
    setParameter (processor, ids::releaseMs, c.releaseMs);

    // Prepared once at another rate first: nothing of that rate may survive.
    prepare (c.firstRate, 256);
    // A full-scale sine is far above the ceiling and leaves the limiter reducing when the
    // resources are released. The returned audio is not needed.
    run (makeSine (2, 4096, c.firstRate, 100.0, 1.0f), 256);
    processor.releaseResources();
    prepare (c.sampleRate, 256);

    // One release time in samples at the second rate: 50 ms at 96 kHz gives 4800.
    const auto releaseSamples = static_cast<int> (c.releaseMs * 0.001 * c.sampleRate);
    const int spikeAt = 1000;
    juce::AudioBuffer<float> in (2, spikeAt + releaseSamples + 10);
    // A constant level far below the threshold triggers no reduction of its own, and dividing the
    // output by 0.001 gives the gain directly.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (in.getWritePointer (ch), 0.001f, in.getNumSamples());
    in.setSample (0, spikeAt, 1.0f);
    in.setSample (1, spikeAt, 1.0f);

    // Process up to and including the spike, then check the gain state.
    juce::AudioBuffer<float> head (in.getArrayOfWritePointers(), 2, 0, spikeAt + 1);
    // head and tail refer to the memory of in without copying it, so results appear in in. The
    // processor's state carries on from one call to the next.
    processInBlocks (processor, head, 64);
    // 0.5011872 is -6 dB as a linear factor, 10^(-6/20). The detector threshold is that ceiling
    // scaled by the limiter's own factor.
    const auto threshold = 0.5011872f * ClampLimiter::thresholdFactor;
    EXPECT_NEAR (in.getSample (0, spikeAt), threshold, 1.0e-5f) << "the spike is held in its own sample";
    // The spike went in at 1.0, so its output value is also the gain applied to it.
    const auto gainAtSpike = threshold;

    // Starts right after the spike and ends at index spikeAt + releaseSamples, the sample read
    // below.
    juce::AudioBuffer<float> tail (in.getArrayOfWritePointers(), 2, spikeAt + 1, releaseSamples);
    processInBlocks (processor, tail, 64);

    // The output of the quiet signal shows the gain: 63 % of the way back after releaseMs.
    const auto gainAfter = in.getSample (0, spikeAt + releaseSamples) / 0.001f;
    // The share of the way from the held gain back to 1. With a starting gain of 0.5, one time
    // constant leads to about 0.816, and (0.816 - 0.5) / 0.5 is 0.632, which is 1 - 1/e.
    const auto recovered = (gainAfter - gainAtSpike) / (1.0f - gainAtSpike);
    EXPECT_NEAR (recovered, 1.0f - std::exp (-1.0f), 0.01f);
}

// The cases go both up and down in rate, end at rates from 8 to 192 kHz, and use short and long
// releases.
INSTANTIATE_TEST_SUITE_P (Rates,
                          SpikeRelease,
                          ::testing::Values (ReleaseCase { 96000.0, 44100.0, 150.0f },
                                             ReleaseCase { 44100.0, 96000.0, 50.0f },
                                             ReleaseCase { 48000.0, 22050.0, 500.0f },
                                             ReleaseCase { 48000.0, 8000.0, 150.0f },
                                             ReleaseCase { 44100.0, 192000.0, 50.0f }));

TEST_F (ChainTest, DualMonoKeepsChannelsApartAndStereoLinksThem)
{
    // Returns a new buffer on each call, so the processed copies and the reference start from
    // identical samples. The spike at 4700 falls in the last 512-sample block, which starts at
    // 4608, so the meters read after the run still show it.
    auto spikeOnLeft = [] {
        auto buffer = makeSine (2, 4800, rate, 200.0, 0.1f);
        buffer.setSample (0, 4700, 1.0f);
        return buffer;
    };
    const auto in = spikeOnLeft();

    setParameter (processor, ids::clampCeilDb, -6.0f);
    // 1 gives each channel its own gain. The second processor below keeps the default, which links
    // them.
    setParameter (processor, ids::clampLinkMode, 1.0f);
    prepare();
    auto dual = run (spikeOnLeft());
    // The right channel peaks at 0.1, far below the ceiling, so with its own gain it must pass
    // unchanged despite the spike on the left.
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (dual.getSample (1, i), in.getSample (1, i));
    EXPECT_FLOAT_EQ (processor.totalGainReductionDb[1].load(), 0.0f);
    EXPECT_LT (processor.totalGainReductionDb[0].load(), -5.0f);

    KelvoAudioProcessor stereoProcessor;
    setParameter (stereoProcessor, ids::clampCeilDb, -6.0f);
    stereoProcessor.prepareToPlay (rate, 512);
    auto linked = spikeOnLeft();
    processInBlocks (stereoProcessor, linked, 512);
    // One sample after the spike both inputs are the small sine again, so output divided by input
    // is the gain still held from the spike. Equal ratios show that the left spike also pulled
    // down the right channel.
    const auto rightRatio = linked.getSample (1, 4701) / in.getSample (1, 4701);
    const auto leftRatio = linked.getSample (0, 4701) / in.getSample (0, 4701);
    EXPECT_LT (rightRatio, 0.6f);
    EXPECT_NEAR (rightRatio, leftRatio, 1.0e-4f);
    EXPECT_NEAR (stereoProcessor.totalGainReductionDb[0].load(), stereoProcessor.totalGainReductionDb[1].load(), 0.01f);
}

TEST_F (ChainTest, VintageForcesTheSoftKnee)
{
    // Just under the detector threshold the follower stays at 1, so only the clip shape acts.
    const auto amplitude = 0.98f * ClampLimiter::thresholdFactor;

    // The ceiling stays at its default and the peak is 2 % under the threshold, so the default
    // mode must return the sine at its full peak.
    prepare();
    const auto modern = run (makeSine (2, 4800, rate, 500.0, amplitude));
    EXPECT_FLOAT_EQ (peak (modern, 0), peak (makeSine (2, 4800, rate, 500.0, amplitude), 0));

    KelvoAudioProcessor vintageProcessor;
    setParameter (vintageProcessor, ids::mode, 1.0f);
    vintageProcessor.prepareToPlay (rate, 512);
    auto vintage = makeSine (2, 4800, rate, 500.0, amplitude);
    processInBlocks (vintageProcessor, vintage, 512);
    // The soft knee begins 8 % below the clip level. The peak must be lowered measurably but stay
    // above the point where the curve starts to bend.
    const auto kneeStart = (1.0f - 0.08f) * ClampLimiter::clipFactor;
    EXPECT_LT (peak (vintage, 0), amplitude - 0.005f);
    EXPECT_GT (peak (vintage, 0), kneeStart);
}

struct SafetyCase
{
    // Value of the safety limiter parameter, converted to float when it is set.
    int mode;
    // True for mode 0, where the boosted signal has to get through rather than merely being
    // allowed to.
    bool mayExceedFullScale;
};

class SafetyModes : public ChainTest
    , public ::testing::WithParamInterface<SafetyCase>
{
};

TEST_P (SafetyModes, OutputGainPlus6)
{
    // +6 dB is a factor of about 1.995, so the 0.99 sine would reach about 1.975. That leaves a
    // clear margin over the 1.5 expected with the limiter off.
    setParameter (processor, ids::outGainDb, 6.0f);
    setParameter (processor, ids::safeLimiterMode, static_cast<float> (GetParam().mode));
    prepare();
    const auto out = run (makeSine (2, 24000, rate, 440.0, 0.99f));
    if (GetParam().mayExceedFullScale)
    {
        EXPECT_GT (peak (out, 0), 1.5f);
    }
    else
    {
        EXPECT_LE (peak (out, 0), SafetyLimiter::clip);
        EXPECT_LE (peak (out, 1), SafetyLimiter::clip);
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, SafetyModes, ::testing::Values (SafetyCase { 0, true }, SafetyCase { 1, false }, SafetyCase { 2, false }));

TEST_F (ChainTest, SafetySwitchedOffFadesOutOver23ms)
{
    setParameter (processor, ids::outGainDb, 6.0f);
    prepare (rate, 480);
    auto signal = makeSine (2, 48000, rate, 100.0, 0.99f);
    // The safety limiter is left at its default here, which is on. These 9600 samples are 20 whole
    // blocks, so the switch takes effect exactly at sample 9600.
    juce::AudioBuffer<float> first (signal.getArrayOfWritePointers(), 2, 0, 9600);
    processInBlocks (processor, first, 480);
    setParameter (processor, ids::safeLimiterMode, 0.0f);
    juce::AudioBuffer<float> rest (signal.getArrayOfWritePointers(), 2, 9600, 38400);
    processInBlocks (processor, rest, 480);

    // 0.023 s at 48 kHz is 1104 samples.
    const auto rampSamples = static_cast<int> (0.023 * rate);
    EXPECT_LE (peak (signal, 0, 9600, 5), 1.0f) << "still limited right after the switch";
    // 2000 samples cover more than four periods of the 100 Hz sine, so the window is sure to
    // contain its peak of about 1.975.
    EXPECT_GT (peak (signal, 0, 9600 + rampSamples, 2000), 1.9f) << "fully off after 23 ms";
    // At 1.975 the sine itself moves by about 0.026 per sample. The limit of 0.05 leaves room for
    // that and the fade, but not for a hard switch near a peak.
    EXPECT_LT (largestJump (signal, 0, 9600, rampSamples + 100), 0.05f);
}

TEST_F (ChainTest, BypassCrossfadesThenPassesInputBitForBit)
{
    setParameter (processor, ids::clampCeilDb, -12.0f);
    prepare (rate, 480);
    const auto in = makeSine (2, 48000, rate, 220.0, 0.8f);
    auto out = in;
    juce::AudioBuffer<float> first (out.getArrayOfWritePointers(), 2, 0, 9600);
    processInBlocks (processor, first, 480);
    setParameter (processor, ids::bypassOn, 1.0f);
    juce::AudioBuffer<float> rest (out.getArrayOfWritePointers(), 2, 9600, 38400);
    processInBlocks (processor, rest, 480);

    // -12 dB is 0.251 linear, and 600 samples hold more than two periods of 220 Hz, so a peak is
    // included.
    EXPECT_LT (peak (out, 0, 9000, 600), 0.26f) << "limited before the switch";
    // The unprocessed sine is steeper than the limited one, so it sets the scale: the crossfade
    // may add at most a fifth to its largest step.
    EXPECT_LT (largestJump (out, 0, 9600, 2000), 1.2f * largestJump (in, 0, 9600, 2000));
    const auto fadeEnd = 9600 + static_cast<int> (0.020 * rate);
    // The window is the 960-sample fade itself. Passing 0.3, above the old ceiling, shows that the
    // input is already being mixed in.
    EXPECT_GT (peak (out, 0, fadeEnd - 960, 960), 0.3f);
    // The comparison starts at 11040, one 480-sample block after the end of the fade. From there a
    // remainder of the processed signal, however small, would fail.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 9600 + 960 + 480; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << "sample " << i;

    // While bypassed, the reduction meter must read zero despite the -12 dB ceiling, and the level
    // meter must follow the passed input.
    EXPECT_FLOAT_EQ (processor.totalGainReductionDb[0].load(), 0.0f);
    EXPECT_NEAR (processor.outputLevelDb[0].load(), toDb (0.8f), 0.01f);
}

TEST_F (ChainTest, BypassedFromTheStartIsBitExactAndMetersTheInput)
{
    // Set before preparing, so there is no earlier state to fade from and the very first sample
    // must already equal the input.
    setParameter (processor, ids::bypassOn, 1.0f);
    setParameter (processor, ids::clampCeilDb, -20.0f);
    prepare();
    auto in = makeNoise (2, 4096, 1.0f);
    // Index 4000 lies in the last of eight 512-sample blocks, so the level meter read after the
    // run reflects this peak.
    in.setSample (0, 4000, 1.0f);
    const auto out = run (in);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i));
    EXPECT_FLOAT_EQ (processor.outputLevelDb[0].load(), 0.0f) << "a full-scale peak reads 0 dB";
    EXPECT_FLOAT_EQ (processor.totalGainReductionDb[0].load(), 0.0f);
}

TEST_F (ChainTest, LongBlocksMatchOneLongChunkAndAnyBlockSize)
{
    // Everything that does not draw random numbers (trafo's drift does) is on.
    auto setUp = [] (KelvoAudioProcessor& p) {
        setParameter (p, ids::clampCeilDb, -9.0f);
        setParameter (p, ids::clampLinkMode, 1.0f);
        setParameter (p, ids::mode, 1.0f);
        setParameter (p, ids::inputHpf, 60.0f);
        setParameter (p, ids::inputLpf, 12000.0f);
        // The ids are parameter names, so one loop can switch on several stages.
        for (const auto* id : { ids::warm, ids::clara, ids::tube, ids::grit, ids::fx })
            setParameter (p, id, 1.0f);
    };
    // At 1.5 the noise is far above the -9 dB ceiling (about 0.355), so the limiter keeps working
    // and its state matters at each block boundary.
    const auto loud = makeNoise (2, 100000, 1.5f, 77);

    // Capacity 100000: the whole buffer is one chunk.
    setUp (processor);
    processor.prepareToPlay (rate, 100000);
    auto reference = loud;
    juce::MidiBuffer midi;
    processor.processBlock (reference, midi);

    // The first size repeats the single big call on a processor with a smaller capacity: three
    // chunks of 32768 and one of 1696. The others range down to single samples, and 17 does not
    // divide the length evenly.
    for (const int blockSize : { 100000, 4096, 512, 17, 1 })
    {
        // A new processor for each size, since filter or envelope state left from the previous
        // render would break the exact match.
        KelvoAudioProcessor other;
        setUp (other);
        other.prepareToPlay (rate, 512); // capacity 32768: a 100000 block is four chunks
        auto out = loud;
        processInBlocks (other, out, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << "block " << blockSize << " sample " << i;
    }
}

TEST_F (ChainTest, EveryStageOnSwitchingModeAndStagesStaysSmoothAndFinite)
{
    // trafo can take part here because the checks are bounds, not a sample-by-sample match with
    // another render.
    for (const auto* id : { ids::warm, ids::clara, ids::trafo, ids::tube, ids::grit, ids::fx })
        setParameter (processor, id, 1.0f);
    setParameter (processor, ids::inputHpf, 30.0f);
    prepare (rate, 480);

    auto signal = makeSine (2, 48000, rate, 110.0, 0.7f);
    juce::AudioBuffer<float> first (signal.getArrayOfWritePointers(), 2, 0, 24000);
    processInBlocks (processor, first, 480);
    // The reference step size comes from the second quarter of the signal, after the stages have
    // had 250 ms to settle.
    const auto jumpBefore = largestJump (signal, 0, 12000, 12000);

    // Mode, a stage and a filter all change before the same block, so their transitions overlap
    // from sample 24000 on.
    setParameter (processor, ids::mode, 1.0f);
    setParameter (processor, ids::warm, 0.0f);
    setParameter (processor, ids::inputLpf, 3000.0f);
    juce::AudioBuffer<float> rest (signal.getArrayOfWritePointers(), 2, 24000, 24000);
    processInBlocks (processor, rest, 480);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (signal.getSample (ch, i)));
    // Covers the 100 ms after the switch. The limit scales with the steps before it, and the added
    // 0.01 keeps it usable if those are small.
    EXPECT_LT (largestJump (signal, 0, 24000, 4800), 1.5f * jumpBefore + 0.01f);
    EXPECT_LT (processor.totalGainReductionDb[0].load(), 0.0f) << "grit's reduction reaches the meter";
}

TEST_F (ChainTest, GritWorksTowardTheCeilingThatMovedWhileItWasOff)
{
    // While the ceiling holds, grit's clip level is written out once and kept: a ceiling that
    // moved while grit was off must reach grit when it comes back on, as if it had stood there.
    const auto loud = makeNoise (2, 4 * 48000, 1.5f, 5);
    // Renders the same noise with a given starting ceiling. Grit is on for the first second, off
    // for the next, and on again for the last two. The ceiling goes to -12 dB at 1.5 s, while grit
    // is off.
    const auto runWith = [&] (float firstCeilingDb) {
        KelvoAudioProcessor p;
        setParameter (p, ids::grit, 1.0f);
        setParameter (p, ids::clampCeilDb, firstCeilingDb);
        p.prepareToPlay (rate, 512);
        auto out = loud;
        const auto part = [&] (int start, int length) {
            juce::AudioBuffer<float> piece (out.getArrayOfWritePointers(), 2, start, length);
            processInBlocks (p, piece, 512);
        };
        part (0, 48000);
        setParameter (p, ids::grit, 0.0f);
        part (48000, 24000);
        // For the run that started at -12 dB this changes nothing, which makes that run the
        // reference.
        setParameter (p, ids::clampCeilDb, -12.0f);
        part (72000, 24000);
        setParameter (p, ids::grit, 1.0f);
        part (96000, 96000);
        return out;
    };
    // Both runs have the same settings from 1.5 s on. The last second is compared, one second
    // after grit returns, so that the effects of their different beginnings have died away. What
    // remains may be tiny but not zero, hence a tolerance instead of equality.
    const auto moved = runWith (-3.0f), stood = runWith (-12.0f);
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 3 * 48000; i < 4 * 48000; ++i)
            largest = std::max (largest, std::abs (moved.getSample (ch, i) - stood.getSample (ch, i)));
    EXPECT_LT (largest, 1.0e-4f) << "grit back on at -12 dB in both";
}

TEST_F (ChainTest, BypassMovingInABlockLongerThanTheCapacityJumps)
{
    prepare (rate, 512);
    const auto in = makeSine (2, 40000, rate, 300.0, 0.9f);
    // Set after preparing, so the processor meets the bypass as a change in its first block,
    // unlike in the test that starts bypassed.
    setParameter (processor, ids::clampCeilDb, -12.0f);
    setParameter (processor, ids::bypassOn, 1.0f);
    auto out = in;
    juce::MidiBuffer midi;
    // Called directly so that all 40000 samples arrive in one block, more than the capacity of
    // 32768. No crossfade is expected: the output must equal the input from sample 0.
    processor.processBlock (out, midi);
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), in.getSample (0, i));
}

TEST_F (ChainTest, RecallFadeStartsAtTheLastOutputAndReachesTheNewSound)
{
    prepare (rate, 480);
    auto signal = makeSine (2, 9600, rate, 50.0, 0.9f);
    juce::AudioBuffer<float> first (signal.getArrayOfWritePointers(), 2, 0, 4800);
    processInBlocks (processor, first, 480);
    // Last sample heard before the recall, the value from which the fade has to start.
    const auto lastOut = signal.getSample (0, 4799);

    setParameter (processor, ids::clampCeilDb, -20.0f);
    // Raised by hand after the parameter change and before the next block, which makes the chain
    // treat the change as a recall. The chain must clear the flag itself, as the last check
    // confirms.
    processor.stateJustApplied.store (true);
    juce::AudioBuffer<float> rest (signal.getArrayOfWritePointers(), 2, 4800, 4800);
    processInBlocks (processor, rest, 480);

    // A 50 Hz sine at 0.9 moves by up to 0.0059 per sample, more than this tolerance, so the fade
    // has to start at the old output itself.
    EXPECT_NEAR (signal.getSample (0, 4800), lastOut, 0.002f);
    EXPECT_LT (largestJump (signal, 0, 4790, 800), 0.01f);
    // The window opens 1680 samples (35 ms) after the recall and spans two periods of the sine. By
    // then the peak must respect the new ceiling of -20 dB, which is 0.1 linear.
    EXPECT_LE (peak (signal, 0, 4800 + 720 + 960, 2000), 0.1f * ClampLimiter::clipFactor + 1.0e-6f);
    EXPECT_FALSE (processor.stateJustApplied.load());
}

TEST_F (ChainTest, MonoRunsOnChannelZeroAndMirrorsItsMeters)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout has to be accepted before preparing; if it is refused, the rest of the test has
    // no meaning, hence ASSERT.
    ASSERT_TRUE (processor.setBusesLayout (mono));
    setParameter (processor, ids::clampCeilDb, -6.0f);
    prepare();
    const auto out = run (makeSine (1, 4800, rate, 1000.0, 1.0f));
    EXPECT_LE (toDb (peak (out, 0)), -6.04f);
    // The second meter slot has no channel behind it in mono. Exact equality shows that it repeats
    // slot 0 rather than keeping an old or default value.
    EXPECT_EQ (processor.outputLevelDb[0].load(), processor.outputLevelDb[1].load());
    EXPECT_EQ (processor.totalGainReductionDb[0].load(), processor.totalGainReductionDb[1].load());
    EXPECT_NEAR (processor.totalGainReductionDb[1].load(), -6.0f, 0.1f);
}

TEST_F (ChainTest, SilenceReadsAsSilenceAndResetsTheLimiters)
{
    setParameter (processor, ids::clampCeilDb, -6.0f);
    prepare();
    run (makeSine (2, 4800, rate, 100.0, 1.0f));
    // A quiet stretch inside the loud block keeps the reduction going.
    ASSERT_LT (processor.getClamp().getGains().linked, 0.9f);

    // Silence shorter than 100 ms leaves the release running ...
    const auto resetAt = static_cast<int> (SilenceWatch::resetMilliseconds * 0.001 * rate);
    // One block short of the reset point: 4800 - 512 = 4288 silent samples.
    juce::AudioBuffer<float> silence (2, resetAt - 512);
    silence.clear();
    run (silence);
    EXPECT_LT (processor.getClamp().getGains().linked, 1.0f);

    // ... and the block at whose end it reaches 100 ms starts the limiters afresh: it still shows
    // the release in progress, the next reads as silence.
    const auto before = processor.meterUpdateCount.load();
    // setSize does not keep the contents by default, so the buffer has to be cleared again. 1024
    // samples are two blocks: the first brings the silence to exactly 4800, the second is the one
    // that reads as silent.
    silence.setSize (2, 1024);
    silence.clear();
    run (silence);
    // The meters are published once per block, even when the block is silent.
    EXPECT_EQ (processor.meterUpdateCount.load(), before + 2);
    // Exactly 1, not nearly: a release that was still running would only approach it.
    EXPECT_EQ (processor.getClamp().getGains().linked, 1.0f);
    // -100 dB is the floor the level meter shows for silence.
    EXPECT_FLOAT_EQ (processor.outputLevelDb[0].load(), -100.0f);
    EXPECT_FLOAT_EQ (processor.totalGainReductionDb[0].load(), 0.0f);
}

struct GapCase
{
    double sampleRate;
    // Length of the rendered input; each gap has to end within it.
    double seconds;
    /** Where each gap of digital silence starts and how long it is, in samples. */
    std::vector<std::pair<int, int>> gaps;
};

// Derives straight from TestWithParam because each render creates its own processor and the shared
// fixture would go unused.
class GapsAndBlocks : public ::testing::TestWithParam<GapCase>
{
};

TEST_P (GapsAndBlocks, RenderTheSameAtEveryBlockSize)
{
    // Gaps of every kind: shorter than a host block, exactly one 64-sample block, longer than a
    // block but no real silence, and long enough to start the limiters afresh. Everything that
    // does not draw random numbers (trafo's drift does) is on, releasing slowly from a deep clamp.
    const auto c = GetParam();
    auto input = makeMusicLike (stageTestRecipe (1.6f), static_cast<int> (c.seconds * c.sampleRate), c.sampleRate);
    // Clearing gives exact zeros, so a gap is digital silence and not just a quiet passage.
    for (const auto& [start, length] : c.gaps)
        for (int ch = 0; ch < 2; ++ch)
            input.clear (ch, start, length);

    // The block size goes to both prepareToPlay and the processing, so the match must also hold
    // when the processor is prepared differently, not just fed differently.
    const auto render = [&] (int blockSize) {
        KelvoAudioProcessor p;
        setParameter (p, ids::clampCeilDb, -6.0f);
        setParameter (p, ids::releaseMs, 300.0f);
        setParameter (p, ids::mode, 1.0f);
        for (const auto* id : { ids::warm, ids::clara, ids::tube, ids::grit, ids::fx })
            setParameter (p, id, 1.0f);
        p.prepareToPlay (c.sampleRate, blockSize);
        auto out = input;
        processInBlocks (p, out, blockSize);
        return out;
    };

    const auto reference = render (512);
    // 7 and 100 put block edges at odd places inside the gaps, while at 64 the 64-sample gap fills
    // exactly one block, because its start is a multiple of 64.
    for (const int blockSize : { 1, 7, 64, 100, 4096 })
    {
        const auto out = render (blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << "block " << blockSize << " channel " << ch << " sample " << i;
    }
}

// The last gap in each case is the one that outlasts the 100 ms reset: 2.5 s at 48 kHz, and 40000
// samples or about 104 ms at 384 kHz. The rate becomes the test name, such as 48000Hz, so a
// further case needs a different rate to keep the names unique.
INSTANTIATE_TEST_SUITE_P (Gaps,
                          GapsAndBlocks,
                          ::testing::Values (GapCase { 48000.0, 4.5, { { 14401, 1 }, { 28800, 64 }, { 48017, 1000 }, { 72000, 120000 } } },
                                             // At a high rate one silent sample between the first two
                                             // single-sample blocks.
                                             GapCase { 384000.0, 0.6, { { 1, 1 }, { 76800, 64 }, { 115211, 1000 }, { 153600, 40000 } } }),
                          [] (const ::testing::TestParamInfo<GapCase>& param) { return std::to_string (static_cast<int> (param.param.sampleRate)) + "Hz"; });

TEST_F (ChainTest, LinkChangeCarriesTheGainOverWithoutAJump)
{
    setParameter (processor, ids::clampCeilDb, -12.0f);
    prepare (rate, 480);
    auto signal = makeSine (2, 19200, rate, 80.0, 0.9f);
    juce::AudioBuffer<float> first (signal.getArrayOfWritePointers(), 2, 0, 9600);
    processInBlocks (processor, first, 480);
    // Unlinks the channels while the gain is deeply reduced. If the separate gains started at 1,
    // the output would leap from about 0.25 towards 0.9.
    setParameter (processor, ids::clampLinkMode, 1.0f);
    juce::AudioBuffer<float> rest (signal.getArrayOfWritePointers(), 2, 9600, 9600);
    processInBlocks (processor, rest, 480);

    // An unprocessed sine close to the limited level supplies the normal step size. The window
    // starts at 9500, just before the change at 9600.
    const auto reference = makeSine (2, 19200, rate, 80.0, 0.9f * 0.251f);
    EXPECT_LT (largestJump (signal, 0, 9500, 2000), 1.5f * largestJump (reference, 0, 9500, 2000));
}

TEST_F (ChainTest, DeveloperSwitchesReachTheChain)
{
    // The editor's developer panel sets these two processor members; the chain reads them once per
    // block. With the filters bypassed, two drastic filters leave a quiet signal untouched.
    setParameter (processor, ids::inputHpf, 2000.0f);
    setParameter (processor, ids::inputLpf, 1000.0f);
    processor.inputFiltersBypassed = 1;
    prepare();
    const auto quiet = makeNoise (2, 4096, 0.5f);
    const auto out = run (quiet);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < quiet.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), quiet.getSample (ch, i));

    // Clip shape 2 rounds the limited peaks below the detector threshold the hard clip leaves them at.
    KelvoAudioProcessor shaped;
    setParameter (shaped, ids::clampCeilDb, -6.0f);
    // Written straight to the member, as no parameter is involved, and before the first block so
    // that it applies to the whole render.
    shaped.clampShape = 2;
    shaped.prepareToPlay (rate, 512);
    auto loud = makeSine (2, 9600, rate, 1000.0, 1.0f);
    processInBlocks (shaped, loud, 512);
    const auto threshold = 0.5011872f * ClampLimiter::thresholdFactor;
    // Measured from sample 4800 on, leaving out the first 100 ms. The margin of 0.005 separates
    // real rounding from numerical error.
    EXPECT_LT (peak (loud, 0, 4800), threshold - 0.005f);
}
} // namespace

/*
 * Exercises the processor through the calls a host makes: agreeing on a bus layout, asking for its
 * properties, preparing it, passing it blocks and bypassing it. Each test builds its own processor
 * and, where audio is involved, calls prepareToPlay before the first block, because that call sets
 * the sample rate and the block capacity. Results are read from the buffer, which is processed in
 * place, and from the atomic level and counter fields that the processor publishes.
 */
#include "processor/PluginProcessor.h"

#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using juce::AudioChannelSet;

struct LayoutCase
{
    AudioChannelSet in, out;
    bool accepted;
};

class BusLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (BusLayouts, AcceptsOnlyMatchingMonoOrStereo)
{
    KelvoAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().in);
    layout.outputBuses.add (GetParam().out);
    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), GetParam().accepted)
        << GetParam().in.getDescription() << " -> " << GetParam().out.getDescription();
}

INSTANTIATE_TEST_SUITE_P (Host,
                          BusLayouts,
                          ::testing::Values (LayoutCase { AudioChannelSet::mono(), AudioChannelSet::mono(), true },
                                             LayoutCase { AudioChannelSet::stereo(), AudioChannelSet::stereo(), true },
                                             LayoutCase { AudioChannelSet::mono(), AudioChannelSet::stereo(), false },
                                             LayoutCase { AudioChannelSet::stereo(), AudioChannelSet::mono(), false },
                                             LayoutCase { AudioChannelSet::create5point1(), AudioChannelSet::create5point1(), false },
                                             LayoutCase { AudioChannelSet::createLCR(), AudioChannelSet::createLCR(), false },
                                             LayoutCase { AudioChannelSet::disabled(), AudioChannelSet::stereo(), false }));

TEST (Processor, IdentityAndHostProperties)
{
    KelvoAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Kelvo");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // With no bypass parameter announced, a host's own bypass arrives through processBlockBypassed
    // and stays separate from the plug-in's bypassOn parameter.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());

    // Before any audio has run, both channels read -100 dB instead of 0, which would look like
    // full scale.
    EXPECT_FLOAT_EQ (processor.outputLevelDb[0].load(), -100.0f);
    EXPECT_FLOAT_EQ (processor.outputLevelDb[1].load(), -100.0f);
}

TEST (Processor, FactoryCreatesAKelvoProcessor)
{
    // The factory hands over a raw pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<juce::AudioProcessor> instance (createPluginFilter());
    EXPECT_NE (dynamic_cast<KelvoAudioProcessor*> (instance.get()), nullptr);
}

TEST (Processor, CapacityIsAtLeast32768AndFollowsLargerBlocksUpToItsCap)
{
    KelvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getBlockCapacity(), 32768);
    processor.prepareToPlay (48000.0, 65536);
    EXPECT_EQ (processor.getBlockCapacity(), 65536);
    processor.prepareToPlay (0.0, 0);
    // A sample rate of 0 is replaced by 1.0 and not stored as given.
    EXPECT_EQ (processor.getProcessingSampleRate(), 1.0);

    // An absurd announced block size is capped instead of asking for gigabytes; a block longer
    // than the capacity is processed in chunks.
    processor.prepareToPlay (48000.0, std::numeric_limits<int>::max());
    EXPECT_EQ (processor.getBlockCapacity(), 131072);
    juce::AudioBuffer<float> longBlock (2, 300000);
    longBlock.clear();
    // With a capacity of 131072, the 300000 samples need three chunks: 131072 + 131072 + 37856.
    // The peak of 4.0 sits on the very last sample, so it comes out at 1.0 or less only if the
    // final, shorter chunk is processed too.
    longBlock.setSample (0, 299999, 4.0f);
    juce::MidiBuffer midi;
    processor.processBlock (longBlock, midi);
    EXPECT_LE (std::abs (longBlock.getSample (0, 299999)), 1.0f);
}

TEST (Processor, EmptyBlocksAreLeftAloneAndPublishNothing)
{
    KelvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> noSamples (2, 0);
    processor.processBlock (noSamples, midi);

    juce::AudioBuffer<float> noChannels (0, 512);
    processor.processBlock (noChannels, midi);

    EXPECT_EQ (processor.meterUpdateCount.load(), 0);
    EXPECT_FLOAT_EQ (processor.outputLevelDb[0].load(), -100.0f);

    // A block with content must raise the count to exactly 1. Without this step, the zero above
    // would also pass if the counter never moved.
    auto signal = kelvo::test::makeSine (2, 512, 48000.0, 440.0, 0.5f);
    processor.processBlock (signal, midi);
    EXPECT_EQ (processor.meterUpdateCount.load(), 1);
}

TEST (Processor, ReprepareAtAnotherRateReplacesTheRate)
{
    KelvoAudioProcessor processor;
    processor.prepareToPlay (44100.0, 256);
    processor.releaseResources();
    // Preparing again after releaseResources must take the new rate and keep nothing of the 44100
    // Hz setup.
    processor.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (processor.getProcessingSampleRate(), 96000.0);
}

TEST (Processor, HostBypassLeavesTheBypassParameterAlone)
{
    KelvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    auto signal = kelvo::test::makeSine (2, 512, 48000.0, 440.0, 0.5f);
    // The block is processed in place, so the input has to be copied first to have something to
    // compare with.
    const auto copy = signal;
    processor.processBlockBypassed (signal, midi);

    // Host bypass must not write to the parameter, or it would show up as a user change in the
    // plug-in's own state. The samples are compared exactly, since bypassed audio has to pass
    // through without even a rounding difference.
    EXPECT_EQ (processor.getValueTreeState().getParameter ("bypassOn")->getValue(), 0.0f);
    for (int i = 0; i < signal.getNumSamples(); ++i)
        EXPECT_EQ (signal.getSample (0, i), copy.getSample (0, i));
}
} // namespace

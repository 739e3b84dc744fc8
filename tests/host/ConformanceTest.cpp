// What a strict plug-in validator does to the built VST3 and LV2, through JUCE's hosting.

#include "host/HostLoading.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class Conformance : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().contains ("kelvo-test-home"));
        plugin = kelvo::test::loadPluginUnderTest (GetParam(), 48000.0, 512);
        ASSERT_NE (plugin.instance, nullptr) << plugin.error;
    }

    juce::AudioPluginInstance& instance() { return *plugin.instance; }

    /** One of Kelvo's own parameters, found by name (the LV2 host orders them its own way, and a
        format may add a host bypass parameter of the same name).
    */
    juce::AudioProcessorParameter* parameter (const char* name)
    {
        for (auto* p : instance().getParameters())
            if (isOwnParameter (p) && p->getName (64) == name)
                return p;
        return nullptr;
    }

    bool isOwnParameter (juce::AudioProcessorParameter* p) { return p != instance().getBypassParameter(); }

    static void fill (juce::AudioBuffer<float>& buffer, int kind, juce::Random& random, juce::int64 position)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto n = position + i;
                float x = 0.0f;
                switch (kind)
                {
                    case 0:
                        x = 0.0f;
                        break; // silence
                    case 1:
                        x = random.nextFloat() * 2.0f - 1.0f;
                        break; // full-scale noise
                    case 2:
                        x = ch == 0 ? 1.0f : -1.0f;
                        break; // full-scale DC
                    default:
                        x = n % 997 == 0 ? 1.0f : 0.0f;
                        break; // single-sample impulses
                }
                buffer.setSample (ch, i, x);
            }
        }
    }

    kelvo::test::LoadedPlugin plugin;
};

TEST_P (Conformance, PreparesAndProcessesAtEveryRateAndBlockSize)
{
    juce::Random random (7);
    juce::MidiBuffer midi;
    const auto isVst3 = juce::String (GetParam()) == "VST3";

    for (const auto channels : { 2, 1 })
    {
        // LV2 fixes its ports when the bundle is written: only VST3 can run mono.
        if (channels == 1 && ! isVst3)
            continue;

        juce::AudioProcessor::BusesLayout layout;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (instance().setBusesLayout (layout)) << channels;

        for (const auto rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
        {
            for (const auto maxBlock : { 1, 17, 64, 512, 4096, 8192 })
            {
                instance().setPlayConfigDetails (channels, channels, rate, maxBlock);
                instance().prepareToPlay (rate, maxBlock);

                // A tenth of a second of each signal, in blocks that change size below the maximum.
                juce::AudioBuffer<float> buffer (channels, maxBlock);
                for (int kind = 0; kind < 4; ++kind)
                {
                    juce::int64 position = 0;
                    while (position < static_cast<juce::int64> (rate * 0.1))
                    {
                        const auto n = maxBlock == 1 ? 1 : 1 + random.nextInt (maxBlock);
                        buffer.setSize (channels, n, false, false, true);
                        fill (buffer, kind, random, position);
                        instance().processBlock (buffer, midi);
                        for (int ch = 0; ch < channels; ++ch)
                            for (int i = 0; i < n; ++i)
                                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= 1.0f)
                                    << rate << " Hz, blocks up to " << maxBlock << ", signal " << kind << ", channel " << ch;
                        position += n;
                    }
                }
                instance().releaseResources();
            }
        }
    }
}

TEST_P (Conformance, RandomAutomationKeepsTheOutputFiniteAndUnderFullScale)
{
    instance().prepareToPlay (48000.0, 512);
    juce::Random random (2026);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 512);
    auto* safety = parameter ("Limiter Mode");
    auto* bypass = parameter ("Bypass");
    ASSERT_NE (safety, nullptr);
    ASSERT_NE (bypass, nullptr);

    for (int block = 0; block < 2000; ++block)
    {
        // Every parameter moves at random; the safety limiter stays on (Safe or Aggro) and the
        // plug-in stays in circuit, so the output must never exceed full scale.
        for (auto* p : instance().getParameters())
            if (isOwnParameter (p) && p != safety && p != bypass && random.nextInt (4) == 0)
                p->setValueNotifyingHost (random.nextFloat());
        safety->setValueNotifyingHost (random.nextBool() ? 0.5f : 1.0f);
        bypass->setValueNotifyingHost (0.0f);

        const auto n = 1 + random.nextInt (512);
        buffer.setSize (2, n, false, false, true);
        fill (buffer, 1 + random.nextInt (3), random, block * 512);
        buffer.applyGain (4.0f); // 12 dB over full scale into the chain
        instance().processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)) && std::abs (buffer.getSample (ch, i)) <= 1.0f) << "block " << block << ": " << buffer.getSample (ch, i);
    }
    instance().releaseResources();
}

TEST_P (Conformance, StateRestoresEveryParameterExactly)
{
    juce::Random random (99);
    auto randomise = [&] {
        for (auto* p : instance().getParameters())
            if (isOwnParameter (p))
                p->setValueNotifyingHost (random.nextFloat());
    };
    // LV2 hands parameter values to the plug-in through its ports, which are read when it runs.
    instance().prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    auto run = [&] {
        buffer.clear();
        instance().processBlock (buffer, midi);
    };
    auto saveState = [&] {
        juce::MemoryBlock state;
        instance().getStateInformation (state);
        return state;
    };

    // The host's own copies of the parameter values follow a restore only when its message loop
    // runs, so the plug-in's saved state is the witness: a restored state saves to the same bytes,
    // every parameter as it was, whatever was set in between.
    randomise();
    run();
    const auto state = saveState();
    for (int round = 0; round < 5; ++round)
    {
        randomise();
        run();
        ASSERT_NE (saveState(), state) << "round " << round;
        instance().setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (saveState(), state) << "round " << round;
        run();
        EXPECT_EQ (saveState(), state) << "round " << round << ", after processing";
    }
    instance().releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, Conformance, ::testing::Values ("VST3", "LV2"));
} // namespace

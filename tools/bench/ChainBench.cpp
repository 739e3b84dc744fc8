// Cost of the whole processor per stereo frame at 48 kHz in 512-sample blocks.
// Run: build/bin/kelvo-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int signalBlocks = 64;

/** A deterministic, music-like stereo signal: a few detuned partials with a slow swell, plucked
    envelopes and a little noise, peaking above full scale.
*/
juce::AudioBuffer<float> makeMusicLikeSignal()
{
    juce::AudioBuffer<float> signal (2, blockSize * signalBlocks);
    juce::Random random (42);
    const double partials[] { 82.41, 123.47, 164.81, 246.94, 329.63, 493.88 };
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            const auto t = i / sampleRate;
            const auto pluck = std::exp (-6.0 * std::fmod (t, 0.25));
            double x = 0.0;
            for (size_t p = 0; p < std::size (partials); ++p)
                x += std::sin (2.0 * juce::MathConstants<double>::pi * partials[p] * (1.0 + 0.001 * ch) * t + static_cast<double> (p)) / static_cast<double> (p + 1);
            const auto noise = 0.05 * (2.0 * random.nextDouble() - 1.0);
            signal.setSample (ch, i, static_cast<float> (0.9 * pluck * x + noise));
        }
    }
    return signal;
}

void setParameter (KelvoAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Runs the processor over the signal block by block; between blocks, change() may move parameters. */
void runChain (benchmark::State& state, const std::function<void (KelvoAudioProcessor&)>& setUp, const std::function<void (KelvoAudioProcessor&, int)>& change = {})
{
    KelvoAudioProcessor processor;
    setUp (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto signal = makeMusicLikeSignal();
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;

    for (auto _ : state)
    {
        const auto offset = (block % signalBlocks) * blockSize;
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal, ch, offset, blockSize);
        if (change)
            change (processor, block);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize) / sampleRate,
                                                       benchmark::Counter::kIsRate);
}

void defaultSettings (benchmark::State& state)
{
    runChain (state, [] (KelvoAudioProcessor&) {});
}

void ceilingMinus6 (benchmark::State& state)
{
    runChain (state, [] (KelvoAudioProcessor& p) { setParameter (p, "clampCeilDb", -6.0f); });
}
void everythingOnVintage (benchmark::State& state)
{
    runChain (state, [] (KelvoAudioProcessor& p) {
        for (const auto* id : { "warm", "clara", "trafo", "tube", "grit", "fx" })
            setParameter (p, id, 1.0f);
        setParameter (p, "mode", 1.0f);
        setParameter (p, "inputHpf", 40.0f);
        setParameter (p, "inputLpf", 16000.0f);
        setParameter (p, "clampCeilDb", -6.0f);
        setParameter (p, "safeLimiterMode", 2.0f);
    });
}

/** Every block flips mode, link and bypass, so their crossfades and both link paths run all the time. */
void modeLinkAndBypassRamping (benchmark::State& state)
{
    runChain (
        state,
        [] (KelvoAudioProcessor& p) { setParameter (p, "clampCeilDb", -6.0f); },
        [] (KelvoAudioProcessor& p, int block) {
            const auto on = static_cast<float> (block % 2);
            setParameter (p, "mode", on);
            setParameter (p, "clampLinkMode", on);
            setParameter (p, "bypassOn", on);
        });
}
} // namespace

BENCHMARK (defaultSettings);
BENCHMARK (ceilingMinus6);
BENCHMARK (everythingOnVintage);
BENCHMARK (modeLinkAndBypassRamping);

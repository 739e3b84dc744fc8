// Cost of the whole processor per stereo frame at 48 kHz in 512-sample blocks (the settings cases
// also in the 64 and 16-sample blocks of live playing: the argument is the block size).
// Run: build/bin/kelvo-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "helpers/MusicLike.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int defaultBlockSize = 512;
constexpr int signalFrames = 512 * 64;

void setParameter (KelvoAudioProcessor& processor, const char* id, float plainValue)
{
    // The id must name an existing parameter, because the pointer is used at once.
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** The block size a case's argument names. */
int blockSizeOf (const benchmark::State& state)
{
    return static_cast<int> (state.range (0));
}

/** Runs the processor over the signal block by block; between blocks, change() may move parameters. */
void runChain (benchmark::State& state, int blockSize, const std::function<void (KelvoAudioProcessor&)>& setUp, const std::function<void (KelvoAudioProcessor&, int)>& change = {})
{
    const auto signalBlocks = signalFrames / blockSize;
    KelvoAudioProcessor processor;
    setUp (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto signal = kelvo::test::makeMusicLike (kelvo::test::benchmarkRecipe(), blockSize * signalBlocks, sampleRate);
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
    runChain (state, blockSizeOf (state), [] (KelvoAudioProcessor&) {});
}

void ceilingMinus6 (benchmark::State& state)
{
    runChain (state, blockSizeOf (state), [] (KelvoAudioProcessor& p) { setParameter (p, "clampCeilDb", -6.0f); });
}
void everythingOnVintage (benchmark::State& state)
{
    runChain (state, blockSizeOf (state), [] (KelvoAudioProcessor& p) {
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
        defaultBlockSize,
        [] (KelvoAudioProcessor& p) { setParameter (p, "clampCeilDb", -6.0f); },
        [] (KelvoAudioProcessor& p, int block) {
            const auto on = static_cast<float> (block % 2);
            setParameter (p, "mode", on);
            setParameter (p, "clampLinkMode", on);
            setParameter (p, "bypassOn", on);
        });
}
} // namespace

BENCHMARK (defaultSettings)->Arg (512)->Arg (64)->Arg (16);
BENCHMARK (ceilingMinus6)->Arg (512)->Arg (64)->Arg (16);
BENCHMARK (everythingOnVintage)->Arg (512)->Arg (64)->Arg (16);
BENCHMARK (modeLinkAndBypassRamping);

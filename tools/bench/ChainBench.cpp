// Cost of the whole processor per stereo frame at 48 kHz in 512-sample blocks.
// Run: build/bin/kelvo-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "helpers/MusicLike.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace
{
// Each case hands runChain a function that sets parameters on a new processor, and one case adds a
// second function that moves them before every block. runChain prepares the processor, then times
// processBlock over a looping music-like signal. The copy of the input and the parameter changes
// lie inside the timed loop, so they count towards the reported cost.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int signalBlocks = 64;

void setParameter (KelvoAudioProcessor& processor, const char* id, float plainValue)
{
    // The id must name an existing parameter, because the pointer is used at once.
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Runs the processor over the signal block by block; between blocks, change() may move parameters. */
void runChain (benchmark::State& state, const std::function<void (KelvoAudioProcessor&)>& setUp, const std::function<void (KelvoAudioProcessor&, int)>& change = {})
{
    KelvoAudioProcessor processor;
    // Settings go in before prepareToPlay, so the processor is prepared with them already in
    // place.
    setUp (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    const auto signal = kelvo::test::makeMusicLike (kelvo::test::benchmarkRecipe(), blockSize * signalBlocks, sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;

    for (auto _ : state)
    {
        // Wraps round the 32768-frame signal: block 63 starts at 32256, block 64 at 0 again.
        const auto offset = (block % signalBlocks) * blockSize;
        // processBlock overwrites the buffer, so each pass needs fresh input, or it would process
        // its own output.
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal, ch, offset, blockSize);
        if (change)
            change (processor, block);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        ++block;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    // Rate plus invert gives time per frame, held in seconds: 512 frames in 51.2 microseconds are
    // 1e-7, shown as 100n.
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Seconds of audio per measured second: a block lasts about 10.67 ms, so processing it in 0.1
    // ms gives about 107.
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
            // Even blocks send 0 and odd blocks 1, so the targets change at every block.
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

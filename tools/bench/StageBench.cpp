// Cost of each stage's chunk call on its own per stereo frame at 48 kHz in 512-sample chunks, with
// the amount on (Modern, Vintage) and at 0, plus every stage in series, frame by frame through all
// of them and stage by stage over the chunk.
// Run: build/bin/kelvo-bench --benchmark_filter=Stage --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "helpers/MusicLike.h"
#include "processor/dsp/ClaraStage.h"
#include "processor/dsp/FxStage.h"
#include "processor/dsp/GritStage.h"
#include "processor/dsp/InputFilters.h"
#include "processor/dsp/TrafoStage.h"
#include "processor/dsp/TubeStage.h"
#include "processor/dsp/WarmStage.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// Times the colour stages and input filters outside the processor, alone and chained, on the same
// looping signal. makeLanes turns a Setting into per-frame control values, and runChunks copies in
// a chunk, calls the case's begin step, then its process step, and reports time per frame. The
// single-stage cases and the frame-by-frame chain supply those two steps as lambdas, while the
// stage-by-stage chain has a loop of its own with the same steps. Stages are built and prepared
// before the timed loop and keep their state from chunk to chunk.
constexpr double sampleRate = 48000.0;
constexpr int chunkSize = 512;
constexpr int signalChunks = 64;

/** Seeded, music-like stereo input, the same for every case (and the chain cases). */
const std::vector<float>& musicLike (int channel)
{
    // Built once, on the first call, and kept for the rest of the run, so later calls only return
    // a reference.
    static const auto signal = [] {
        const auto buffer = kelvo::test::makeMusicLike (kelvo::test::benchmarkRecipe(), chunkSize * signalChunks, sampleRate);
        // Splits the audio buffer into one plain vector per channel, which the loops can copy from
        // with iterators.
        std::array<std::vector<float>, 2> s;
        for (int ch = 0; ch < 2; ++ch)
            s[static_cast<size_t> (ch)].assign (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + buffer.getNumSamples());
        return s;
    }();
    return signal[static_cast<size_t> (channel)];
}

// Control values with one entry per frame, as the stages read them. The arrays start at zero and
// makeLanes fills them.
struct Lanes
{
    std::array<float, chunkSize> amount {}, mode {}, clip {}, hpHz {}, lpHz {}, hpAmount {}, lpAmount {};

    /** A whole chunk for a colour stage's chunk call, with a mode lane that does not move. */
    ColourChunk colourChunk (float* left, float* right) const noexcept
    {
        // The chunk holds pointers into these arrays and into the caller's audio, so both must
        // outlive it. It covers chunkSize frames, so left and right must have at least that many.
        ColourChunk c;
        c.left = left;
        c.right = right;
        c.numSamples = chunkSize;
        c.amount = amount.data();
        c.mode = mode.data();
        c.clipLevel = clip.data();
        return c;
    }
};

// Picks the amount and mode of a case. Off is not a third mode: it uses the same mode value as
// modern, with every amount at 0.
enum class Setting
{
    off,
    modern,
    vintage
};

Lanes makeLanes (Setting setting)
{
    Lanes lanes;
    lanes.amount.fill (setting == Setting::off ? 0.0f : 1.0f);
    lanes.mode.fill (setting == Setting::vintage ? 1.0f : 0.0f);
    // The -6 dB factor is about 0.50119, and the product about 0.50113. It is the same for all
    // settings, off included.
    lanes.clip.fill (std::pow (10.0f, -6.0f / 20.0f) * 0.99988490f);
    // The cutoffs keep their values when the setting is off; only the two filter amounts below
    // drop to 0.
    lanes.hpHz.fill (80.0f);
    lanes.lpHz.fill (16000.0f);
    lanes.hpAmount.fill (setting == Setting::off ? 0.0f : 1.0f);
    lanes.lpAmount.fill (setting == Setting::off ? 0.0f : 1.0f);
    return lanes;
}

/** Runs chunk after chunk of the signal through process (left, right, lanes, fixedModern), with
    begin (lanes) once per chunk, and reports ns per stereo frame.
*/
template <typename Begin, typename Process>
void runChunks (benchmark::State& state, Setting setting, Begin&& begin, Process&& process)
{
    // Made once and never changed, so every chunk of a run sees the same settings, and the first
    // and last entries of a lane are equal.
    const auto lanes = makeLanes (setting);
    std::array<std::vector<float>, 2> buffer { std::vector<float> (chunkSize), std::vector<float> (chunkSize) };
    int chunk = 0;
    // True for off as well as modern, because both fill the mode lane with 0. Only the
    // frame-by-frame chain uses it; the chunk calls get the mode lane alone.
    const auto fixedModern = setting != Setting::vintage;

    // As in the chain: denormals flushed for the whole run.
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        // The counter runs on while the offset wraps: chunk 1 starts at 512, chunk 63 at 32256 and
        // chunk 64 at 0.
        const auto offset = static_cast<size_t> ((chunk++ % signalChunks) * chunkSize);
        // The stages write their result over the input, so both channels are refilled before every
        // chunk. This copy is part of the measured time in every case.
        std::copy_n (musicLike (0).begin() + static_cast<long> (offset), chunkSize, buffer[0].begin());
        std::copy_n (musicLike (1).begin() + static_cast<long> (offset), chunkSize, buffer[1].begin());
        begin (lanes);
        process (buffer[0].data(), buffer[1].data(), lanes, fixedModern);
        // Makes the compiler treat the results as used, so it cannot drop the processing as dead
        // work.
        benchmark::DoNotOptimize (buffer[0].data());
        benchmark::DoNotOptimize (buffer[1].data());
    }

    // Total frames as an inverted rate, which is time per frame. The value is in seconds and the n
    // prefix appears when it is printed: 5e-9 reads as 5n.
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * chunkSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Shared by the stages whose begin step needs no lane values. The stage lives outside runChunks'
// loop, so its state carries on through the signal rather than restarting with each chunk.
template <typename Stage>
void plainStage (benchmark::State& state, Setting setting)
{
    Stage stage;
    stage.prepare (sampleRate, chunkSize);
    runChunks (
        state,
        setting,
        [&] (const Lanes&) {
            // The test is made at compile time and the branch is dropped for TubeStage, so that
            // type need not offer a beginChunk at all.
            if constexpr (! std::is_same_v<Stage, TubeStage>)
                stage.beginChunk(); },
        [&] (float* left, float* right, const Lanes& l, bool) { stage.processChunk (l.colourChunk (left, right)); });
}

void StageWarm (benchmark::State& state, Setting setting) { plainStage<WarmStage> (state, setting); }
void StageClara (benchmark::State& state, Setting setting) { plainStage<ClaraStage> (state, setting); }
void StageTube (benchmark::State& state, Setting setting) { plainStage<TubeStage> (state, setting); }
void StageFx (benchmark::State& state, Setting setting) { plainStage<FxStage> (state, setting); }

void StageInputFilters (benchmark::State& state, Setting setting)
{
    // The filters take their own cutoff and amount lanes instead of a ColourChunk, so plainStage
    // cannot run them.
    InputFilters filters;
    filters.prepare (sampleRate, chunkSize);
    // The begin step passes the first and last cutoff of each lane. They are equal here, 80 and
    // 80, 16000 and 16000, and the flag after each pair is false; the sweeping case passes true.
    runChunks (
        state,
        setting,
        [&] (const Lanes& l) { filters.beginChunk (false, l.hpHz[0], l.hpHz.back(), false, l.lpHz[0], l.lpHz.back(), false); },
        [&] (float* left, float* right, const Lanes& l, bool) { filters.processChunk (left, right, chunkSize, l.hpHz.data(), l.lpHz.data(), l.hpAmount.data(), l.lpAmount.data()); });
}

/** Both filters off: only their state follows the signal, the cost every default instance pays. */
void StageInputFiltersIdle (benchmark::State& state)
{
    InputFilters filters;
    filters.prepare (sampleRate, chunkSize);
    // Same copying and begin step as StageInputFilters, so the difference between the two figures
    // comes from advanceIdleChunk standing in for processChunk.
    runChunks (
        state,
        Setting::off,
        [&] (const Lanes& l) { filters.beginChunk (false, l.hpHz[0], l.hpHz.back(), false, l.lpHz[0], l.lpHz.back(), false); },
        [&] (float* left, float* right, const Lanes&, bool) { filters.advanceIdleChunk (left, right, chunkSize); });
}

// Measures the filters with a cutoff that differs at every frame, where the other filter cases
// hold it still.
void StageInputFiltersSweeping (benchmark::State& state)
{
    InputFilters filters;
    filters.prepare (sampleRate, chunkSize);
    // The lambdas below capture these by reference, which works because runChunks returns before
    // they go out of scope.
    std::array<float, chunkSize> hp {}, lp {};
    for (size_t i = 0; i < chunkSize; ++i)
    {
        // Grows by 0.2 % per frame, from 80 Hz to about 222 Hz at frame 511, while the low-pass
        // falls from 16000 Hz to about 5764 Hz. Every chunk repeats the same sweep, so the cutoffs
        // jump back at each chunk start.
        hp[i] = 80.0f * std::pow (1.002f, static_cast<float> (i));
        lp[i] = 16000.0f / std::pow (1.002f, static_cast<float> (i));
    }
    // Modern is chosen for its filter amounts of 1. The fixed cutoffs in the lanes go unused, as
    // the sweep arrays replace them in both steps.
    runChunks (
        state,
        Setting::modern,
        [&] (const Lanes&) { filters.beginChunk (false, hp[0], hp.back(), true, lp[0], lp.back(), true); },
        [&] (float* left, float* right, const Lanes& l, bool) { filters.processChunk (left, right, chunkSize, hp.data(), lp.data(), l.hpAmount.data(), l.lpAmount.data()); });
}

void StageTrafo (benchmark::State& state, Setting setting)
{
    TrafoStage stage;
    stage.prepare (sampleRate, chunkSize);
    runChunks (
        state,
        setting,
        [&] (const Lanes& l) {
            // The drift is advanced by a whole chunk before beginChunk, the same order as in both
            // chain cases; keep the three alike so their figures stay comparable.
            stage.updateDrift (chunkSize);
            stage.beginChunk (l.amount[0], l.amount.back(), false, chunkSize); },
        [&] (float* left, float* right, const Lanes& l, bool) { stage.processChunk (l.colourChunk (left, right)); });
}

void StageGrit (benchmark::State& state, Setting setting)
{
    GritStage stage;
    stage.prepare (sampleRate, chunkSize);
    // Grit's begin step takes the first and last mode value instead of the amount. The meter reset
    // is done once per chunk and is part of the measured time.
    runChunks (
        state,
        setting,
        [&] (const Lanes& l) { stage.beginChunk (l.mode[0], l.mode.back()); stage.resetMeter(); },
        [&] (float* left, float* right, const Lanes& l, bool) { stage.processChunk (l.colourChunk (left, right)); });
}

/** Every stage in the chain's order (without gains, clamp and safety limiter), frame by frame
    through all of them.
*/
void StageAllInSeries (benchmark::State& state, Setting setting)
{
    // Takes the stages through their processFrame calls, so each frame passes all seven before the
    // next one starts. StageAllStageByStage does the same work in the other loop order, and the
    // two figures are meant to be read side by side.
    InputFilters filters;
    WarmStage warm;
    ClaraStage clara;
    TrafoStage trafo;
    TubeStage tube;
    GritStage grit;
    FxStage fx;
    filters.prepare (sampleRate, chunkSize);
    warm.prepare (sampleRate, chunkSize);
    clara.prepare (sampleRate, chunkSize);
    trafo.prepare (sampleRate, chunkSize);
    tube.prepare (sampleRate, chunkSize);
    grit.prepare (sampleRate, chunkSize);
    fx.prepare (sampleRate, chunkSize);

    runChunks (
        state,
        setting,
        [&] (const Lanes& l) {
            // All begin steps run before the first frame, since the loop below mixes the stages
            // and leaves no later point between them.
            filters.beginChunk (false, l.hpHz[0], l.hpHz.back(), false, l.lpHz[0], l.lpHz.back(), false);
            warm.beginChunk();
            clara.beginChunk();
            trafo.updateDrift (chunkSize);
            trafo.beginChunk (l.amount[0], l.amount.back(), false, chunkSize);
            grit.beginChunk (l.mode[0], l.mode.back());
            grit.resetMeter();
            fx.beginChunk(); },
        [&] (float* left, float* right, const Lanes& l, bool fixedModern) {
            for (size_t i = 0; i < chunkSize; ++i)
            {
                // The two channels travel through the stages in this small array, and each stage
                // overwrites it with its result, so the order of the calls is the order of the
                // chain.
                float frame[2] = { left[i], right[i] };
                filters.processFrame (frame, 2, l.hpHz[i], l.lpHz[i], l.hpAmount[i], l.lpAmount[i]);
                warm.processFrame (frame, 2, l.amount[i], l.mode[i], fixedModern);
                clara.processFrame (frame, 2, l.amount[i], l.mode[i], fixedModern);
                trafo.processFrame (frame, 2, l.amount[i], l.mode[i], fixedModern);
                tube.processFrame (frame, 2, l.amount[i], l.mode[i], fixedModern);
                // Grit takes the clip level of the frame where the other colour stages take
                // fixedModern.
                grit.processFrame (frame, 2, l.amount[i], l.mode[i], l.clip[i]);
                fx.processFrame (frame, 2, l.amount[i], l.mode[i], fixedModern);
                left[i] = frame[0];
                right[i] = frame[1];
            }
        });
}
/** The same stages through their chunk calls, each running over the whole chunk before the next
    one starts, as the chain runs its limiters: equal output, but the processor can overlap
    consecutive frames of one stage.
*/
void StageAllStageByStage (benchmark::State& state, Setting setting)
{
    InputFilters filters;
    WarmStage warm;
    ClaraStage clara;
    TrafoStage trafo;
    TubeStage tube;
    GritStage grit;
    FxStage fx;
    filters.prepare (sampleRate, chunkSize);
    warm.prepare (sampleRate, chunkSize);
    clara.prepare (sampleRate, chunkSize);
    trafo.prepare (sampleRate, chunkSize);
    tube.prepare (sampleRate, chunkSize);
    grit.prepare (sampleRate, chunkSize);
    fx.prepare (sampleRate, chunkSize);

    // From here on the set-up, copying and begin steps match runChunks and StageAllInSeries. A
    // change to one belongs in the others too, or the comparison no longer measures loop order
    // alone.
    const auto lanes = makeLanes (setting);
    std::array<std::vector<float>, 2> buffer { std::vector<float> (chunkSize), std::vector<float> (chunkSize) };
    int chunk = 0;

    // As in the chain: denormals flushed for the whole run.
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        const auto offset = static_cast<size_t> ((chunk++ % signalChunks) * chunkSize);
        std::copy_n (musicLike (0).begin() + static_cast<long> (offset), chunkSize, buffer[0].begin());
        std::copy_n (musicLike (1).begin() + static_cast<long> (offset), chunkSize, buffer[1].begin());
        const auto& l = lanes;
        filters.beginChunk (false, l.hpHz[0], l.hpHz.back(), false, l.lpHz[0], l.lpHz.back(), false);
        warm.beginChunk();
        clara.beginChunk();
        trafo.updateDrift (chunkSize);
        trafo.beginChunk (l.amount[0], l.amount.back(), false, chunkSize);
        grit.beginChunk (l.mode[0], l.mode.back());
        grit.resetMeter();
        fx.beginChunk();
        auto* left = buffer[0].data();
        auto* right = buffer[1].data();
        // The filters run first and in place, so the colour stages start from filtered audio.
        filters.processChunk (left, right, chunkSize, l.hpHz.data(), l.lpHz.data(), l.hpAmount.data(), l.lpAmount.data());
        // One description serves all six stages because it points at the buffers: each stage reads
        // what the one before it wrote there.
        const auto colour = l.colourChunk (left, right);
        warm.processChunk (colour);
        clara.processChunk (colour);
        trafo.processChunk (colour);
        tube.processChunk (colour);
        grit.processChunk (colour);
        fx.processChunk (colour);
        benchmark::DoNotOptimize (buffer[0].data());
        benchmark::DoNotOptimize (buffer[1].data());
    }

    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * chunkSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Registers one function three times, once per Setting. KELVO_STAGE_CASES (Warm, StageWarm) gives
// StageWarm/Warm_off, StageWarm/Warm_modern and StageWarm/Warm_vintage. The last line brings its
// own semicolon, so the uses go without one.
#define KELVO_STAGE_CASES(name, fn)                         \
    BENCHMARK_CAPTURE (fn, name##_off, Setting::off);       \
    BENCHMARK_CAPTURE (fn, name##_modern, Setting::modern); \
    BENCHMARK_CAPTURE (fn, name##_vintage, Setting::vintage);

KELVO_STAGE_CASES (InputFilters, StageInputFilters)
BENCHMARK (StageInputFiltersIdle);
// The idle and sweeping cases choose their Setting themselves and take only the state, so they are
// registered directly and not through the macro.
BENCHMARK (StageInputFiltersSweeping);
KELVO_STAGE_CASES (Warm, StageWarm)
KELVO_STAGE_CASES (Clara, StageClara)
KELVO_STAGE_CASES (Trafo, StageTrafo)
KELVO_STAGE_CASES (Tube, StageTube)
KELVO_STAGE_CASES (Grit, StageGrit)
KELVO_STAGE_CASES (Fx, StageFx)
KELVO_STAGE_CASES (AllInSeries, StageAllInSeries)
KELVO_STAGE_CASES (AllStageByStage, StageAllStageByStage)

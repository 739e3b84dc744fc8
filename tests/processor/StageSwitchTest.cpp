/*
 * Checks how the audio stages behave while their settings move and when the same work is split up
 * differently. One group renders a signal through a runner per stage and bounds the
 * sample-to-sample jumps while amount or mode ramps. A second gives twin instances the same
 * signal, one run frame by frame or stage after stage, the other by chunk or in a combined loop,
 * and demands identical output. The last feeds stages non-finite samples or a new sample rate and
 * looks at what follows. Colour stages other than tube get a beginChunk call before the frames of
 * each chunk.
 */
#include "processor/dsp/ClampLimiter.h"
#include "processor/dsp/ClaraStage.h"
#include "processor/dsp/FxStage.h"
#include "processor/dsp/GritStage.h"
#include "processor/dsp/InputFilters.h"
#include "processor/StageTestHelpers.h"
#include "processor/dsp/TrafoStage.h"
#include "processor/dsp/TubeStage.h"
#include "processor/dsp/WarmStage.h"

#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace kelvo::test;

// Used both to prepare the runners' stages and as the interval at which render() calls beginChunk,
// so the two have to stay the same value. The trafo runner also passes it on as the chunk length.
constexpr int chunk = 512;

/** Any colour stage behind one call shape, driven the way the chain drives it. */
struct StageRunner
{
    // Tests own the runners through unique_ptr<StageRunner>, so the derived runner and its stage
    // are destroyed through this base.
    virtual ~StageRunner() = default;
    virtual void beginChunk (float firstAmount, float lastAmount, float firstMode, float lastMode) = 0;
    virtual void frame (float* f, float amount, float mode, bool fixedModern) = 0;
};

template <typename Stage>
struct PlainRunner : StageRunner
{
    Stage stage;
    PlainRunner() { stage.prepare (stageRate, chunk); }
    void beginChunk (float, float, float, float) override
    {
        // Tube is driven without a per-chunk call, here and in the chunk tests. With if constexpr
        // the call is dropped at compile time for that type, so TubeStage needs no such method; a
        // plain if would still have to compile it.
        if constexpr (! std::is_same_v<Stage, TubeStage>)
            stage.beginChunk();
    }
    void frame (float* f, float amount, float mode, bool fixedModern) override { stage.processFrame (f, 2, amount, mode, fixedModern); }
};

struct TrafoRunner : StageRunner
{
    TrafoStage stage;
    TrafoRunner() { stage.prepare (stageRate, chunk); }
    // Trafo wants the amount at both ends of the chunk and a flag for whether it moves. The flag
    // comes from the ends alone: 0 and 0 gives false, while a chunk in which the ramp begins has 0
    // first and a larger value last and gives true.
    void beginChunk (float a0, float a1, float, float) override { stage.beginChunk (a0, a1, a0 != a1, chunk); }
    void frame (float* f, float amount, float mode, bool fixedModern) override { stage.processFrame (f, 2, amount, mode, fixedModern); }
};

struct GritRunner : StageRunner
{
    GritStage stage;
    GritRunner() { stage.prepare (stageRate, chunk); }
    void beginChunk (float, float, float m0, float m1) override { stage.beginChunk (m0, m1); }
    // Grit takes a clip level where the other stages take the fixed Modern flag, so the flag is
    // ignored and the level is held constant for the whole render. A moving clip level is covered
    // by the chunk tests instead.
    void frame (float* f, float amount, float mode, bool) override { stage.processFrame (f, 2, amount, mode, 0.5f * 0.99988490f); }
};

struct SwitchCase
{
    const char* name;
    // Makes a new, prepared runner for each render, so no filter state carries over between the
    // switched, before and after renders of one case.
    std::function<std::unique_ptr<StageRunner>()> make;
    bool switchesMode; // else switches the amount 0 -> 1 over 20 ms
    bool vintage; // the fixed mode while the amount switches
};

/** Runs the stage over a signal with amount and mode lanes given per sample; fixed Modern per
    chunk as the chain decides it.
*/
juce::AudioBuffer<float> render (const SwitchCase& c, const juce::AudioBuffer<float>& input, const std::function<float (int)>& amount, const std::function<float (int)>& mode)
{
    auto runner = c.make();
    auto out = input;
    bool fixedModern = false;
    runFrames (out, [&] (float* f, int i) {
        if (i % chunk == 0)
        {
            // The lanes are functions, not arrays, so the last chunk may ask past the end of the
            // signal. With 48000 samples it starts at 47616 and reads the lanes at 48127.
            const auto last = i + chunk - 1;
            runner->beginChunk (amount (i), amount (last), mode (i), mode (last));
            // Decided once per chunk from the mode at both ends. The chunk at 24064 contains the
            // start of a mode ramp at 24131, so it counts as moving from its first frame on,
            // including the 67 frames where mode is still 0. The per-frame test below then also
            // keeps a steady Vintage chunk from passing as Modern.
            fixedModern = std::abs (mode (last) - mode (i)) <= 0.000001f;
        }
        runner->frame (f, amount (i), mode (i), fixedModern && mode (i) <= 0.00001f);
    });
    return out;
}

class StageSwitch : public ::testing::TestWithParam<SwitchCase>
{
};

// Renders the signal three times: with the switch, and with the lanes held at their values from
// before and from after it. The held renders show how large the jumps are that the music and the
// stage make by themselves, so only the excess caused by the switch can fail the test.
TEST_P (StageSwitch, RampsWithoutAClick)
{
    const auto& c = GetParam();
    const auto input = makeMusicLike (48000, stageRate, 0.6f);
    // 24131 is 67 samples into the chunk that starts at 24064. A stage that only picked up changes
    // at chunk starts would therefore not line up with the ramp.
    const auto at = 24000 + 131; // mid-chunk
    const auto ramp = c.switchesMode ? 1440 : 960;
    const auto fixedMode = c.vintage ? 1.0f : 0.0f;

    const auto amountSwitch = [&] (int i) { return c.switchesMode ? 1.0f : rampAt (i, at, ramp, 0.0f, 1.0f); };
    const auto modeSwitch = [&] (int i) { return c.switchesMode ? rampAt (i, at, ramp, 0.0f, 1.0f) : fixedMode; };
    const auto switched = render (c, input, amountSwitch, modeSwitch);
    // Sample 0 lies before the ramp, so both lanes stay at their starting values. For an amount
    // case this is the stage at amount 0, for a mode case the stage at full amount in mode 0.
    const auto before = render (
        c,
        input,
        [&] (int) { return amountSwitch (0); },
        [&] (int) { return modeSwitch (0); });
    const auto after = render (
        c,
        input,
        [&] (int) { return amountSwitch (at + ramp); },
        [&] (int) { return modeSwitch (at + ramp); });

    // The window opens 10 samples before the ramp and runs on for 590 samples after it, so a jump
    // that comes late, as the stage settles, is caught too. For an amount case it covers 24121 up
    // to 25681, with the ramp ending at 25091.
    const auto start = at - 10, length = ramp + 600;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto bound = std::max (largestJump (before, ch, start, length), largestJump (after, ch, start, length));
        // The limit is relative to the louder of the two held renders, with a small absolute part
        // that keeps it above zero if both are silent. A bound of 0.2 allows jumps up to 0.2201.
        EXPECT_LE (largestJump (switched, ch, start, length), 1.1f * bound + 1.0e-4f) << c.name << " channel " << ch;
    }
}

template <typename Stage>
std::unique_ptr<StageRunner> plain()
{
    return std::make_unique<PlainRunner<Stage>>();
}
std::unique_ptr<StageRunner> trafo() { return std::make_unique<TrafoRunner>(); }
std::unique_ptr<StageRunner> grit() { return std::make_unique<GritRunner>(); }

// The name of each row becomes part of the test's name, so it has to be unique and made of
// letters, digits or underscores, or GoogleTest rejects it. Mode rows leave vintage false because
// the test reads it only while the amount switches.
INSTANTIATE_TEST_SUITE_P (ColourStages,
                          StageSwitch,
                          ::testing::Values (SwitchCase { "warmOnModern", plain<WarmStage>, false, false },
                                             SwitchCase { "warmOnVintage", plain<WarmStage>, false, true },
                                             SwitchCase { "warmMode", plain<WarmStage>, true, false },
                                             SwitchCase { "claraOnVintage", plain<ClaraStage>, false, true },
                                             SwitchCase { "claraMode", plain<ClaraStage>, true, false },
                                             SwitchCase { "trafoOnModern", trafo, false, false },
                                             SwitchCase { "trafoOnVintage", trafo, false, true },
                                             SwitchCase { "trafoMode", trafo, true, false },
                                             SwitchCase { "tubeOnModern", plain<TubeStage>, false, false },
                                             SwitchCase { "tubeMode", plain<TubeStage>, true, false },
                                             SwitchCase { "gritOnModern", grit, false, false },
                                             SwitchCase { "gritOnVintage", grit, false, true },
                                             SwitchCase { "gritMode", grit, true, false },
                                             SwitchCase { "fxOnModern", plain<FxStage>, false, false },
                                             SwitchCase { "fxMode", plain<FxStage>, true, false }),
                          [] (const auto& param) { return std::string (param.param.name); });
/** Lanes for the chunk tests: amount and mode ramps, a moving clip level and cutoffs. */
struct ChunkLanes
{
    std::vector<float> amount, mode, clip, hp, lp, hpAmount, lpAmount;

    explicit ChunkLanes (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Amount leaves 0 at 3000, reaches 1 at 3960 and goes back to 0 from 20000 to 20960.
            // The mode ramp from 9050 to 10490 falls in the stretch at full amount, so the change
            // of mode is heard in the output.
            amount.push_back (i < 20000 ? rampAt (i, 3000, 960, 0.0f, 1.0f) : rampAt (i, 20000, 960, 1.0f, 0.0f));
            mode.push_back (rampAt (i, 9000 + 50, 1440, 0.0f, 1.0f));
            // A ramp, then a step where a 64-sample stretch of a chunk ends.
            clip.push_back (i >= 17408 ? 0.45f : rampAt (i, 14000, 960, 0.6f, 0.3f));
            // The high-pass cutoff climbs by 0.02 percent per sample from 80 to about 396 and
            // holds from sample 8000, so the same run has chunks with a moving cutoff and chunks
            // with a steady one.
            hp.push_back (80.0f * std::pow (1.0002f, static_cast<float> (std::min (i, 8000))));
            lp.push_back (12000.0f);
            hpAmount.push_back (rampAt (i, 500, 1920, 0.0f, 1.0f));
            lpAmount.push_back (0.5f);
        }
    }

    /** The chain's chunk for a colour stage: the lanes from sample i on, with the summaries the
        chain gives (a lane that holds still is said to, so the stages' shortcuts for steady lanes
        run where these lanes hold).
    */
    ColourChunk colourChunk (float* left, float* right, int numSamples, size_t i, bool isModeMoving) const
    {
        ColourChunk c;
        c.left = left;
        c.right = right;
        c.numSamples = numSamples;
        c.isModeMoving = isModeMoving;
        c.amount = &amount[i];
        c.mode = &mode[i];
        c.clipLevel = &clip[i];
        // The max keeps a zero-length chunk valid: its last index is then i itself. Without it, i
        // = 0 would wrap round to a huge size_t and the lane reads below would run out of bounds.
        const auto last = i + static_cast<size_t> (std::max (numSamples, 1)) - 1;
        const auto holds = [&] (const std::vector<float>& lane) {
            // Compares each value in the chunk with the first, exactly, so a lane that moves and
            // comes back is not reported as steady. isModeMoving is different: the caller works it
            // out from the two ends of the chunk and passes it in.
            return std::all_of (lane.begin() + static_cast<std::ptrdiff_t> (i), lane.begin() + static_cast<std::ptrdiff_t> (last) + 1, [&] (float v) { return v == lane[i]; });
        };
        c.firstAmount = amount[i];
        c.lastAmount = amount[last];
        c.isAmountMoving = ! holds (amount);
        c.firstMode = mode[i];
        c.lastMode = mode[last];
        c.isModeSteady = holds (mode);
        c.isClipLevelSteady = holds (clip);
        return c;
    }
};

/** Runs a stage twice over the same signal in chunks of the given size: once frame by frame, once
    through its chunk call; the two must agree exactly, and a zero-length chunk must change nothing.
*/
template <typename Stage, typename Begin, typename Frame, typename Chunk>
void expectChunkEqualsFrames (int chunkSize, int numChannels, Begin&& begin, Frame&& frame, Chunk&& chunkCall)
{
    // 30000 is not a multiple of most of the chunk sizes, so those runs end in a short chunk.
    // Chunks of 4096 leave 1328 samples at the end, and chunks of 17 leave 12.
    const auto input = makeMusicLike (30000, stageRate, 1.1f);
    const ChunkLanes lanes (input.getNumSamples());
    // Stage a is driven by frames and b by chunks. Both are prepared and begun with the same
    // values, so a difference in output can only come from the two ways of processing.
    Stage a, b;
    a.prepare (stageRate, chunkSize);
    b.prepare (stageRate, chunkSize);
    auto framed = input, chunked = input;

    for (int start = 0; start < input.getNumSamples(); start += chunkSize)
    {
        const auto n = std::min (chunkSize, input.getNumSamples() - start);
        const auto last = start + n - 1;
        const auto isModeMoving = std::abs (lanes.mode[static_cast<size_t> (last)] - lanes.mode[static_cast<size_t> (start)]) > 0.000001f;
        begin (a, lanes, start, last, n);
        begin (b, lanes, start, last, n);
        for (int i = start; i < start + n; ++i)
        {
            // Both channels are read even in a mono run, but only the first is written back. The
            // right channel then keeps the input in both copies, as the chunk call gets a null
            // right pointer.
            float f[2] = { framed.getSample (0, i), framed.getSample (1, i) };
            frame (a, f, numChannels, lanes, static_cast<size_t> (i), isModeMoving);
            framed.setSample (0, i, f[0]);
            if (numChannels > 1)
                framed.setSample (1, i, f[1]);
        }
        auto* left = chunked.getWritePointer (0, start);
        auto* right = numChannels > 1 ? chunked.getWritePointer (1, start) : nullptr;
        // Only b gets the empty chunk, after its beginChunk and before the real one. If it
        // advanced any state, b would drift from a and the comparison at the end would fail.
        chunkCall (b, left, right, 0, lanes, static_cast<size_t> (start), isModeMoving);
        chunkCall (b, left, right, n, lanes, static_cast<size_t> (start), isModeMoving);
    }
    EXPECT_EQ (largestDifference (framed, chunked), 0.0f) << typeid (Stage).name() << ": chunks of " << chunkSize << ", " << numChannels << " channels";
}

TEST (StageChunks, ChunkCallsEqualFrameCallsAtAnyChunkSize)
{
    using L = ChunkLanes;
    // The sizes fall on both sides of the 64-sample stretch: 17 and 45 stay below it, 64 fills it,
    // 70 and 100 leave remainders of 6 and 36, and 512 and 4096 hold several whole ones. A size of
    // 1 makes each frame a chunk of its own, so state has to carry over between chunks every time.
    for (const auto chunkSize : { 1, 17, 45, 64, 70, 100, 512, 4096 })
    {
        for (const auto channels : { 1, 2 })
        {
            const auto plainBegin = [] (auto& s, const L&, int, int, int) { s.beginChunk(); };
            const auto plainFrame = [] (auto& s, float* f, int n, const L& l, size_t i, bool moving) { s.processFrame (f, n, l.amount[i], l.mode[i], kelvo::dsp::isFixedModern (moving, l.mode[i])); };
            const auto plainChunk = [] (auto& s, float* lc, float* rc, int len, const L& l, size_t i, bool moving) { s.processChunk (l.colourChunk (lc, rc, len, i, moving)); };
            expectChunkEqualsFrames<WarmStage> (chunkSize, channels, plainBegin, plainFrame, plainChunk);
            expectChunkEqualsFrames<ClaraStage> (chunkSize, channels, plainBegin, plainFrame, plainChunk);
            expectChunkEqualsFrames<FxStage> (chunkSize, channels, plainBegin, plainFrame, plainChunk);
            expectChunkEqualsFrames<TubeStage> (
                chunkSize,
                channels,
                [] (auto&, const L&, int, int, int) {},
                plainFrame,
                plainChunk);
            expectChunkEqualsFrames<TrafoStage> (
                chunkSize,
                channels,
                [] (TrafoStage& s, const L& l, int first, int last, int n) {
                    // Trafo is begun with the real length n, so the short last chunk gets its own
                    // length and not the prepared one.
                    const auto a0 = l.amount[static_cast<size_t> (first)], a1 = l.amount[static_cast<size_t> (last)];
                    s.beginChunk (a0, a1, a0 != a1, n); },
                plainFrame,
                plainChunk);
            expectChunkEqualsFrames<GritStage> (
                chunkSize,
                channels,
                [] (GritStage& s, const L& l, int first, int last, int) { s.beginChunk (l.mode[static_cast<size_t> (first)], l.mode[static_cast<size_t> (last)]); },
                [] (GritStage& s, float* f, int n, const L& l, size_t i, bool) { s.processFrame (f, n, l.amount[i], l.mode[i], l.clip[i]); },
                [] (GritStage& s, float* lc, float* rc, int len, const L& l, size_t i, bool) { s.processChunk (l.colourChunk (lc, rc, len, i, false)); });
            expectChunkEqualsFrames<InputFilters> (
                chunkSize,
                channels,
                [] (InputFilters& s, const L& l, int first, int last, int) {
                    const auto f = static_cast<size_t> (first), e = static_cast<size_t> (last);
                    s.beginChunk (false, l.hp[f], l.hp[e], false, l.lp[f], l.lp[e], false); },
                [] (InputFilters& s, float* f, int n, const L& l, size_t i, bool) { s.processFrame (f, n, l.hp[i], l.lp[i], l.hpAmount[i], l.lpAmount[i]); },
                [] (InputFilters& s, float* lc, float* rc, int len, const L& l, size_t i, bool) { s.processChunk (lc, rc, len, &l.hp[i], &l.lp[i], &l.hpAmount[i], &l.lpAmount[i]); });
        }
    }
}

TEST (StageChunks, InputFiltersHandWarmEachFrameWithTheResultsOfRunningInTurn)
{
    // Steady cutoffs with a moving high-pass amount, warm running every frame through a mode ramp.
    const auto input = makeMusicLike (16000, stageRate, 1.1f);
    const ChunkLanes lanes (input.getNumSamples());
    const std::vector<float> warmAmount (static_cast<size_t> (input.getNumSamples()), 0.8f);
    for (const auto chunkSize : { 1, 17, 512 })
    {
        for (const auto channels : { 1, 2 })
        {
            InputFilters filtersInTurn, filtersTogether;
            WarmStage warmInTurn, warmTogether;
            // Each way has its own filters and warm stage, which keep their state from chunk to
            // chunk. Sharing one instance would run the signal through it twice.
            for (auto* f : { &filtersInTurn, &filtersTogether })
                f->prepare (stageRate, chunkSize);
            for (auto* w : { &warmInTurn, &warmTogether })
                w->prepare (stageRate, chunkSize);
            auto inTurn = input, together = input;

            for (int start = 0; start < input.getNumSamples(); start += chunkSize)
            {
                const auto n = std::min (chunkSize, input.getNumSamples() - start);
                const auto i = static_cast<size_t> (start);
                const auto isModeMoving = lanes.mode[i] != lanes.mode[i + static_cast<size_t> (n - 1)];
                const auto run = [&] (juce::AudioBuffer<float>& buffer, InputFilters& filters, WarmStage& warm, bool inOneLoop) {
                    auto* left = buffer.getWritePointer (0, start);
                    auto* right = channels > 1 ? buffer.getWritePointer (1, start) : nullptr;
                    filters.beginChunk (false, 120.0f, 120.0f, false, 9000.0f, 9000.0f, false);
                    // processSteadyChunkThen is used below only for chunks the filters call
                    // steady, so this guards the combined path. ASSERT_TRUE returns from the
                    // enclosing function, here the lambda, which is why run returns nothing; the
                    // test is marked failed but the loops go on.
                    ASSERT_TRUE (filters.isSteady());
                    auto colour = lanes.colourChunk (left, right, n, i, isModeMoving);
                    colour.amount = &warmAmount[i];
                    warm.beginChunk();
                    if (! inOneLoop)
                    {
                        filters.processChunk (left, right, n, &lanes.hp[i], &lanes.lp[i], &lanes.hpAmount[i], &lanes.lpAmount[i]);
                        warm.processChunk (colour);
                    }
                    else if (right != nullptr)
                    {
                        // The channel count is a template argument, so mono and stereo need
                        // separate branches. The order matters in both: the finisher exists before
                        // the frames object that uses it, the filters add each frame once it is
                        // filtered, and end() comes last, because warm finishes frames with a
                        // delay and still holds some when the loop stops.
                        WarmStage::Finisher finisher (colour, {});
                        WarmStage::RunningFrames<true> frames (warm, colour, finisher);
                        filters.processSteadyChunkThen<true> (left, right, n, &lanes.hpAmount[i], &lanes.lpAmount[i], [&] (int k) noexcept { frames.add (k); });
                        frames.end();
                    }
                    else
                    {
                        WarmStage::Finisher finisher (colour, {});
                        WarmStage::RunningFrames<false> frames (warm, colour, finisher);
                        filters.processSteadyChunkThen<false> (left, right, n, &lanes.hpAmount[i], &lanes.lpAmount[i], [&] (int k) noexcept { frames.add (k); });
                        frames.end();
                    }
                };
                run (inTurn, filtersInTurn, warmInTurn, false);
                run (together, filtersTogether, warmTogether, true);
            }
            EXPECT_EQ (largestDifference (inTurn, together), 0.0f) << "chunks of " << chunkSize << ", " << channels << " channels";
        }
    }
}
TEST (StageChunks, ClaraAGroupBehindWarmInTheFiltersLoopEqualsRunningInTurn)
{
    // As the chain runs them: the filters hand each frame to warm, and clara takes the frame a
    // finisher group behind, then the tail after the loop. Warm and clara each through a mode ramp.
    const auto input = makeMusicLike (16000, stageRate, 1.1f);
    const ChunkLanes lanes (input.getNumSamples());
    const std::vector<float> warmAmount (static_cast<size_t> (input.getNumSamples()), 0.8f);
    const std::vector<float> claraAmount (static_cast<size_t> (input.getNumSamples()), 0.6f);
    for (const auto chunkSize : { 1, 17, 64, 100, 512 })
    {
        for (const auto channels : { 1, 2 })
        {
            InputFilters filters[2];
            WarmStage warms[2];
            ClaraStage claras[2];
            juce::AudioBuffer<float> outputs[2] = { input, input };
            for (int way = 0; way < 2; ++way)
            {
                filters[way].prepare (stageRate, chunkSize);
                warms[way].prepare (stageRate, chunkSize);
                claras[way].prepare (stageRate, chunkSize);
            }
            for (int start = 0; start < input.getNumSamples(); start += chunkSize)
            {
                const auto n = std::min (chunkSize, input.getNumSamples() - start);
                const auto i = static_cast<size_t> (start);
                const auto isModeMoving = lanes.mode[i] != lanes.mode[i + static_cast<size_t> (n - 1)];
                for (int way = 0; way < 2; ++way)
                {
                    auto* left = outputs[way].getWritePointer (0, start);
                    auto* right = channels > 1 ? outputs[way].getWritePointer (1, start) : nullptr;
                    filters[way].beginChunk (false, 120.0f, 120.0f, false, 9000.0f, 9000.0f, false);
                    auto warmChunk = lanes.colourChunk (left, right, n, i, isModeMoving);
                    warmChunk.amount = &warmAmount[i];
                    // Copied from warm's chunk, so clara works in place on the same samples with
                    // the same mode lane; only the amount lane is replaced. That shared buffer is
                    // why clara may not touch a frame before warm has finished it.
                    auto claraChunk = warmChunk;
                    claraChunk.amount = &claraAmount[i];
                    warms[way].beginChunk();
                    claras[way].beginChunk();
                    if (way == 0)
                    {
                        filters[way].processChunk (left, right, n, &lanes.hp[i], &lanes.lp[i], &lanes.hpAmount[i], &lanes.lpAmount[i]);
                        warms[way].processChunk (warmChunk);
                        claras[way].processChunk (claraChunk);
                        continue;
                    }
                    const auto together = [&] (auto warm, auto clara) {
                        // Warm hands each frame to its finisher finishDelay frames after it went in.
                        constexpr auto lag = ClaraStage::runningLag + WarmStage::finishDelay;
                        // Clara follows lag frames behind warm in the same loop. If lag were 4 and
                        // n were 10, frames 4 to 9 would bring clara frames 0 to 5, leaving 6 to 9
                        // for the tail.
                        filters[way].processSteadyChunkThen<decltype (warm)::isStereo> (left, right, n, &lanes.hpAmount[i], &lanes.lpAmount[i], [&] (int k) noexcept {
                            warm.add (k);
                            if (k >= lag)
                                clara.add (k - lag);
                        });
                        // Warm has to end first, since the frames left for clara include ones warm
                        // has not finished yet. The max covers chunks shorter than the lag: with a
                        // lag of 4 and n = 3 the loop above adds nothing to clara, and the tail
                        // starts at 0 and adds all three.
                        warm.end();
                        for (int k = std::max (0, n - lag); k < n; ++k)
                            clara.add (k);
                        clara.end();
                    };
                    WarmStage::Finisher warmFinisher (warmChunk, {});
                    ClaraStage::Finisher claraFinisher (claraChunk, {});
                    if (right != nullptr)
                        together (WarmStage::RunningFrames<true> (warms[way], warmChunk, warmFinisher), ClaraStage::RunningFrames<true> (claras[way], claraChunk, claraFinisher));
                    else
                        together (WarmStage::RunningFrames<false> (warms[way], warmChunk, warmFinisher), ClaraStage::RunningFrames<false> (claras[way], claraChunk, claraFinisher));
                }
            }
            EXPECT_EQ (largestDifference (outputs[0], outputs[1]), 0.0f) << "chunks of " << chunkSize << ", " << channels << " channels";
        }
    }
}

TEST (StageChunks, IdleInputFiltersInsideTheClampEqualRunningInTurnAndTheClampMeasuresItsOutput)
{
    // A loud then quiet signal, so the clamp limits, releases and reaches unity; the filters'
    // states are compared through what they make of the same signal afterwards.
    auto input = makeMusicLike (12000, stageRate, 1.6f);
    // The gain falls from 1 to 0.02 over samples 6000 to 8000, and the next line holds it at 0.02
    // up to the end at 12000.
    input.applyGainRamp (6000, 2000, 1.0f, 0.02f);
    input.applyGain (8000, 4000, 0.02f);
    const std::vector<float> ceilingRamp = [] {
        std::vector<float> v;
        for (int i = 0; i < 12000; ++i)
            v.push_back (rampAt (i, 3000, 960, 0.5f, 0.8f));
        return v;
    }();
    const std::vector<float> ones (12000, 1.0f);
    struct Case
    {
        int shape;
        LinkPath path;
        bool movingCeiling;
    };
    for (const auto c : { Case { 0, LinkPath::linked, false }, Case { 1, LinkPath::linked, false }, Case { 0, LinkPath::dual, false }, Case { 2, LinkPath::linked, true } })
    {
        for (const auto chunkSize : { 1, 17, 512 })
        {
            for (const auto channels : { 1, 2 })
            {
                InputFilters filters[2];
                ClampLimiter clamps[2];
                juce::AudioBuffer<float> outputs[2] = { input, input };
                float minGains[2][2] = { { 1.0f, 1.0f }, { 1.0f, 1.0f } };
                for (auto& f : filters)
                    f.prepare (stageRate, chunkSize);
                for (int start = 0; start < input.getNumSamples(); start += chunkSize)
                {
                    const auto n = std::min (chunkSize, input.getNumSamples() - start);
                    for (int way = 0; way < 2; ++way)
                    {
                        auto* left = outputs[way].getWritePointer (0, start);
                        auto* right = channels > 1 ? outputs[way].getWritePointer (1, start) : nullptr;
                        filters[way].beginChunk (false, 60.0f, 60.0f, false, 12000.0f, 12000.0f, false);
                        ClampChunk clampChunk;
                        // A null lane leaves the fixed ceilingValue of 0.5 in force. The moving
                        // ceiling rises from 0.5 to 0.8 between samples 3000 and 3960, while the
                        // signal is still loud.
                        clampChunk.ceiling = c.movingCeiling ? &ceilingRamp[static_cast<size_t> (start)] : nullptr;
                        clampChunk.ceilingValue = 0.5f;
                        clampChunk.releaseValue = 0.999f;
                        clampChunk.shape = c.shape;
                        clampChunk.path = c.path;
                        if (way == 0)
                        {
                            // The clamp's own measure of what it wrote equals a scan of it.
                            float peaks[2] = { -1.0f, -1.0f };
                            // Both slots start at -1, which no magnitude can be, so a peak the
                            // clamp failed to write cannot pass by chance. In mono the second slot
                            // is expected to be set to 0.
                            clampChunk.outputPeaks = peaks;
                            // The idle filters have to see the signal before the clamp, which
                            // overwrites the same buffer. Swapping the two calls would feed them
                            // limited samples and leave them in a different state from the other
                            // way.
                            filters[way].advanceIdleChunk (left, right, n);
                            if (clamps[way].process (left, right, n, clampChunk, minGains[way]))
                            {
                                EXPECT_EQ (peaks[0], kelvo::dsp::peakMagnitude (left, n));
                                EXPECT_EQ (peaks[1], right != nullptr ? kelvo::dsp::peakMagnitude (right, n) : 0.0f);
                            }
                        }
                        else if (! filters[way].idleChunkKeepsState (left, right, n))
                        {
                            // The idle frames object is made from the filters, goes along with the
                            // clamp's own loop and is closed on the same filters afterwards. end()
                            // has to come before the next chunk, which starts from the filters'
                            // state.
                            InputFilters::IdleFrames idle (filters[way]);
                            clamps[way].process (left, right, n, clampChunk, minGains[way], idle);
                            idle.end (filters[way]);
                        }
                        else
                        {
                            clamps[way].process (left, right, n, clampChunk, minGains[way]);
                        }
                    }
                }
                const auto where = ::testing::Message() << "shape " << c.shape << ", chunks of " << chunkSize << ", " << channels << " channels";
                EXPECT_EQ (largestDifference (outputs[0], outputs[1]), 0.0f) << where;
                EXPECT_EQ (minGains[0][0], minGains[1][0]) << where;
                EXPECT_EQ (minGains[0][1], minGains[1][1]) << where;
                EXPECT_EQ (clamps[0].getGains().linked, clamps[1].getGains().linked) << where;
                EXPECT_EQ (clamps[0].getGains().left, clamps[1].getGains().left) << where;
                // Idle filters leave no trace in the output, so their state is tested here. Both
                // buffers go back to the original input and both filters run over it at full
                // amount; any difference in the state they were left in shows up as a difference
                // in sound.
                for (int way = 0; way < 2; ++way)
                {
                    outputs[way] = input;
                    filters[way].beginChunk (false, 60.0f, 60.0f, false, 12000.0f, 12000.0f, false);
                    filters[way].processChunk (outputs[way].getWritePointer (0), channels > 1 ? outputs[way].getWritePointer (1) : nullptr, 4096, nullptr, nullptr, ones.data(), ones.data());
                }
                EXPECT_EQ (largestDifference (outputs[0], outputs[1]), 0.0f) << where;
            }
        }
    }
}
} // namespace

namespace
{
/** Output of a stage fed a short stereo signal at full amount in the given mode. */
template <typename Stage>
juce::AudioBuffer<float> renderFresh (Stage& stage, const juce::AudioBuffer<float>& input, float mode)
{
    // Works on a copy and starts with a beginChunk at sample 0. The stage is neither prepared nor
    // reset here, so whatever state the caller left in it goes into the render, which the recovery
    // test relies on.
    auto out = input;
    runFrames (out, [&] (float* f, int i) {
        if (i % chunk == 0)
            stage.beginChunk();
        stage.processFrame (f, 2, 1.0f, mode, mode == 0.0f);
    });
    return out;
}

template <typename Stage>
void expectRecoveryAndRateChange (const char* name)
{
    const auto input = makeMusicLike (4096);
    for (const auto mode : { 0.0f, 1.0f })
    {
        // A NaN and an Inf leave the filters poisoned for the rest of their chunk only; the next
        // chunk starts clean, as from reset().
        Stage poisoned, fresh;
        poisoned.prepare (stageRate, chunk);
        fresh.prepare (stageRate, chunk);
        float bad[2] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
        // The bad frame sits in a chunk of its own: NaN on the left, infinity on the right. The
        // beginChunk at the start of renderFresh is then the stage's only chance to recover, and
        // the output must match an untouched stage from the first sample.
        poisoned.beginChunk();
        poisoned.processFrame (bad, 2, 1.0f, mode, false);
        EXPECT_EQ (largestDifference (renderFresh (poisoned, input, mode), renderFresh (fresh, input, mode)), 0.0f) << name;

        // A new rate replaces every coefficient: a stage moved from 44.1 kHz to 96 kHz sounds like
        // one prepared at 96 kHz from the start.
        Stage moved, native;
        moved.prepare (44100.0, chunk);
        // The output is dropped; the call only fills the stage with state from 44.1 kHz. The
        // second prepare must clear that as well as set new coefficients, or the output would
        // differ from the stage that never ran at the old rate.
        renderFresh (moved, input, mode);
        moved.prepare (96000.0, chunk);
        native.prepare (96000.0, chunk);
        EXPECT_EQ (largestDifference (renderFresh (moved, input, mode), renderFresh (native, input, mode)), 0.0f) << name;
    }
}

TEST (StageState, FiltersRecoverFromNonFiniteInputAndFollowANewRate)
{
    expectRecoveryAndRateChange<WarmStage> ("warm");
    expectRecoveryAndRateChange<ClaraStage> ("clara");
    expectRecoveryAndRateChange<FxStage> ("fx");
}
} // namespace

namespace
{
// Trafo has its own test because its beginChunk takes arguments, which the shared recovery helper
// does not pass. It asks only for finite output after the bad frame, not for equality with a fresh
// stage.
TEST (StageState, TrafoShelfRecoversFromNonFiniteInput)
{
    TrafoStage stage;
    stage.prepare (stageRate, chunk);
    stage.beginChunk (1.0f, 1.0f, false, chunk);
    float bad[2] = { std::numeric_limits<float>::quiet_NaN(), 0.1f };
    stage.processFrame (bad, 2, 1.0f, 1.0f, false);
    // Shows that the NaN really came through the stage. Without this check the test could pass on
    // a stage that never took the bad sample in.
    EXPECT_FALSE (std::isfinite (bad[0]));

    // This new chunk is where the recovery has to happen. The buffer below is exactly one chunk
    // long, so a single call covers it.
    stage.beginChunk (1.0f, 1.0f, false, chunk);
    auto buffer = makeMusicLike (chunk);
    runFrames (buffer, [&] (float* f, int) { stage.processFrame (f, 2, 1.0f, 1.0f, false); });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < chunk; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
}
} // namespace

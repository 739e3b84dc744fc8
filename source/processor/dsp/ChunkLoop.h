#pragma once

#include "processor/dsp/ChainTolerances.h"
#include "processor/dsp/StereoBiquad.h"
#include "processor/dsp/Vec4.h"

#include <algorithm>
#include <type_traits>

/** What the chain hands every colour stage for one chunk: both channels, in place, and the lanes
    the stage reads. Every colour stage has the same two chunk calls:

    - bool beginChunk (const ColourChunk&): once per chunk, before any lane is written out, so only
      the summaries (first and last values, whether a lane moves) are set. Per-chunk constants and
      housekeeping; returns whether processChunk() has anything to do in this chunk.
    - void processChunk (const ColourChunk&): called only when beginChunk() returned true, with the
      lane pointers set as well.

    A stage also says whether it reads the clip level (static constexpr bool readsClipLevel); the
    chain works that lane out only for the stages that do. And whether it keeps running for a while
    after its amount fell to the threshold (static constexpr bool runsAfterUse); for the stages that
    do not, beginChunk() returns false whenever isAmountOff(), and the chain makes that check itself
    without calling the stage.
*/
struct ColourChunk
{
    float* left = nullptr;
    float* right = nullptr; // nullptr in mono
    int numSamples = 0;

    // Summaries, known before the lanes are written.
    float firstAmount = 0.0f, lastAmount = 0.0f;
    bool isAmountMoving = false; // the amount's smoother runs in this chunk
    float firstMode = 0.0f, lastMode = 0.0f;
    bool isModeMoving = false; // the mode lane moves by more than kelvo::dsp::laneMoveTolerance
    bool isModeSteady = false; // every value of the mode lane is firstMode
    bool isClipLevelSteady = false; // every value of the clip-level lane is the same

    // The lanes, numSamples values each; set for processChunk() only.
    const float* amount = nullptr; // the stage's own amount, 0 off .. 1 on
    const float* mode = nullptr; // 0 Modern .. 1 Vintage
    const float* clipLevel = nullptr; // the clamp's clip level J, for the stages that work toward it

    /** The amount holds at or below the stage threshold for the whole chunk. */
    bool isAmountOff() const noexcept { return ! isAmountMoving && firstAmount <= kelvo::dsp::amountThreshold; }

    /** The amount holds above the stage threshold for the whole chunk: every frame runs. */
    bool isAmountSteadyOn() const noexcept { return ! isAmountMoving && firstAmount > kelvo::dsp::amountThreshold; }

    /** Every frame runs at a mode value steady at 1 or above: every sample fixed Vintage, none
        fixed Modern.
    */
    bool isSteadyVintage() const noexcept { return isAmountSteadyOn() && isModeSteady && firstMode >= 1.0f; }
};

/** The loop every stage's processChunk() shares: frames of up to two channels, in place. */
namespace kelvo::dsp
{
/** A sample is fixed Modern when its chunk's mode lane did not move and its value is about 0. */
constexpr bool isFixedModern (bool isModeMoving, float mode) noexcept
{
    return ! isModeMoving && mode <= fixedModernLimit;
}

/** The chunk start of a filter stage (warm, clara, fx): its own beginChunk(), which clears
    filters that a non-finite input left NaN or Inf in, then whether the amount rises above the
    stage threshold in this chunk. A chunk the stage does not run leaves its state alone, so the
    check can wait for the next chunk that runs.
*/
template <typename Stage>
bool beginFilterChunk (Stage& stage, const ColourChunk& chunk) noexcept
{
    if (chunk.isAmountOff())
        return false;
    stage.beginChunk();
    return true;
}

/** Whether a type has an end() member (the frame loops that take a "next" step call it). */
template <typename T, typename = void>
struct HasEnd : std::false_type
{
};
template <typename T>
struct HasEnd<T, std::void_t<decltype (std::declval<T&>().end())>> : std::true_type
{
};

/** True when any value of the lane is above the threshold (NaN counts as not above). */
inline bool anyAbove (const float* lane, int numSamples, float threshold) noexcept
{
    // An OR of comparisons, which the compiler turns into a few vector instructions per 4 values.
    int found = 0;
    for (int i = 0; i < numSamples; ++i)
        found |= lane[i] > threshold ? 1 : 0;
    return found != 0;
}

/** True when every value of the lane is above the threshold (NaN counts as not above). */
inline bool allAbove (const float* lane, int numSamples, float threshold) noexcept
{
    int missing = 0;
    for (int i = 0; i < numSamples; ++i)
        missing |= lane[i] > threshold ? 0 : 1;
    return missing == 0;
}

/** Calls fn (frame, index) for every frame of the chunk with frame[0] left and frame[1] right
    (0 in mono, where right is nullptr), writing the frame back afterwards.
*/
template <typename Fn>
inline void forEachFrame (float* left, float* right, int numSamples, Fn&& fn) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        float frame[2] = { left[i], right != nullptr ? right[i] : 0.0f };
        fn (frame, i);
        left[i] = frame[0];
        if (right != nullptr)
            right[i] = frame[1];
    }
}
/** Whether a filter stage runs every frame of the chunk (then its amount never holds it). */
inline bool runsEveryFrame (const ColourChunk& chunk) noexcept
{
    return chunk.numSamples > 0 && (chunk.isAmountSteadyOn() || allAbove (chunk.amount, chunk.numSamples, amountThreshold));
}

/** The stateless end of a filter stage over a chunk in which every frame runs. The stage hands in
    each frame's filter outputs in turn, Modern's in lanes 0-1 and Vintage's in lanes 2-3; this
    finishes them as the stages' processFrame() does, lane for lane:
        y = m where the sample is fixed Modern, else m + mode (shape (v) - m)
        out = x + amount (y - x)
    but four frames of a channel at a time, in groups of up to `groupLength` frames.
*/
template <typename Shape>
class FilterOutputFinisher
{
public:
    /** Frames are finished, and written back, in groups of this many. */
    static constexpr int groupLength = 64;

    /** Chunks shorter than this are finished in one go, not a group of eight at a time. */
    static constexpr int shortChunk = 32;

    FilterOutputFinisher (const ColourChunk& c, Shape s) noexcept : chunk (c), shape (s) {}

    /** add() for a frame loop that counts its frames itself, so no count has to live in memory
        across it: frame index's outputs (0, 1, ... in order, none left out) and, when they complete
        a group of eight, the finish of the group before it, which the processor overlaps with the
        loop's own chains. finished, the caller's, counts the frames finished and written back from
        the chunk's start: at least index - runningLag once this returns.
    */
    [[gnu::always_inline]] void addRunning (int index, Vec4 outputs, int& finished) noexcept
    {
        place (index, outputs);
        if (index % 8 == 7 && index >= runningLag)
        {
            finishEight ((index - runningLag) % groupLength, index - runningLag);
            finished = index - runningLag + 8;
        }
    }

    /** How many frames before the newest addRunning() may leave unfinished. */
    static constexpr int runningLag = 15;

    /** After addRunning() of frames 0 .. numAdded - 1: finishes the rest. */
    void endRunning (int finished, int numAdded) noexcept { flushFrom (finished, numAdded); }

    /** add() for a loop that counts its frames itself, flushing whole groups of groupLength: the
        form for a frame loop with many chains of its own, which the finish's work would crowd.
        The outputs of the index-th frame added (0, 1, ... in order, none left out).
    */
    [[gnu::always_inline]] void addAt (int index, Vec4 outputs) noexcept
    {
        const auto slot = index % groupLength;
        pending[slot] = outputs;
        if (slot == groupLength - 1)
        {
            count = groupLength;
            flush();
        }
    }

    /** After addAt() of frames 0 .. numAdded - 1: finishes the rest. */
    void flushAt (int numAdded) noexcept
    {
        count = numAdded - start;
        flush();
    }

    /** add() without the flush of a full group: the caller flushes after at most groupLength. */
    [[gnu::always_inline]] void push (Vec4 outputs) noexcept { pending[count++] = outputs; }

    /** Finishes what was added; call once after the last frame. */
    KELVO_AVX_CLONES void flush() noexcept
    {
        if (count == 0)
            return;
        const auto paddedLength = (count + 3) & ~3;
        for (int i = count; i < paddedLength; ++i)
            pending[i] = Vec4 {};

        // Each group of four frames, transposed to one vector per channel and per output; whole
        // groups take a path without the padding's checks.
        float* channels[2] = { chunk.left + start, chunk.right != nullptr ? chunk.right + start : nullptr };
        const auto* amount = chunk.amount + start;
        const auto* mode = chunk.mode + start;
        // Eight whole frames at a time first, with the same maths per lane.
        int i = 0;
        for (; i + 8 <= count; i += 8)
            finishEight (i, start + i);
        const auto finishGroup = [&] (int at, auto isWhole) __attribute__ ((always_inline)) {
            const auto n = decltype (isWhole)::value ? 4 : std::min (4, count - at);
            const auto [modern, vintage] = transpose (pending + at);

            const auto amounts = loadPadded (amount + at, n);
            const auto modes = loadPadded (mode + at, n);
            const auto fixedModern = chunk.isModeMoving ? Mask4 {} : (modes <= splat (fixedModernLimit));
            for (int ch = 0; ch < 2 && channels[ch] != nullptr; ++ch)
            {
                const auto m = modern[ch];
                const auto y = select (fixedModern, m, m + modes * (shape (vintage[ch]) - m));
                const auto x = loadPadded (channels[ch] + at, n);
                const auto out = x + amounts * (y - x);
                if (n == 4)
                    store4 (out, channels[ch] + at);
                else
                    for (int j = 0; j < n; ++j)
                        channels[ch][at + j] = out[j];
            }
        };
        for (; i + 4 <= count; i += 4)
            finishGroup (i, std::true_type {});
        if (i < count)
            finishGroup (i, std::false_type {});
        start += count;
        count = 0;
    }

    /** Frames at..at + 7 of the chunk, whose outputs stand in pending[slot..slot + 7]: finished and
        written back, eight frames of a channel at a time.
    */
    [[gnu::always_inline]] void finishEight (int slot, int at) noexcept
    {
        const auto* outputs = pending + slot;
        const auto first = transpose (outputs), second = transpose (outputs + 4);
        const auto amounts = loadVec<Vec8> (chunk.amount + at);
        const auto modes = loadVec<Vec8> (chunk.mode + at);
        const auto fixedModern = chunk.isModeMoving ? Mask8 {} : (modes <= splatAs<Vec8> (fixedModernLimit));
        float* channels[2] = { chunk.left + at, chunk.right != nullptr ? chunk.right + at : nullptr };
        for (int ch = 0; ch < 2 && channels[ch] != nullptr; ++ch)
        {
            const Vec8 m = __builtin_shufflevector (first.modern[ch], second.modern[ch], 0, 1, 2, 3, 4, 5, 6, 7);
            const Vec8 v = __builtin_shufflevector (first.vintage[ch], second.vintage[ch], 0, 1, 2, 3, 4, 5, 6, 7);
            const auto y = select (fixedModern, m, m + modes * (shape (v) - m));
            const auto x = loadVec<Vec8> (channels[ch]);
            storeVec (x + amounts * (y - x), channels[ch]);
        }
    }

    /** For a loop that finishes groups of eight itself with finishEight(): frame index's outputs
        into the ring of pending outputs, at slot index % groupLength.
    */
    [[gnu::always_inline]] void place (int index, Vec4 outputs) noexcept { pending[index % groupLength] = outputs; }

    /** After place() of frames 0 .. numPlaced - 1 and finishEight() of every frame before from
        (a multiple of eight): finishes frames from .. numPlaced - 1.
    */
    void flushFrom (int from, int numPlaced) noexcept
    {
        // Those frames may wrap around the end of the ring: flush() takes them from its start.
        Vec4 rest[groupLength];
        const auto n = numPlaced - from;
        for (int k = 0; k < n; ++k)
            rest[k] = pending[(from + k) % groupLength];
        std::copy (rest, rest + n, pending);
        start = from;
        count = n;
        flush();
    }

private:
    /** Four frames' outputs as one vector per channel: Modern's and Vintage's. */
    struct Transposed
    {
        Vec4 modern[2], vintage[2];
    };

    [[gnu::always_inline]] static Transposed transpose (const Vec4* outputs) noexcept
    {
        const auto a0 = outputs[0], a1 = outputs[1], a2 = outputs[2], a3 = outputs[3];
        const Vec4 low01 = __builtin_shufflevector (a0, a1, 0, 4, 1, 5);
        const Vec4 low23 = __builtin_shufflevector (a2, a3, 0, 4, 1, 5);
        const Vec4 high01 = __builtin_shufflevector (a0, a1, 2, 6, 3, 7);
        const Vec4 high23 = __builtin_shufflevector (a2, a3, 2, 6, 3, 7);
        return Transposed { { __builtin_shufflevector (low01, low23, 0, 1, 4, 5), __builtin_shufflevector (low01, low23, 2, 3, 6, 7) },
                            { __builtin_shufflevector (high01, high23, 0, 1, 4, 5), __builtin_shufflevector (high01, high23, 2, 3, 6, 7) } };
    }

    /** Four values from data, or the first n of them and zeros. */
    static Vec4 loadPadded (const float* data, int n) noexcept
    {
        if (n == 4)
            return load4 (data);
        Vec4 v {};
        for (int j = 0; j < n; ++j)
            v[j] = data[j];
        return v;
    }

    const ColourChunk& chunk;
    Shape shape;
    Vec4 pending[groupLength];
    int start = 0, count = 0;
};

/** A chunk in which every frame runs, through a filter stage: filter (input) frame by frame with
    input { l, r, l, r } ({ l, 0, l, 0 } in mono), the input of a pair of filters, then the rest
    through a FilterOutputFinisher with shape.
*/
template <typename Filter, typename Shape>
[[gnu::always_inline]] inline void runFilterFrames (const ColourChunk& chunk, Filter&& filter, Shape&& shape) noexcept
{
    // The filters' frame-to-frame chains leave the processor idle most of the time: each group of
    // eight frames is followed by the finish of the group before it, which it overlaps with them.
    // No call inside the frame loop, so the filter states can stay in registers across it.
    FilterOutputFinisher finisher (chunk, shape);
    constexpr int group = 8;
    const auto* left = chunk.left;
    const auto* right = chunk.right;
    const auto numSamples = chunk.numSamples;
    // A short chunk, as at the small blocks of live playing, has too few groups to gain from
    // that: its frames go through the filters, then through one finish.
    if (numSamples < FilterOutputFinisher<std::decay_t<Shape>>::shortChunk)
    {
        for (int i = 0; i < numSamples; ++i)
            finisher.push (filter (Vec4 { left[i], right != nullptr ? right[i] : 0.0f, left[i], right != nullptr ? right[i] : 0.0f }));
        finisher.flush();
        return;
    }
    int start = 0;
    for (; start < numSamples; start += group)
    {
        const auto end = std::min (start + group, numSamples);
        if (right != nullptr)
            for (int i = start; i < end; ++i)
                finisher.place (i, filter (Vec4 { left[i], right[i], left[i], right[i] }));
        else
            for (int i = start; i < end; ++i)
                finisher.place (i, filter (Vec4 { left[i], 0.0f, left[i], 0.0f }));
        if (start > 0)
            finisher.finishEight ((start - group) % FilterOutputFinisher<std::decay_t<Shape>>::groupLength, start - group);
    }
    if (numSamples > 0)
        finisher.flushFrom (start - group, numSamples);
}

/** runFilterFrames() for a stage whose filter is two StereoBiquads in series, first then second:
    both step in one eight-lane vector, first on frame i and second on frame i - 1's output of
    first, with each filter's arithmetic lane for lane, so the results are those of running the two
    frame by frame. Their states come back in first and second.
*/
template <typename Shape>
[[gnu::always_inline]] inline void runStaggeredFilterFrames (const ColourChunk& chunk, StereoBiquad& first, StereoBiquad& second, Shape&& shape) noexcept
{
    using Filters = EightLaneBiquad<false>;
    FilterOutputFinisher finisher (chunk, shape);
    Filters filters (first, second);
    const auto* left = chunk.left;
    const auto* right = chunk.right;
    const auto numSamples = chunk.numSamples;
    const auto input = [&] (int i) __attribute__ ((always_inline)) {
        const auto l = left[i], r = right != nullptr ? right[i] : 0.0f;
        return Vec4 { l, r, l, r };
    };
    // Frame 0 into first; second waits for first's output.
    auto firstOutput = Filters::lower (filters.processKeeping (Filters::join (input (0), Vec4 {}), Mask8 { 0, 0, 0, 0, -1, -1, -1, -1 }));
    // Frame i + 1 into first, frame i's output of first into second: frame i's outputs.
    const auto step = [&] (int i) __attribute__ ((always_inline)) {
        const auto both = filters.process (Filters::join (input (i + 1), firstOutput));
        firstOutput = Filters::lower (both);
        return Filters::upper (both);
    };
    // The last frame: second alone.
    const auto last = [&]() __attribute__ ((always_inline)) {
        return Filters::upper (filters.processKeeping (Filters::join (Vec4 {}, firstOutput), Mask8 { -1, -1, -1, -1, 0, 0, 0, 0 }));
    };

    if (numSamples < FilterOutputFinisher<std::decay_t<Shape>>::shortChunk)
    {
        for (int i = 0; i + 1 < numSamples; ++i)
            finisher.push (step (i));
        finisher.push (last());
        finisher.flush();
    }
    else
    {
        // As in runFilterFrames(): each group of eight frames, then the finish of the group before.
        constexpr int group = 8;
        int start = 0;
        for (; start < numSamples; start += group)
        {
            const auto end = std::min (start + group, numSamples - 1);
            for (int i = start; i < end; ++i)
                finisher.place (i, step (i));
            if (start > 0)
                finisher.finishEight ((start - group) % FilterOutputFinisher<std::decay_t<Shape>>::groupLength, start - group);
        }
        finisher.place (numSamples - 1, last());
        finisher.flushFrom (start - group, numSamples);
    }
    first.s1 = Filters::lower (filters.s1);
    first.s2 = Filters::lower (filters.s2);
    second.s1 = Filters::upper (filters.s1);
    second.s2 = Filters::upper (filters.s2);
}

/** The chunk call of a filter stage whose processFrame (frame, numChannels, amount, mode,
    fixedModern) does all the work: nothing when the amount never rises above the stage threshold,
    otherwise every frame in turn with fixed Modern decided per sample.
*/
template <typename Stage>
inline void processFramesWithAmountAndMode (Stage& stage, const ColourChunk& chunk) noexcept
{
    if (! chunk.isAmountSteadyOn() && ! anyAbove (chunk.amount, chunk.numSamples, amountThreshold))
        return;
    const auto* amount = chunk.amount;
    const auto* mode = chunk.mode;
    const auto numChannels = chunk.right != nullptr ? 2 : 1;
    const auto isModeMoving = chunk.isModeMoving;
    // A local copy keeps the stage's filter states in registers rather than in memory the samples
    // might alias.
    auto local = stage;
    forEachFrame (chunk.left, chunk.right, chunk.numSamples, [&] (float* frame, int i) {
        local.processFrame (frame, numChannels, amount[i], mode[i], isFixedModern (isModeMoving, mode[i]));
    });
    stage = local;
}
} // namespace kelvo::dsp

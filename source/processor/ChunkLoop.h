#pragma once

#include "processor/ChainTolerances.h"

/** What the chain hands every colour stage for one chunk: both channels, in place, and the lanes
    the stage reads. Every colour stage has the same two chunk calls:

    - bool beginChunk (const ColourChunk&): once per chunk, before any lane is written out, so only
      the summaries (first and last values, whether a lane moves) are set. Per-chunk constants and
      housekeeping; returns whether processChunk() has anything to do in this chunk.
    - void processChunk (const ColourChunk&): called only when beginChunk() returned true, with the
      lane pointers set as well.

    A stage also says whether it reads the clip level (static constexpr bool readsClipLevel); the
    chain works that lane out only for the stages that do.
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

    // The lanes, numSamples values each; set for processChunk() only.
    const float* amount = nullptr; // the stage's own amount, 0 off .. 1 on
    const float* mode = nullptr; // 0 Modern .. 1 Vintage
    const float* clipLevel = nullptr; // the clamp's clip level J, for the stages that work toward it

    /** The amount holds at or below the stage threshold for the whole chunk. */
    bool isAmountOff() const noexcept { return ! isAmountMoving && firstAmount <= kelvo::dsp::amountThreshold; }
};

/** The loop every stage's processChunk() shares: frames of up to two channels, in place. */
namespace kelvo::dsp
{
/** A sample is fixed Modern when its chunk's mode lane did not move and its value is about 0. */
constexpr bool isFixedModern (bool isModeMoving, float mode) noexcept
{
    return ! isModeMoving && mode <= fixedModernLimit;
}

/** True when any value of the lane is above the threshold (NaN counts as not above). */
inline bool anyAbove (const float* lane, int numSamples, float threshold) noexcept
{
    // An OR of comparisons, which the compiler turns into a few vector instructions per 4 values.
    int found = 0;
    for (int i = 0; i < numSamples; ++i)
        found |= lane[i] > threshold ? 1 : 0;
    return found != 0;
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
/** The chunk call of a filter stage whose processFrame (frame, numChannels, amount, mode,
    fixedModern) does all the work: nothing when the amount never rises above the stage threshold,
    otherwise every frame in turn with fixed Modern decided per sample.
*/
template <typename Stage>
inline void processFramesWithAmountAndMode (Stage& stage, const ColourChunk& chunk) noexcept
{
    if (! anyAbove (chunk.amount, chunk.numSamples, amountThreshold))
        return;
    const auto* amount = chunk.amount;
    const auto* mode = chunk.mode;
    const auto numChannels = chunk.right != nullptr ? 2 : 1;
    const auto isModeMoving = chunk.isModeMoving;
    forEachFrame (chunk.left, chunk.right, chunk.numSamples, [&] (float* frame, int i) {
        stage.processFrame (frame, numChannels, amount[i], mode[i], isFixedModern (isModeMoving, mode[i]));
    });
}
} // namespace kelvo::dsp

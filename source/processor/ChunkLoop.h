#pragma once

/** The loop every stage's processChunk() shares: frames of up to two channels, in place. */
namespace kelvo::dsp
{
/** Mode values at or below this count as Modern in a chunk whose mode lane does not move. */
inline constexpr float fixedModernLimit = 0.00001f;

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
    fixedModern) does all the work: nothing when the amount never rises above threshold, otherwise
    every frame in turn with fixed Modern decided per sample.
*/
template <typename Stage>
inline void processFramesWithAmountAndMode (Stage& stage,
                                            float* left,
                                            float* right,
                                            int numSamples,
                                            const float* amount,
                                            const float* mode,
                                            bool isModeMoving,
                                            float threshold) noexcept
{
    if (! anyAbove (amount, numSamples, threshold))
        return;
    forEachFrame (left, right, numSamples, [&] (float* frame, int i) {
        stage.processFrame (frame, right != nullptr ? 2 : 1, amount[i], mode[i], isFixedModern (isModeMoving, mode[i]));
    });
}
} // namespace kelvo::dsp

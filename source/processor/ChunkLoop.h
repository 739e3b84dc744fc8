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
    float largest = threshold;
    for (int i = 0; i < numSamples; ++i)
        largest = lane[i] > largest ? lane[i] : largest;
    return largest > threshold;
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
} // namespace kelvo::dsp

#pragma once

#include <algorithm>
#include <cmath>

/** The arithmetic shared by the clamp and the safety limiter: the gain follower and the clip shapes.
    Pure functions, callable from any thread.
*/
namespace kelvo::limiter
{
/** Knees of the soft clip shapes 1 and 2, as fractions of the clip level. */
inline constexpr float softKnee = 0.08f;
inline constexpr float roundKnee = 0.18f;

/** Instant-attack gain follower: returns the new gain state from the old one, the detector level,
    the threshold and the release coefficient. The state is a double: with a slow release the
    steps near unity are far below a float's resolution there.
*/
inline double followGain (double gainState, float level, float threshold, float release) noexcept
{
    const auto target = level > threshold ? threshold / std::max (level, 1.0e-20f) : 1.0f;
    if (target < gainState)
        return target;
    const auto c = static_cast<double> (release);
    return static_cast<double> (target) * (1.0 - c) + c * gainState;
}

/** Soft clip: unchanged below the knee start (1 - knee) x clip, then a tanh curve that reaches the
    clip level asymptotically.
*/
inline float softClip (float x, float clip, float knee) noexcept
{
    const auto magnitude = std::abs (x);
    if (magnitude == 0.0f || clip <= 1.0e-9f)
        return x;

    const auto k = std::clamp (knee, 0.001f, 0.49f);
    const auto kneeStart = (1.0f - k) * clip;
    if (magnitude <= kneeStart)
        return x;

    const auto width = std::max (clip - kneeStart, 1.0e-9f);
    const auto y = std::min (clip, kneeStart + width * std::tanh ((magnitude - kneeStart) / width));
    return std::copysign (y, x);
}

/** Clip shape 0 is a hard limit at the clip level, 1 and 2 the soft clip with the 0.08 and 0.18 knee. */
inline float clipShape (float x, float clip, int shape) noexcept
{
    if (shape <= 0)
        return std::clamp (x, -clip, clip);
    return softClip (x, clip, shape == 1 ? softKnee : roundKnee);
}

/** The clamp's shaped clip: the grit amount pushes the selected shape toward the round knee. */
inline float shapedClip (float x, float clip, int shape, float grit) noexcept
{
    const auto base = clipShape (x, clip, shape);
    if (grit <= 0.0f || shape == 2)
        return base;
    return base + grit * (clipShape (x, clip, 2) - base);
}

/** |out| / |in| as a gain between 0.000001 and 1; 1 for a silent input. */
inline float effectiveGain (float in, float out) noexcept
{
    const auto magnitude = std::abs (in);
    if (magnitude <= 1.0e-20f)
        return 1.0f;
    return std::clamp (std::abs (out) / magnitude, 0.000001f, 1.0f);
}
} // namespace kelvo::limiter

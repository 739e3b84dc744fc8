#pragma once

/** The tolerances of the signal chain and its stages, in one place: where a smoothed control
    counts as settled, off or moving, and what counts as silence.
*/
namespace kelvo::dsp
{
/** A colour stage runs only for samples whose amount is above this; the chain skips a stage whose
    amount lane holds at or below it for a whole chunk.
*/
inline constexpr float amountThreshold = 0.0001f;

/** Mode values at or below this count as Modern in a chunk whose mode lane does not move. */
inline constexpr float fixedModernLimit = 0.00001f;

/** A lane moved within a chunk when its smoother ran or its first and last values differ by more
    than this (mode, link blend, safety amount, recall fade).
*/
inline constexpr float laneMoveTolerance = 0.000001f;

/** A cutoff lane whose first and last values differ by less than this (Hz) stands still. */
inline constexpr float cutoffMoveTolerance = 0.00001f;

/** A crossfade (bypass wet amount, recall fade) at or above this has arrived at 1. */
inline constexpr float fadeCompleteLevel = 0.9999f;

/** A wet amount (bypass, safety limiter) or a link blend at or below this is off. */
inline constexpr float fadeOffLevel = 0.0001f;

/** A stage switched on while it still fades out keeps its state until its amount is at or below
    this (or the input is silent), so the restart cannot click.
*/
inline constexpr float quietEnoughToReset = 0.001f;

/** A peak at or below this (-120 dBFS) is silence. */
inline constexpr float silenceLevel = 0.000001f;

/** The smallest gain a gain-reduction reading shows (-120 dB). */
inline constexpr float smallestMeterGain = 0.000001f;

/** A sample rate that moved by more than this (Hz) calls for new rate-dependent constants. */
inline constexpr double sampleRateTolerance = 0.5;
} // namespace kelvo::dsp

#pragma once

#include "processor/dsp/LinkedGains.h"

/** Per-chunk inputs of the safety limiter. */
struct SafetyChunk
{
    const float* amount = nullptr; // safety amount per sample (0 off, 1 on), or nullptr when constant
    float amountValue = 1.0f; // the amount when amount is nullptr
    const float* release = nullptr; // release coefficient per sample, or nullptr when constant
    float releaseValue = 0.0f;
    const float* link = nullptr; // link blend per sample
    LinkPath path = LinkPath::linked;
    float inputPeak = -1.0f; // the largest input magnitude of both channels when the caller knows it, else negative
};

/** The safety limiter at the very end of the chain: an instant-attack limiter against a fixed level
    just under full scale, followed by a hard clip, blended in by its amount.

    Threads: as ClampLimiter.
*/
class SafetyLimiter
{
public:
    /** Fixed levels, absolute: threshold -0.01 dBFS, clip -0.003 dBFS. */
    static constexpr float threshold = 0.99884939f;
    static constexpr float clip = 0.99965465f;

    /** Release times of the two active modes, in seconds. */
    static constexpr double aggroReleaseSeconds = 0.01;
    static constexpr double safeReleaseSeconds = 0.15;

    void reset() noexcept { gains.reset(); }
    void changeLink (bool toDualMono) noexcept { gains.changeLink (toDualMono); }

    /** Limits numSamples in place (right is nullptr for mono); samples whose amount is at or below
        0.0001 pass untouched and leave the states and minGain alone. Returns false when it
        provably left every sample and state as it was.
    */
    bool process (float* left, float* right, int numSamples, const SafetyChunk& chunk, float* minGain) noexcept;

    const LinkedGains& getGains() const noexcept { return gains; }

private:
    LinkedGains gains;
};

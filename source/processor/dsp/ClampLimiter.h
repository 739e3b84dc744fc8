#pragma once

#include "processor/dsp/LinkedGains.h"

/** Per-chunk inputs of the clamp: per-sample lanes and the decisions made once for the chunk. */
struct ClampChunk
{
    const float* ceiling = nullptr; // linear ceiling per sample, or nullptr when constant
    float ceilingValue = 1.0f; // the ceiling when ceiling is nullptr
    const float* release = nullptr; // release coefficient per sample, or nullptr when constant
    float releaseValue = 0.0f; // the release coefficient when release is nullptr
    const float* grit = nullptr; // grit amount per sample; read only when hasGrit
    bool hasGrit = false; // the grit lane is above 0 somewhere in the chunk
    const float* link = nullptr; // link blend per sample (0 stereo, 1 dual mono); read only when blending
    LinkPath path = LinkPath::linked;
    int shape = 0; // 0 hard, 1 soft (0.08 knee), 2 round (0.18 knee)
    float inputPeak = -1.0f; // the largest input magnitude of both channels when the caller knows it, else negative
    float* outputPeaks = nullptr; // when set, process() stores each channel's largest output magnitude (0 for a missing right) when it returns true
};

/** The clamp: a zero-latency peak limiter with instant attack that holds the signal under the
    detector threshold just below the ceiling, followed by the clip shaper at the clip level.

    Threads: reset() and changeLink() run on the audio thread at block boundaries (or while
    processing is stopped); process() runs on the audio thread and never allocates.
*/
class ClampLimiter
{
public:
    /** Detector threshold and clip level relative to the ceiling: -0.05 dB and -0.001 dB. */
    static constexpr float thresholdFactor = 0.99426007f;
    static constexpr float clipFactor = 0.99988490f;

    void reset() noexcept { gains.reset(); }
    void changeLink (bool toDualMono) noexcept { gains.changeLink (toDualMono); }

    /** Limits numSamples in place (right is nullptr for mono) and lowers minGain[0..1] to the
        smallest gain applied to each channel. Returns false when it provably left every sample and
        state as it was.
    */
    bool process (float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain) noexcept;

    /** process(), calling tap.add (l, r) with every frame's input in turn (r is 0 in mono) inside
        the clamp's own frame loop, so a frame-to-frame chain of the caller's runs beside the
        follower's. FrameTap is InputFilters::IdleFrames; the tap is copied into the loop and back.
    */
    template <typename FrameTap>
    bool process (float* left, float* right, int numSamples, const ClampChunk& chunk, float* minGain, FrameTap& tap) noexcept;

    const LinkedGains& getGains() const noexcept { return gains; }

private:
    LinkedGains gains;
};

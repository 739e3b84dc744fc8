#pragma once

#include "processor/DspMath.h"

#include <algorithm>
#include <cmath>

/** The grit colour stage: a biased rational saturator, then a fast soft-knee compressor working
    toward the clamp's clip level J, then a saturation that rounds peaks near J. The mode value m
    (0 Modern, 1 Vintage) moves every constant continuously, so grit has no separate branches;
    with m above 0.001 it also lifts low levels. One envelope and gain state serve both channels.

    The applied depth is 1 + (0.65 + 0.15 m) (G - 1) of the compressor gain G, which never falls
    below -(4 + 2 m) dB. The block minimum of 1 + amount (depth - 1) is the grit meter reading.
    Threads: prepare() while processing is stopped; the rest on the audio thread, without
    allocation or locks.
*/
class GritStage
{
public:
    GritStage();

    void prepare (double sampleRate, int maxBlockSize);

    /** Envelope 0 and gain 1: on reset, on switch-on, while bypassed and after silent chunks. */
    void reset() noexcept;

    /** Once per chunk: attack and release coefficients from the mean of the chunk's first and
        last mode values (2 to 4 ms attack, 120 to 240 ms release).
    */
    void beginChunk (float firstMode, float lastMode) noexcept;

    /** One frame in place with the sample's grit amount, mode value and clip level J; only while
        amount is above the stage threshold (envelope and gain hold otherwise).
    */
    void processFrame (float* frame, int numChannels, float amount, float mode, float clipLevel) noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        using kelvo::dsp::rationalSaturator;
        const auto m = mode;

        // Biased saturator: drive, bias and wet share grow with the mode value.
        const auto drive = 1.45f + 0.45f * m;
        const auto bias = 0.045f + 0.04f * m;
        const auto wet = 0.55f + 0.17f * m;
        const auto centre = rationalSaturator (drive * bias);
        const auto inverseDrive = 1.0f / std::max (drive, 0.25f);
        const auto liftsLowLevels = m > 0.001f;
        const auto inverseClip = 1.0f / std::max (clipLevel, 0.000001f);

        float y[2] = { 0.0f, 0.0f };
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto x = frame[ch];
            if (liftsLowLevels)
            {
                const auto u = std::abs (x * inverseClip);
                const auto s = kelvo::dsp::smoothWeightFast (u, 0.55f, 0.98f, 1.0f / (0.98f - 0.55f));
                x = x * (1.0f + (1.0f - u * u) * 0.15f * m * (1.0f - s));
            }
            y[ch] = x + wet * ((rationalSaturator (drive * (bias + x)) - centre) * inverseDrive - x);
        }

        const auto level = numChannels > 1
                               ? 0.15f * std::abs ((y[0] + y[1]) * 0.5f) + 0.85f * std::max (std::abs (y[0]), std::abs (y[1]))
                               : std::abs (y[0]);

        const auto gain = compress (level, clipLevel, m);
        const auto depth = std::clamp (1.0f + (0.65f + 0.15f * m) * (gain - 1.0f), 0.000001f, 1.0f);
        meterGain = std::min (meterGain, std::clamp (1.0f + amount * (depth - 1.0f), 0.000001f, 1.0f));

        // Near-ceiling saturation, faded in from 5 dB below J to 1 dB above it.
        const auto lo = clipLevel * nearCeilingLo;
        const auto inverseWidth = 1.0f / std::max (clipLevel * nearCeilingHi - lo, 1.0e-9f);
        const auto ceilingDrive = 1.65f + 0.5f * m;
        const auto ceilingShare = 0.48f + 0.17f * m;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto v = y[ch] * depth;
            const auto r = (std::abs (v) - lo) * inverseWidth;
            if (r > 0.0f)
                v = v + (rationalSaturator (ceilingDrive * v) / ceilingDrive - v) * (ceilingShare * kelvo::dsp::smoothStep (r));
            frame[ch] = frame[ch] + amount * (v - frame[ch]);
        }
    }

    /** The smallest meter gain since the last resetMeter() (1 when the stage did not run). */
    float getMeterGain() const noexcept { return meterGain; }
    void resetMeter() noexcept { meterGain = 1.0f; }

    float getEnvelope() const noexcept { return envelope; }
    float getGainState() const noexcept { return gainState; }

private:
    /** The grit compressor: envelope, quadratic soft knee of width 2m + 4 dB and ratio 2 + 0.35 m
        around a threshold 2 + m dB under J, and the smoothed gain state it returns.
    */
    float compress (float level, float clipLevel, float m) noexcept
    {
        const auto l = std::max (level, 1.0e-12f);
        envelope = envelope < l ? (1.0f - attack) * l + attack * envelope
                                : (1.0f - release) * l + release * envelope;

        const auto knee = 2.0f * m + 4.0f;
        const auto halfKnee = knee * 0.5f;
        const auto ratio = 2.0f + 0.35f * m;

        if (clipLevel != lastClipLevel)
        {
            lastClipLevel = clipLevel;
            clipLevelDb = kelvo::dsp::levelToDb (clipLevel);
        }

        const auto over = kelvo::dsp::levelToDb (envelope) - (clipLevelDb - (2.0f + m));

        auto target = 1.0f;
        if (over > -halfKnee)
        {
            const auto out = over >= halfKnee ? over / ratio
                                              : over - (over + halfKnee) * (over + halfKnee) / (2.0f * knee) * (1.0f - 1.0f / ratio);
            const auto gainDb = std::clamp (out - over, -knee, 0.0f);
            target = gainDb <= -100.0f ? 0.0f : kelvo::dsp::dbToGain (gainDb);
        }

        gainState = target < gainState ? (1.0f - attack) * target + attack * gainState
                                       : (1.0f - release) * target + release * gainState;
        return std::clamp (gainState, 0.000001f, 1.0f);
    }

    double sampleRate = 48000.0;
    float attack = 0.0f, release = 0.0f;
    float envelope = 0.0f, gainState = 1.0f;
    float meterGain = 1.0f;
    float lastClipLevel = -1.0f, clipLevelDb = 0.0f;
    // 10^(-5/20) and 10^(1/20): the near-ceiling saturation window relative to J.
    float nearCeilingLo, nearCeilingHi;
};

#pragma once

#include "processor/DspMath.h"
#include "processor/StereoBiquad.h"

/** The warm colour stage. Modern is a resonant 45 Hz high-pass (Q 2) that removes rumble with a
    small bump above it; Vintage is a +6 dB low shelf at 130 Hz, a broad +1.5 dB bump at 1 kHz and
    an 8 kHz roll-off in series. All four filters run for every sample the stage runs, whatever
    the mode, so a mode change never meets stale filter state.

    Coefficients come from juce::IIRCoefficients and are processed as juce::IIRFilter does.
    Threads: prepare() while processing is stopped; the rest on the audio thread, without
    allocation or locks.
*/
class WarmStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the filters; also what switching the stage on does. */
    void reset() noexcept;

    /** Once per chunk: clears the filters if a non-finite input left NaN or Inf in them. */
    void beginChunk() noexcept;

    /** One frame in place: x + amount (Modern + mode (Vintage - Modern) - x), only while amount is
        above the stage threshold; the filters keep their state while it is not.
    */
    void processFrame (float* frame, int numChannels, float amount, float mode, bool fixedModern) noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = frame[ch];
            const auto modern = highPass.processSnapped (ch, x);
            const auto vintage = lowPass.processSnapped (ch, bump.processSnapped (ch, shelf.processSnapped (ch, x)));
            const auto y = fixedModern ? modern : modern + mode * (vintage - modern);
            frame[ch] = x + amount * (y - x);
        }
    }

private:
    StereoBiquad shelf, bump, lowPass, highPass;
};

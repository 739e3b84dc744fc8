#pragma once

#include "processor/DspMath.h"
#include "processor/StereoBiquad.h"

/** The clara colour stage: a +3 dB presence peak at 3 kHz (Modern) or a narrower +5 dB peak at
    2.4 kHz (Vintage). Both peaks run for every sample the stage runs.

    Coefficients come from juce::dsp::IIR::Coefficients<float>, one set per filter shared by both
    channels, processed as juce::dsp::IIR::Filter does.
    Threads: prepare() while processing is stopped; the rest on the audio thread, without
    allocation or locks.
*/
class ClaraStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the filters; also what switching the stage on does. */
    void reset() noexcept;

    /** Once per chunk: clears the filters if a non-finite input left NaN or Inf in them. */
    void beginChunk() noexcept;

    /** One frame in place, only while amount is above the stage threshold. */
    void processFrame (float* frame, int numChannels, float amount, float mode, bool fixedModern) noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = frame[ch];
            const auto modern = presence.process (ch, x);
            const auto vintage = vintagePresence.process (ch, x);
            const auto y = fixedModern ? modern : modern + mode * (vintage - modern);
            frame[ch] = x + amount * (y - x);
        }
    }

private:
    StereoBiquad presence, vintagePresence;
};

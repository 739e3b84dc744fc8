#pragma once

#include "processor/DspMath.h"
#include "processor/StereoBiquad.h"

/** The fx colour stage after the clamp: a 350 Hz to 3 kHz band (Modern) or a narrower 500 Hz to
    2.2 kHz band with a light rational saturation (Vintage), each a second-order high-pass into a
    second-order low-pass. All four filters run for every sample the stage runs.

    Coefficients come from juce::dsp::IIR::Coefficients<float>, one set per filter shared by both
    channels, processed as juce::dsp::IIR::Filter does.
    Threads: prepare() while processing is stopped; the rest on the audio thread, without
    allocation or locks.
*/
class FxStage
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
            const auto modern = lowPass.process (ch, highPass.process (ch, x));
            const auto band = vintageLowPass.process (ch, vintageHighPass.process (ch, x));
            auto y = modern;
            if (! fixedModern)
            {
                const auto vintage = band + (kelvo::dsp::rationalSaturator (1.8f * band) / 1.8f - band) * 0.35f;
                y = modern + mode * (vintage - modern);
            }
            frame[ch] = x + amount * (y - x);
        }
    }

private:
    StereoBiquad highPass, lowPass, vintageHighPass, vintageLowPass;
};

#pragma once

#include "processor/DspMath.h"

#include <cmath>

/** The tube colour stage: soft saturation that fades in with level. Modern blends a tanh drive in
    between -18 and -6 dBFS (at most 0.8 of it), Vintage a harder rational drive between -21 and
    -9 dBFS; the saturated share gets +0.3 dB of make-up. Below the window the signal is untouched.
    The amount sits inside the level weights rather than blending the result once more.

    Stateless per sample. Threads: audio thread; construction anywhere.
*/
class TubeStage
{
public:
    static constexpr float modernDrive = 0.6f;
    static constexpr float vintageDrive = 0.6f * 1.45f * 1.55f;

    TubeStage();

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept {}

    /** One frame in place, only while amount is above the stage threshold. */
    void processFrame (float* frame, int numChannels, float amount, float mode, bool fixedModern) const noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto x = frame[ch];
            const auto level = std::abs (x);

            auto y = x;
            const auto g1 = kelvo::dsp::smoothWeightFast (level, modernLo, modernHi, modernInverseWidth) * amount * 0.8f;
            if (g1 > kelvo::dsp::amountThreshold)
                y = x + g1 * (std::tanh (modernDrive * x) / modernDrive * makeUp - x);

            if (! fixedModern)
            {
                auto y2 = x;
                const auto g2 = kelvo::dsp::smoothWeightFast (level, vintageLo, vintageHi, vintageInverseWidth) * amount;
                if (g2 > kelvo::dsp::amountThreshold)
                    y2 = x + g2 * (kelvo::dsp::rationalSaturator (vintageDrive * x) / vintageDrive * makeUp - x);
                y = y + mode * (y2 - y);
            }
            frame[ch] = y;
        }
    }

private:
    // Level windows: -18..-6 dBFS (Modern) and -21..-9 dBFS (Vintage); make-up 10^(0.3/20).
    float modernLo, modernHi, modernInverseWidth;
    float vintageLo, vintageHi, vintageInverseWidth;
    float makeUp;
};

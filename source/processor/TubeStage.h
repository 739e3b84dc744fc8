#pragma once

#include "processor/ChunkLoop.h"
#include "processor/Vec4.h"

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

        using namespace kelvo::dsp;
        const auto x = loadFrame (frame, numChannels);
        const auto level = abs (x);
        const auto t = splat (amount);
        const auto& k = constants;

        // Each drive is computed only when a channel sits in or above its level window.
        auto y = x;
        const auto g1 = smoothWeightFast (level, k.modernLo, k.modernHi, k.modernInverseWidth) * t * k.modernShare;
        const auto saturates1 = g1 > k.threshold;
        if (anyOfFirstTwo (saturates1))
            y = select (saturates1, x + g1 * (fastTanh (k.modernDrive * x) / k.modernDrive * k.makeUp - x), x);

        if (! fixedModern)
        {
            auto y2 = x;
            const auto g2 = smoothWeightFast (level, k.vintageLo, k.vintageHi, k.vintageInverseWidth) * t;
            const auto saturates2 = g2 > k.threshold;
            if (anyOfFirstTwo (saturates2))
                y2 = select (saturates2, x + g2 * (rationalSaturator (k.vintageDrive * x) / k.vintageDrive * k.makeUp - x), x);
            y = y + mode * (y2 - y);
        }
        storeFrame (y, frame, numChannels);
    }

    /** The whole chunk in place, frame by frame exactly as processFrame() with fixed Modern per
        sample when the chunk's mode lane does not move and the sample's mode is about 0. Equal
        results to the frame calls; running each stage over the chunk in turn lets the processor
        overlap consecutive frames, which per-frame calls through every stage cannot.
    */
    void processChunk (float* left, float* right, int numSamples, const float* amount, const float* mode, bool isModeMoving) const noexcept
    {
        if (! kelvo::dsp::anyAbove (amount, numSamples, kelvo::dsp::amountThreshold))
            return;
        kelvo::dsp::forEachFrame (left, right, numSamples, [&] (float* frame, int i) {
            processFrame (frame, right != nullptr ? 2 : 1, amount[i], mode[i], kelvo::dsp::isFixedModern (isModeMoving, mode[i]));
        });
    }

private:
    /** Level windows -18..-6 dBFS (Modern) and -21..-9 dBFS (Vintage), make-up 10^(0.3/20), and
        the drives, each repeated across the lanes.
    */
    struct Constants
    {
        kelvo::dsp::Vec4 modernLo, modernHi, modernInverseWidth;
        kelvo::dsp::Vec4 vintageLo, vintageHi, vintageInverseWidth;
        kelvo::dsp::Vec4 makeUp, modernDrive, vintageDrive, modernShare, threshold;
    };
    Constants constants;
};

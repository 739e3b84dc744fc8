#pragma once

#include "processor/dsp/ChunkLoop.h"
#include "processor/dsp/Vec4.h"

#include <cmath>

/** The tube colour stage: soft saturation that fades in with level. Modern blends a tanh drive in
    between -18 and -6 dBFS (at most 0.8 of it), Vintage a harder rational drive between -21 and
    -9 dBFS; the saturated share gets +0.3 dB of make-up. Below the window the signal is untouched.
    The amount sits inside the level weights rather than blending the result once more. At mode 1
    only Vintage's drive runs.

    Stateless per sample. Threads: audio thread; construction anywhere.
*/
class TubeStage
{
public:
    /** Reads only the amount and mode lanes of a ColourChunk. */
    static constexpr bool readsClipLevel = false;
    static constexpr bool runsAfterUse = false;

    static constexpr float modernDrive = 0.6f;
    static constexpr float vintageDrive = 0.6f * 1.45f * 1.55f;

    TubeStage();

    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept {}

    /** The chain's chunk start (see ColourChunk): nothing to prepare; whether the amount rises above
        the stage threshold in this chunk.
    */
    bool beginChunk (const ColourChunk& chunk) const noexcept { return ! chunk.isAmountOff(); }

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

        // Each drive is computed only when a channel sits in or above its level window, and Modern's
        // not at all at mode 1, where the blend would give Vintage's result up to rounding.
        const auto fixedVintage = mode >= 1.0f;
        auto y = x;
        if (! fixedVintage)
        {
            const auto g1 = smoothWeightFast (level, Vec4 (k.modernLo), Vec4 (k.modernHi), Vec4 (k.modernInverseWidth)) * t * Vec4 (k.modernShare);
            const auto saturates1 = g1 > Vec4 (k.threshold);
            if (anyOfFirstTwo (saturates1))
                y = select (saturates1, x + g1 * (fastTanh (Vec4 (k.modernDrive) * x) / Vec4 (k.modernDrive) * Vec4 (k.makeUp) - x), x);
        }

        if (! fixedModern)
        {
            auto y2 = x;
            const auto g2 = smoothWeightFast (level, Vec4 (k.vintageLo), Vec4 (k.vintageHi), Vec4 (k.vintageInverseWidth)) * t;
            const auto saturates2 = g2 > Vec4 (k.threshold);
            if (anyOfFirstTwo (saturates2))
                y2 = select (saturates2, x + g2 * (rationalSaturator (Vec4 (k.vintageDrive) * x) / Vec4 (k.vintageDrive) * Vec4 (k.makeUp) - x), x);
            y = fixedVintage ? y2 : y + mode * (y2 - y);
        }
        storeFrame (y, frame, numChannels);
    }

    /** The whole chunk in place with exactly the results of processFrame() frame by frame (fixed
        Modern per sample when the chunk's mode lane does not move and the sample's mode is about 0).
        Tube keeps no state, so each channel runs four consecutive samples at a time.
    */
    void processChunk (const ColourChunk& chunk) const noexcept
    {
        if (! chunk.isAmountSteadyOn() && ! kelvo::dsp::anyAbove (chunk.amount, chunk.numSamples, kelvo::dsp::amountThreshold))
            return;
        // Every frame running fixed Vintage lets the groups leave out those checks.
        const auto steadyVintage = chunk.isSteadyVintage();
        for (auto* data : { chunk.left, chunk.right })
        {
            if (data == nullptr)
                continue;
            if (steadyVintage)
                processChannel<true> (data, chunk.numSamples, chunk.amount, chunk.mode, chunk.isModeMoving);
            else
                processChannel<false> (data, chunk.numSamples, chunk.amount, chunk.mode, chunk.isModeMoving);
        }
    }

private:
    template <bool steadyVintage>
    KELVO_AVX_CLONES void processChannel (float* data, int numSamples, const float* amount, const float* mode, bool isModeMoving) const noexcept
    {
        using namespace kelvo::dsp;
        auto i = forEachGroup (numSamples, [&] (auto group, int at) __attribute__ ((always_inline)) {
            using V = decltype (group);
            if constexpr (steadyVintage)
                storeVec (vintageGroup (loadVec<V> (data + at), loadVec<V> (amount + at)), data + at);
            else
                storeVec (processGroup (loadVec<V> (data + at), loadVec<V> (amount + at), loadVec<V> (mode + at), isModeMoving), data + at);
        });

        for (; i < numSamples; ++i)
        {
            float frame[2] = { data[i], 0.0f };
            processFrame (frame, 1, amount[i], mode[i], isFixedModern (isModeMoving, mode[i]));
            data[i] = frame[0];
        }
    }

    /** processFrame()'s maths for four or eight samples of one channel, each with its own amount
        and mode.
    */
    template <typename V>
    [[gnu::always_inline]] V processGroup (V x, V t, V mode, bool isModeMoving) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& k = constants;
        const auto runs = t > widen<V> (k.threshold);
        if (! anyOf (runs))
            return x;

        const auto level = abs (x);
        auto y = x;
        const auto fixedVintage = mode >= constantsFor<V>().one;
        if (! allOf (fixedVintage))
        {
            const auto g1 = smoothWeightFast (level, widen<V> (k.modernLo), widen<V> (k.modernHi), widen<V> (k.modernInverseWidth)) * t * widen<V> (k.modernShare);
            const auto saturates1 = g1 > widen<V> (k.threshold);
            if (anyOf (saturates1))
                y = select (saturates1, x + g1 * (fastTanh (widen<V> (k.modernDrive) * x) / widen<V> (k.modernDrive) * widen<V> (k.makeUp) - x), x);
        }

        const auto fixedModern = isModeMoving ? MaskOf<V> {} : (mode <= widen<V> (k.fixedModernLimit));
        if (! allOf (fixedModern))
        {
            const auto y2 = vintageGroup (x, t);
            y = select (fixedModern, y, select (fixedVintage, y2, y + mode * (y2 - y)));
        }
        return select (runs, y, x);
    }

    /** Vintage's saturation of four or eight samples of one channel with their amounts: what
        processGroup() gives where every sample runs fixed Vintage, with the same operations.
    */
    template <typename V>
    [[gnu::always_inline]] V vintageGroup (V x, V t) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& k = constants;
        const auto g2 = smoothWeightFast (abs (x), widen<V> (k.vintageLo), widen<V> (k.vintageHi), widen<V> (k.vintageInverseWidth)) * t;
        const auto saturates2 = g2 > widen<V> (k.threshold);
        if (! anyOf (saturates2))
            return x;
        return select (saturates2, x + g2 * (rationalSaturator (widen<V> (k.vintageDrive) * x) / widen<V> (k.vintageDrive) * widen<V> (k.makeUp) - x), x);
    }

    /** Level windows -18..-6 dBFS (Modern) and -21..-9 dBFS (Vintage), make-up 10^(0.3/20), and
        the drives, each repeated across the lanes.
    */
    struct Constants
    {
        kelvo::dsp::Lanes modernLo, modernHi, modernInverseWidth;
        kelvo::dsp::Lanes vintageLo, vintageHi, vintageInverseWidth;
        kelvo::dsp::Lanes makeUp, modernDrive, vintageDrive, modernShare, threshold, fixedModernLimit;
    };
    Constants constants;
};

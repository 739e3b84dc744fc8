#pragma once

#include "processor/dsp/ChunkLoop.h"
#include "processor/dsp/Vec4.h"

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
    /** Grit works toward the clamp's clip level: the chain sets ColourChunk::clipLevel for it. */
    static constexpr bool readsClipLevel = true;
    static constexpr bool runsAfterUse = false;

    GritStage();

    void prepare (double sampleRate, int maxBlockSize);

    /** Envelope 0 and gain 1: on reset, on switch-on, while bypassed and after silent chunks. */
    void reset() noexcept;

    /** Once per chunk: attack and release coefficients from the mean of the chunk's first and
        last mode values (2 to 4 ms attack, 120 to 240 ms release).
    */
    void beginChunk (float firstMode, float lastMode) noexcept;

    /** The chain's chunk start (see ColourChunk): nothing while the amount stays at or below the
        stage threshold (returns false); otherwise the call above with the mode's summary.
    */
    bool beginChunk (const ColourChunk& chunk) noexcept
    {
        if (chunk.isAmountOff())
            return false;
        beginChunk (chunk.firstMode, chunk.lastMode);
        return true;
    }

    /** One frame in place with the sample's grit amount, mode value and clip level J; only while
        amount is above the stage threshold (envelope and gain hold otherwise).
    */
    void processFrame (float* frame, int numChannels, float amount, float mode, float clipLevel) noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        updateConstants (mode, clipLevel);
        const auto input = kelvo::dsp::loadFrame (frame, numChannels);
        const auto y = saturate (input);
        const auto depth = depthFor (detectorLevel (y, numChannels), amount);
        kelvo::dsp::storeFrame (finish (input, y, kelvo::dsp::splat (depth), kelvo::dsp::splat (amount)), frame, numChannels);
    }

    /** The whole chunk in place with the clip-level lane J (chunk.clipLevel), with exactly the
        results of processFrame() frame by frame. See processStretches().
    */
    void processChunk (const ColourChunk& chunk) noexcept
    {
        const auto isSteadyOn = chunk.isAmountSteadyOn();
        if (! isSteadyOn && ! kelvo::dsp::anyAbove (chunk.amount, chunk.numSamples, kelvo::dsp::amountThreshold))
            return;
        processStretches (chunk.left, chunk.right, chunk.numSamples, chunk.amount, chunk.mode, chunk.clipLevel, { isSteadyOn, chunk.isModeSteady && chunk.isClipLevelSteady });
    }

    /** The smallest meter gain since the last resetMeter() (1 when the stage did not run). */
    float getMeterGain() const noexcept { return meterGain; }
    void resetMeter() noexcept { meterGain = 1.0f; }

    float getEnvelope() const noexcept { return envelope; }
    float getGainState() const noexcept { return static_cast<float> (gainState); }

private:
    static constexpr int passLength = 64;
    static constexpr int shortStretch = 32;

    void updateConstants (float mode, float clipLevel) noexcept
    {
        // Everything derived from the mode value or J is recomputed only when they move.
        if (mode != modeConstants.mode || clipLevel != clipConstants.clipLevel)
        {
            modeConstants.set (mode);
            clipConstants.set (clipLevel, nearCeilingLo, nearCeilingHi);
            levelRegions.set (modeConstants, clipConstants);
        }
    }

    /** Low-level lift (with m above 0.001, fading out from 0.55 J to 0.98 J), then the biased
        saturator, re-centred so silence stays silent.
    */
    template <typename V>
    [[gnu::always_inline]] V saturate (V x) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& mc = modeConstants;
        if (mc.liftsLowLevels)
        {
            const auto& one = constantsFor<V>().one;
            const auto u = abs (x * widen<V> (clipConstants.inverseClip));
            const auto s = smoothWeightFast (u, widen<V> (liftLo), widen<V> (liftHi), widen<V> (liftInverseWidth));
            x = x * (one + (one - u * u) * widen<V> (mc.lift) * (one - s));
        }
        return x + widen<V> (mc.wet) * ((rationalSaturator (widen<V> (mc.drive) * (widen<V> (mc.bias) + x)) - widen<V> (mc.centre)) * widen<V> (mc.inverseDrive) - x);
    }

    /** The detector: mostly the louder channel, a little of the mid signal; mono its own level. */
    static float detectorLevel (kelvo::dsp::Vec4 y, int numChannels) noexcept
    {
        return numChannels > 1
                   ? 0.15f * std::abs ((y[0] + y[1]) * 0.5f) + 0.85f * std::max (std::abs (y[0]), std::abs (y[1]))
                   : std::abs (y[0]);
    }

    /** detectorLevel() for four or eight frames, from as many samples of each channel. */
    template <typename V>
    [[gnu::always_inline]] static V detectorLevels (V left, V right, int numChannels) noexcept
    {
        using namespace kelvo::dsp;
        if (numChannels == 1)
            return abs (left);
        return splatAs<V> (0.15f) * abs ((left + right) * constantsFor<V>().half) + splatAs<V> (0.85f) * max (abs (left), abs (right));
    }

    /** Runs the compressor and returns the depth applied, keeping the meter's minimum. */
    float depthFor (float level, float amount) noexcept
    {
        return depthForGain (compress (level), amount);
    }

    float depthForGain (float gain, float amount) noexcept
    {
        const auto depth = std::clamp (1.0f + modeConstants.depthShare * (gain - 1.0f), 0.000001f, 1.0f);
        meterGain = std::min (meterGain, std::clamp (1.0f + amount * (depth - 1.0f), 0.000001f, 1.0f));
        return depth;
    }

    /** Depth, then the near-ceiling saturation (faded in from 5 dB below J to 1 dB above it, skipped
        below that window where its weight is 0), then the amount blend with the stage's input.
    */
    template <typename V>
    [[gnu::always_inline]] V finish (V input, V y, V depth, V amount) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& mc = modeConstants;
        const auto& cc = clipConstants;
        auto v = y * depth;
        const auto r = (abs (v) - widen<V> (cc.nearCeilingLo)) * widen<V> (cc.inverseNearCeilingWidth);
        const auto nearCeiling = r > constantsFor<V>().zero;
        if (anyOf (nearCeiling))
            v = select (nearCeiling, v + (rationalSaturator (widen<V> (mc.ceilingDrive) * v) * widen<V> (mc.inverseCeilingDrive) - v) * (widen<V> (mc.ceilingShare) * smoothStep (r)), v);
        return input + amount * (v - input);
    }

    /** out[i..] = fn (eight or four samples of data from i, i) over up to passLength samples; the
        last one to three go through a zero-padded group of four. Arrays the lambda reads at i must
        be passLength long, so four values on are always inside them.
    */
    template <typename Fn>
    [[gnu::always_inline]] static void overChannel (const float* data, float* out, int numSamples, Fn&& fn) noexcept
    {
        using namespace kelvo::dsp;
        const auto i = forEachGroup (numSamples, [&] (auto group, int at) __attribute__ ((always_inline)) {
            using V = decltype (group);
            storeVec (fn (loadVec<V> (data + at), at), out + at);
        });
        if (i < numSamples)
        {
            float x[4] {};
            std::copy (data + i, data + numSamples, x);
            const auto result = fn (load4 (x), i);
            for (int j = 0; i + j < numSamples; ++j)
                out[i + j] = result[j];
        }
    }

    /** A stretch of up to passLength frames in which the mode value and J hold still, between the
        passes that run over it. Arrays are padded with zeros (gains with ones) to whole groups of
        four.
    */
    struct Stretch
    {
        float* left = nullptr;
        float* right = nullptr;
        int numSamples = 0, paddedLength = 0;
        float mode = 0.0f, clipLevel = 0.0f;
        bool runsEveryFrame = false; // every amount above the stage threshold
        float amounts[passLength], saturatedLeft[passLength], saturatedRight[passLength];
        float levels[passLength], envelopes[passLength], targets[passLength], gains[passLength];
    };

    /** The chunk in stretches of up to passLength frames: frame by frame where the mode value or J
        moves; elsewhere in passes, so the long per-frame path does not serialise consecutive
        frames: saturate each channel four samples at a time, run the compressor's two smoothers
        frame by frame with its level and gain maths four frames at a time between them, finish
        each channel four samples at a time. The two smoothers are the only frame-to-frame chains:
        while the mode value and J stay the same from one stretch to the next, the gain smoother of
        a stretch runs in the same loop as the envelope of the next, so the two chains overlap.
    */
    /** What the chain knows of a chunk's lanes without reading them. */
    struct KnownLanes
    {
        bool amountSteadyOn = false; // every amount above the stage threshold
        bool modeAndClipLevelSteady = false; // the mode value and J hold still
    };

    KELVO_AVX_CLONES void processStretches (float* left, float* right, int numSamples, const float* amount, const float* mode, const float* clipLevel, KnownLanes known) noexcept
    {
        Stretch stretches[2];
        Stretch* pending = nullptr; // enveloped, its gains still to run
        for (int start = 0; start < numSamples; start += passLength)
        {
            const auto n = std::min (passLength, numSamples - start);
            auto* l = left + start;
            auto* r = right != nullptr ? right + start : nullptr;
            const auto* m = mode + start;
            const auto* j = clipLevel + start;

            // Without early exit, so the compiler compares four values at a time.
            int moves = 0;
            if (! known.modeAndClipLevelSteady)
                for (int i = 1; i < n; ++i)
                    moves |= (m[i] != m[0] ? 1 : 0) | (j[i] != j[0] ? 1 : 0);

            // A stretch of other constants waits for the one before to finish, which needs its own.
            if (pending != nullptr && (moves != 0 || m[0] != pending->mode || j[0] != pending->clipLevel))
            {
                runGainsThenFinish (*pending);
                pending = nullptr;
            }

            if (moves != 0)
            {
                const auto numChannels = r != nullptr ? 2 : 1;
                const auto* a = amount + start;
                kelvo::dsp::forEachFrame (l, r, n, [&] (float* frame, int i) {
                    processFrame (frame, numChannels, a[i], m[i], j[i]);
                });
                continue;
            }

            auto& next = pending == &stretches[0] ? stretches[1] : stretches[0];
            beginStretch (next, l, r, n, amount + start, m[0], j[0], known.amountSteadyOn);
            if (pending != nullptr)
            {
                runEnvelopesBesideGains (next, *pending);
            }
            else if (start + n == numSamples && n >= shortStretch)
            {
                // Nothing before it to pair with and nothing after it: alone in its chunk.
                runEnvelopeWithGains (next);
                continue;
            }
            else
            {
                runEnvelopesThenTargets (next);
            }
            pending = &next;
        }
        if (pending != nullptr)
            runGainsThenFinish (*pending);
    }

    /** Sets the constants, then saturates each channel and takes the detector levels. */
    [[gnu::always_inline]] void beginStretch (Stretch& s, float* left, float* right, int numSamples, const float* amount, float mode, float clipLevel, bool amountSteadyOn) noexcept
    {
        s.left = left;
        s.right = right;
        s.numSamples = numSamples;
        s.paddedLength = std::min ((numSamples + 3) & ~3, passLength);
        s.mode = mode;
        s.clipLevel = clipLevel;
        updateConstants (mode, clipLevel);

        // The amounts padded with zeros, so four at a time never read past the lane.
        s.runsEveryFrame = amountSteadyOn || kelvo::dsp::allAbove (amount, numSamples, kelvo::dsp::amountThreshold);
        std::copy (amount, amount + numSamples, s.amounts);
        std::fill (s.amounts + numSamples, s.amounts + passLength, 0.0f);

        overChannel (left, s.saturatedLeft, numSamples, [this] (auto x, int) __attribute__ ((always_inline)) { return saturate (x); });
        if (right != nullptr)
            overChannel (right, s.saturatedRight, numSamples, [this] (auto x, int) __attribute__ ((always_inline)) { return saturate (x); });
        // The last group of four reads up to three values past the stretch: give them values.
        for (int i = numSamples; i < s.paddedLength; ++i)
            s.saturatedLeft[i] = s.saturatedRight[i] = 0.0f;

        const auto numChannels = right != nullptr ? 2 : 1;
        kelvo::dsp::forEachGroup (s.paddedLength, [&] (auto group, int i) __attribute__ ((always_inline)) {
            using V = decltype (group);
            kelvo::dsp::storeVec (detectorLevels (kelvo::dsp::loadVec<V> (s.saturatedLeft + i), kelvo::dsp::loadVec<V> (s.saturatedRight + i), numChannels), s.levels + i);
        });
    }

    /** Frame i of a stretch through the envelope (held where the stage holds); returns the state. */
    template <bool runsEveryFrame>
    static float envelopeFrame (Stretch& s, int i, float current, float attackCoefficient, float releaseCoefficient) noexcept
    {
        if (runsEveryFrame || s.amounts[i] > kelvo::dsp::amountThreshold)
            current = envelopeStep (current, s.levels[i], attackCoefficient, releaseCoefficient);
        s.envelopes[i] = current;
        return current;
    }

    /** Frame i of a stretch through the gain smoother (gain 1 where the stage holds); returns the
        state.
    */
    template <bool runsEveryFrame>
    static double gainFrame (Stretch& s, int i, double current, float attackCoefficient, float releaseCoefficient) noexcept
    {
        auto gain = 1.0f;
        if (runsEveryFrame || s.amounts[i] > kelvo::dsp::amountThreshold)
        {
            current = gainStep (current, s.targets[i], attackCoefficient, releaseCoefficient);
            gain = static_cast<float> (current);
        }
        s.gains[i] = gain;
        return current;
    }

    /** Calls fn (std::true_type {}) when every frame of the stretches runs (the usual case, with
        the amount steadily on), so the loops in fn can leave out the per-frame amount checks;
        fn (std::false_type {}) otherwise.
    */
    template <typename Fn>
    [[gnu::always_inline]] static void withEveryFrameKnown (bool runsEveryFrame, Fn&& fn) noexcept
    {
        if (runsEveryFrame)
            fn (std::true_type {});
        else
            fn (std::false_type {});
    }

    /** The smoothers' loops below leave the processor idle most of the time: every group of
        eight frames through them is followed by the vector work of the group before it (the gain
        targets of frames that have their envelopes, the finish of frames that have their gains),
        which the processor overlaps with the chains. Each returns where that work is left for the
        whole-stretch passes: the start of the last group. The smoothers' states and coefficients
        live in locals in these loops, so they stay in registers.
    */
    template <typename Step>
    [[gnu::always_inline]] static int inGroupsOfEight (int numSamples, Step&& step) noexcept
    {
        // A short stretch, as at the small blocks of live playing, has too few groups to gain
        // from that: its frames go through the chains in one loop, the vector work after them.
        if (numSamples < shortStretch)
        {
            step (0, numSamples, -1);
            return 0;
        }
        int start = 0;
        for (; start < numSamples; start += 8)
            step (start, std::min (start + 8, numSamples), start - 8);
        return std::max (start - 8, 0);
    }

    /** The envelope over a stretch, and its gain targets. */
    [[gnu::always_inline]] void runEnvelopesThenTargets (Stretch& s) noexcept
    {
        withEveryFrameKnown (s.runsEveryFrame, [&] (auto everyFrame) __attribute__ ((always_inline)) {
            const auto a = attack, r = release;
            auto envelopeNow = envelope;
            const auto rest = inGroupsOfEight (s.numSamples, [&] (int from, int to, int before) __attribute__ ((always_inline)) {
                for (int i = from; i < to; ++i)
                    envelopeNow = envelopeFrame<decltype (everyFrame)::value> (s, i, envelopeNow, a, r);
                if (before >= 0)
                    targetsOfEight (s, before);
            });
            envelope = envelopeNow;
            computeTargets (s, rest);
        });
    }

    /** The gain state over a stretch whose targets stand, and its finish. */
    [[gnu::always_inline]] void runGainsThenFinish (Stretch& s) noexcept
    {
        withEveryFrameKnown (s.runsEveryFrame, [&] (auto everyFrame) __attribute__ ((always_inline)) {
            const auto a = attack, r = release;
            auto gainNow = gainState;
            auto meter = kelvo::dsp::splat (meterGain);
            const auto rest = inGroupsOfEight (s.numSamples, [&] (int from, int to, int before) __attribute__ ((always_inline)) {
                for (int i = from; i < to; ++i)
                    gainNow = gainFrame<decltype (everyFrame)::value> (s, i, gainNow, a, r);
                if (before >= 0)
                    finishOfEight<decltype (everyFrame)::value> (s, before, meter);
            });
            gainState = gainNow;
            meterGain = lowestOf (meter);
            finishStretch (s, rest);
        });
    }

    /** The envelope of one stretch and the gains of the one before it, in one loop: two chains
        that do not wait for each other, with the targets of one and the finish of the other. next
        is never longer than earlier, which is whole.
    */
    [[gnu::always_inline]] void runEnvelopesBesideGains (Stretch& next, Stretch& earlier) noexcept
    {
        withEveryFrameKnown (next.runsEveryFrame && earlier.runsEveryFrame, [&] (auto everyFrame) __attribute__ ((always_inline)) {
            const auto a = attack, r = release;
            auto envelopeNow = envelope;
            auto gainNow = gainState;
            auto meter = kelvo::dsp::splat (meterGain);
            const auto rest = inGroupsOfEight (next.numSamples, [&] (int from, int to, int before) __attribute__ ((always_inline)) {
                for (int i = from; i < to; ++i)
                {
                    envelopeNow = envelopeFrame<decltype (everyFrame)::value> (next, i, envelopeNow, a, r);
                    gainNow = gainFrame<decltype (everyFrame)::value> (earlier, i, gainNow, a, r);
                }
                if (before >= 0)
                {
                    targetsOfEight (next, before);
                    finishOfEight<decltype (everyFrame)::value> (earlier, before, meter);
                }
            });
            envelope = envelopeNow;
            meterGain = lowestOf (meter);
            withEveryFrameKnown (earlier.runsEveryFrame, [&] (auto earlierEveryFrame) __attribute__ ((always_inline)) {
                for (int i = next.numSamples; i < earlier.numSamples; ++i)
                    gainNow = gainFrame<decltype (earlierEveryFrame)::value> (earlier, i, gainNow, a, r);
            });
            gainState = gainNow;
            computeTargets (next, rest);
            finishStretch (earlier, rest);
        });
    }

    /** A stretch with no other to pair with (a chunk of one stretch, as at 64-frame blocks): its
        envelope and its gains in one loop, the gains two groups of eight behind the envelope, so
        the two chains overlap as in runEnvelopesBesideGains(); between them, the targets of the
        group in the middle and the finish of the group the gains have left. The frames past the
        last whole group of eight, and the finish of that group, follow the loop.
    */
    [[gnu::always_inline]] void runEnvelopeWithGains (Stretch& s) noexcept
    {
        withEveryFrameKnown (s.runsEveryFrame, [&] (auto everyFrame) __attribute__ ((always_inline)) {
            constexpr auto runsEveryFrame = decltype (everyFrame)::value;
            const auto a = attack, r = release;
            auto envelopeNow = envelope;
            auto gainNow = gainState;
            auto meter = kelvo::dsp::splat (meterGain);
            const auto whole = s.numSamples & ~7;
            for (int group = 0; group < whole + 16; group += 8)
            {
                if (group < whole)
                    for (int i = group; i < group + 8; ++i)
                        envelopeNow = envelopeFrame<runsEveryFrame> (s, i, envelopeNow, a, r);
                if (group >= 8 && group <= whole)
                    targetsOfEight (s, group - 8);
                if (group >= 16)
                    for (int i = group - 16; i < group - 8; ++i)
                        gainNow = gainFrame<runsEveryFrame> (s, i, gainNow, a, r);
                if (group >= 24)
                    finishOfEight<runsEveryFrame> (s, group - 24, meter);
            }
            for (int i = whole; i < s.numSamples; ++i)
                envelopeNow = envelopeFrame<runsEveryFrame> (s, i, envelopeNow, a, r);
            envelope = envelopeNow;
            computeTargets (s, whole);
            for (int i = whole; i < s.numSamples; ++i)
                gainNow = gainFrame<runsEveryFrame> (s, i, gainNow, a, r);
            gainState = gainNow;
            meterGain = lowestOf (meter);
            finishStretch (s, whole - 8);
        });
    }

    /** The gain targets of eight frames from i, all inside the stretch. */
    [[gnu::always_inline]] void targetsOfEight (Stretch& s, int i) const noexcept
    {
        using namespace kelvo::dsp;
        storeVec (gainTargets (loadVec<Vec8> (s.envelopes + i)), s.targets + i);
    }

    /** The smallest of the meter's lanes, none of them NaN. */
    static float lowestOf (kelvo::dsp::Vec4 meter) noexcept
    {
        return std::min (std::min (meter[0], meter[1]), std::min (meter[2], meter[3]));
    }

    /** Depth and meter of four or eight frames from i (amounts and gains padded past the stretch),
        keeping the meter's minimum; the depth is 1 where the stage holds. allRun: every one of
        those frames runs (none padded), so no lane needs the choice.
    */
    template <typename V, bool allRun = false>
    [[gnu::always_inline]] V depthsOf (const Stretch& s, int i, kelvo::dsp::Vec4& meter) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& k = constantsFor<V>();
        const auto smallest = splatAs<V> (0.000001f);
        const auto a = loadVec<V> (s.amounts + i);
        const auto runs = a > splatAs<V> (amountThreshold);
        const auto depth = min (max (k.one + splatAs<V> (modeConstants.depthShare) * (loadVec<V> (s.gains + i) - k.one), smallest), k.one);
        const auto running = min (max (k.one + a * (depth - k.one), smallest), k.one);
        const auto meters = allRun ? running : select (runs, running, k.one);
        // Every value is at most 1 and NaN never wins a minimum, so the order does not matter:
        // the minimum is kept lane by lane and folded once the stretch is done.
        if constexpr (std::is_same_v<V, Vec8>)
            meter = min (meter, min (Vec4 (__builtin_shufflevector (meters, meters, 0, 1, 2, 3)), Vec4 (__builtin_shufflevector (meters, meters, 4, 5, 6, 7))));
        else
            meter = min (meter, meters);
        return allRun ? depth : select (runs, depth, k.one);
    }

    /** One channel's finish of four or eight samples x from i, with their depths (allRun as for
        depthsOf()).
    */
    template <typename V, bool allRun = false>
    [[gnu::always_inline]] V finishOf (const Stretch& s, V x, const float* saturated, int i, V depths) const noexcept
    {
        using namespace kelvo::dsp;
        const auto a = loadVec<V> (s.amounts + i);
        const auto out = finish (x, loadVec<V> (saturated + i), depths, a);
        return allRun ? out : select (a > splatAs<V> (amountThreshold), out, x);
    }

    /** Depth, meter and both channels' finish of eight frames from i, all inside the stretch;
        allRun: every frame of the stretch runs.
    */
    template <bool allRun>
    [[gnu::always_inline]] void finishOfEight (Stretch& s, int i, kelvo::dsp::Vec4& meter) const noexcept
    {
        using namespace kelvo::dsp;
        const auto depths = depthsOf<Vec8, allRun> (s, i, meter);
        storeVec (finishOf<Vec8, allRun> (s, loadVec<Vec8> (s.left + i), s.saturatedLeft, i, depths), s.left + i);
        if (s.right != nullptr)
            storeVec (finishOf<Vec8, allRun> (s, loadVec<Vec8> (s.right + i), s.saturatedRight, i, depths), s.right + i);
    }

    /** The gain targets (logarithm and exponential) four frames at a time from from, a multiple
        of eight, to the end of the stretch.
    */
    [[gnu::always_inline]] void computeTargets (Stretch& s, int from) noexcept
    {
        for (int i = s.numSamples; i < s.paddedLength; ++i)
            s.envelopes[i] = 0.0f;
        kelvo::dsp::forEachGroup (s.paddedLength - from, [&] (auto group, int at) __attribute__ ((always_inline)) {
            using V = decltype (group);
            const auto i = from + at;
            kelvo::dsp::storeVec (gainTargets (kelvo::dsp::loadVec<V> (s.envelopes + i)), s.targets + i);
        });
    }

    /** Depth and meter four frames at a time, then the finish of each channel, from from, a
        multiple of eight, to the end of the stretch.
    */
    KELVO_AVX_CLONES void finishStretch (Stretch& s, int from) noexcept
    {
        using namespace kelvo::dsp;
        for (int i = s.numSamples; i < s.paddedLength; ++i)
            s.gains[i] = 1.0f;

        float depths[passLength];
        auto meter = splat (meterGain);
        forEachGroup (s.paddedLength - from, [&] (auto group, int at) __attribute__ ((always_inline)) {
            using V = decltype (group);
            storeVec (depthsOf<V> (s, from + at, meter), depths + from + at);
        });
        meterGain = lowestOf (meter);

        const auto finishChannel = [&] (float* data, const float* saturated) __attribute__ ((always_inline)) {
            overChannel (data + from, data + from, s.numSamples - from, [&] (auto x, int at) __attribute__ ((always_inline)) {
                using V = decltype (x);
                const auto i = from + at;
                return finishOf (s, x, saturated, i, loadVec<V> (depths + i));
            });
        };
        finishChannel (s.left, s.saturatedLeft);
        if (s.right != nullptr)
            finishChannel (s.right, s.saturatedRight);
    }

    /** Constants of the saturators and the compressor for one mode value m. */
    struct ModeConstants
    {
        float mode = -1.0f;
        bool liftsLowLevels = false;
        // Per-channel maths, repeated across the lanes.
        kelvo::dsp::Lanes lift {}, drive {}, bias {}, wet {}, centre {}, inverseDrive {};
        kelvo::dsp::Lanes ceilingDrive {}, inverseCeilingDrive {}, ceilingShare {};
        // The compressor's, in dB.
        float knee = 0.0f, halfKnee = 0.0f, inverseRatio = 0.0f, kneeCurve = 0.0f, thresholdBelowClipDb = 0.0f;
        float depthShare = 0.0f;

        void set (float m) noexcept;
    };

    /** Constants derived from the clip level J. */
    struct ClipConstants
    {
        float clipLevel = -1.0f;
        float clipLevelDb = 0.0f;
        kelvo::dsp::Lanes inverseClip {}, nearCeilingLo {}, inverseNearCeilingWidth {};

        void set (float j, float loFactor, float hiFactor) noexcept;
    };

    /** The grit compressor: envelope, quadratic soft knee of width 2m + 4 dB and ratio 2 + 0.35 m
        around a threshold 2 + m dB under J, and the smoothed gain state it returns.
    */
    float compress (float level) noexcept
    {
        followEnvelope (level);
        return std::clamp (followGain (gainTarget (envelope)), 0.000001f, 1.0f);
    }

    void followEnvelope (float level) noexcept { envelope = envelopeStep (envelope, level, attack, release); }

    /** The envelope one frame on: attack while the level is above it, else release. Written as both
        steps and a choice, which leaves the compiler free to keep the comparison off the
        frame-to-frame chain; the values are those of choosing the coefficient first.
    */
    static float envelopeStep (float current, float level, float attackCoefficient, float releaseCoefficient) noexcept
    {
        const auto l = std::max (level, 1.0e-12f);
        const auto attacked = (1.0f - attackCoefficient) * l + attackCoefficient * current;
        const auto released = (1.0f - releaseCoefficient) * l + releaseCoefficient * current;
        return current < l ? attacked : released;
    }

    /** The gain state one frame on toward target, the same way in double precision. */
    static double gainStep (double current, float target, float attackCoefficient, float releaseCoefficient) noexcept
    {
        const auto t = static_cast<double> (target);
        const auto a = static_cast<double> (attackCoefficient), r = static_cast<double> (releaseCoefficient);
        const auto attacked = (1.0 - a) * t + a * current;
        const auto released = (1.0 - r) * t + r * current;
        return t < current ? attacked : released;
    }

    /** The gain the compressor heads for at an envelope level. */
    float gainTarget (float level) const noexcept
    {
        const auto& mc = modeConstants;
        // Below the knee the gain is 1 and past the floor it is the floor, so the logarithm is
        // needed only in between; the edges are found on the linear scale.
        auto target = 1.0f;
        if (level >= levelRegions.floorStart)
        {
            target = levelRegions.floorGain;
        }
        else if (! (level <= levelRegions.kneeStart))
        {
            const auto over = kelvo::dsp::fastLevelToDb (level) - (clipConstants.clipLevelDb - mc.thresholdBelowClipDb);
            // Above the knee the output rises by 1/ratio; inside it a quadratic joins the two lines.
            const auto out = over >= mc.halfKnee ? over * mc.inverseRatio
                                                 : over - (over + mc.halfKnee) * (over + mc.halfKnee) * mc.kneeCurve;
            if (over > -mc.halfKnee)
                target = kelvo::dsp::fastDbToGain (std::clamp (out - over, -mc.knee, 0.0f));
        }
        return target;
    }

    /** gainTarget() for four envelope levels, with the same operations lane by lane. */
    template <typename V>
    [[gnu::always_inline]] V gainTargets (V level) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& k = constantsFor<V>();
        const auto& lr = levelRegions;
        const auto isFloor = level >= widen<V> (lr.floorStartLanes);
        auto target = select (isFloor, widen<V> (lr.floorGainLanes), k.one);
        const auto inKnee = ~isFloor & ~(level <= widen<V> (lr.kneeStartLanes));
        if (! anyOf (inKnee))
            return target;

        const auto floored = max (level, splatAs<V> (1.0e-12f));
        const auto over = max (splatAs<V> (6.0205999f) * fastLog2 (floored), splatAs<V> (-100.0f)) - widen<V> (lr.thresholdDb);
        const auto halfKnee = widen<V> (lr.halfKnee);
        const auto out = select (over >= halfKnee, over * widen<V> (lr.inverseRatio), over - (over + halfKnee) * (over + halfKnee) * widen<V> (lr.kneeCurve));
        const auto gain = fastExp2 (min (max (out - over, widen<V> (lr.minusKnee)), k.zero) * splatAs<V> (0.16609640f));
        return select (inKnee & (over > widen<V> (lr.minusHalfKnee)), gain, target);
    }

    /** One step of the gain smoother toward target; returns the gain. */
    float followGain (float target) noexcept
    {
        gainState = gainStep (gainState, target, attack, release);
        return static_cast<float> (gainState);
    }

    /** Envelope levels where the compressor's gain leaves 1 (the knee's start) and where it reaches
        its floor of -(4 + 2 m) dB, for the current mode value and J.
    */
    struct LevelRegions
    {
        float kneeStart = 0.0f, floorStart = 0.0f, floorGain = 1.0f;
        // The same and the compressor's curve, repeated across the lanes for gainTargets(): the
        // threshold (2 + m) dB under J, the half knee, its negation, 1/ratio, the knee's curve
        // and -K.
        kelvo::dsp::Lanes kneeStartLanes {}, floorStartLanes {}, floorGainLanes {};
        kelvo::dsp::Lanes thresholdDb {}, halfKnee {}, minusHalfKnee {}, inverseRatio {}, kneeCurve {}, minusKnee {};

        void set (const ModeConstants& mode, const ClipConstants& clip) noexcept;
    };

    ModeConstants modeConstants;
    ClipConstants clipConstants;
    LevelRegions levelRegions;
    double sampleRate = 48000.0;
    float attack = 0.0f, release = 0.0f;
    double coefficientsMode = 0.0; // the mean mode value attack and release were worked out for (NaN: none)
    float envelope = 0.0f;
    // Double for the same reason as the limiters' gain states: a slow release must reach unity.
    double gainState = 1.0;
    float meterGain = 1.0f;
    // The low-level lift fades out between 0.55 J and 0.98 J.
    kelvo::dsp::Lanes liftLo = kelvo::dsp::splat (0.55f), liftHi = kelvo::dsp::splat (0.98f), liftInverseWidth = kelvo::dsp::splat (1.0f / (0.98f - 0.55f));
    // 10^(-5/20) and 10^(1/20): the near-ceiling saturation window relative to J.
    float nearCeilingLo, nearCeilingHi;
};

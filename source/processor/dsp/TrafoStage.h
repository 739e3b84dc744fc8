#pragma once

#include "processor/dsp/ChunkLoop.h"
#include "processor/dsp/DspMath.h"
#include "processor/dsp/StereoBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

/** The trafo colour stage: a +1.5 dB low shelf at 75 Hz into a tanh drive (Modern) or a harder
    rational drive (Vintage), both gently modulated by two slow sine oscillators (0.25 Hz and
    0.15 Hz) whose rates wander by at most 0.4 % with a random drift. At mode 1 only the Vintage
    drive runs.

    The oscillators compute what juce::dsp::Oscillator<float> with a sin generator computes (phase
    before advancing, minus pi; frequency smoothed over 50 ms, starting life at 440 Hz). They and the
    shelf keep running for 23 ms after the stage was last in use, then freeze.
    Threads: constructor and prepare() while processing is stopped; the rest on the audio thread,
    without allocation or locks.
*/
class TrafoStage
{
public:
    /** Reads only the amount and mode lanes of a ColourChunk. */
    static constexpr bool readsClipLevel = false;
    /** Its oscillators and shelf keep running for 23 ms after use. */
    static constexpr bool runsAfterUse = true;

    static constexpr float lfo1NominalHz = 0.25f;
    static constexpr float lfo2NominalHz = 0.15f;

    TrafoStage();

    /** Prepares the oscillators (phase 0, 50 ms frequency ramp toward the nominal rates, without
        jumping there), reseeds the drift, clears the shelf. The hold counter keeps its value.
    */
    void prepare (double sampleRate, int maxBlockSize);

    /** The seed every later prepare() starts the drift from, so a render repeats exactly;
        nothing (the default) draws a random seed at each prepare(). While processing is stopped.
    */
    void setDriftSeed (std::optional<juce::int64> seed) noexcept { driftSeed = seed; }

    /** Clears the shelf, sets both phases to 0 and ends any frequency glide. */
    void reset() noexcept;

    /** Once per block before its chunks: advances the random drift by the block length and sets
        the oscillators' frequency targets from it.
    */
    void updateDrift (int blockLength) noexcept
    {
        driftCountdown -= blockLength;
        if (driftCountdown <= 0)
            drawDriftSlope();

        drift = (1.0f - driftCoefficient) * driftSlope + driftCoefficient * drift;
        lfo1.frequency.setTargetValue ((1.0f + drift) * lfo1NominalHz);
        lfo2.frequency.setTargetValue ((1.0f + drift) * lfo2NominalHz);
    }

    /** Once per chunk: the stage is active while the amount is above the threshold at the chunk's
        first or last sample or its smoother moves; after that it stays active until a hold of
        23 ms has been counted down chunk by chunk.
    */
    void beginChunk (float firstAmount, float lastAmount, bool isAmountMoving, int numSamples) noexcept;

    /** The chain's chunk start (see ColourChunk): the call above with the amount's summary; returns
        isActive().
    */
    bool beginChunk (const ColourChunk& chunk) noexcept
    {
        beginChunk (chunk.firstAmount, chunk.lastAmount, chunk.isAmountMoving, chunk.numSamples);
        return active;
    }

    bool isActive() const noexcept { return active; }

    /** Whether the hold has run out, so a chunk whose amount holds at or below the threshold leaves
        the stage inactive.
    */
    bool isHoldOver() const noexcept { return holdCounter == 0; }

    /** One frame in place. While active the oscillators and the shelf advance for every frame; the
        output changes only where amount is above the threshold.
    */
    void processFrame (float* frame, int numChannels, float amount, float mode, bool fixedModern) noexcept
    {
        if (! active)
            return;

        // Both oscillators' sines in one go: sin (phase - pi) of the phase before advancing. The idle
        // lanes get sin (0), which keeps their arithmetic clear of denormals.
        constexpr auto pi = juce::MathConstants<float>::pi;
        const auto phases = kelvo::dsp::Vec4 { lfo1.advance(), lfo2.advance(), pi, pi } - pi;
        const auto sines = kelvo::dsp::fastSin (phases);
        const auto o1 = sines[0];
        const auto o2 = sines[1];
        const auto isRunning = amount > kelvo::dsp::amountThreshold;

        const auto x = kelvo::dsp::loadFrame (frame, numChannels);
        const auto t = shelf.process (x);
        if (! isRunning)
            return;

        using kelvo::dsp::splat;
        // At mode 1 the blend would give Vintage's drive up to rounding: Modern's is skipped.
        const auto fixedVintage = mode >= 1.0f;
        auto y = t;
        if (! fixedVintage)
        {
            const auto k1 = splat (1.0f + 0.02f * o1);
            const auto k2 = splat (1.3f + 0.1f * o2);
            const auto u = t * k1;
            y = u + (kelvo::dsp::fastTanh (k2 * u) - u) * kelvo::dsp::Vec4 (modernShare);
        }

        if (! fixedModern)
        {
            const auto k3 = splat (1.0f + 0.04f * o1);
            const auto k4 = splat (std::max ((1.3f + 0.2f * o2) * 1.35f * 1.55f, 0.000001f));
            const auto v = t * k3;
            const auto vintage = v + (kelvo::dsp::rationalSaturator (v * k4) / k4 - v) * kelvo::dsp::Vec4 (vintageShare);
            y = fixedVintage ? vintage : y + mode * (vintage - y);
        }
        kelvo::dsp::storeFrame (x + amount * (y - x), frame, numChannels);
    }

    /** The whole chunk in place with exactly the results of processFrame() frame by frame (fixed
        Modern per sample when the chunk's mode lane does not move and the sample's mode is about 0).
        Oscillators and shelf advance frame by frame; the drives then run four samples of a channel
        at a time.
    */
    void processChunk (const ColourChunk& chunk) noexcept
    {
        NoFront none;
        processChunkAfter (none, chunk);
    }

    /** processChunk() with the stage before this one in its frame loop: front (i, l, r) takes
        frame i's input (r 0 in mono), writes nothing and returns the frame that stage leaves,
        in lanes 0-1, which this one writes back and takes as its input. Frames go to front in
        turn, 0, 1, ..., all of them, then front.end(). With a front, only for a chunk whose
        beginChunk() found the stage active (an inactive stage has no frame loop to lend).
    */
    template <typename Front>
    void processChunkAfter (Front& front, const ColourChunk& chunk) noexcept
    {
        if (! active)
            return;
        auto* left = chunk.left;
        auto* right = chunk.right;
        const auto numSamples = chunk.numSamples;
        for (int start = 0; start < numSamples; start += passLength)
            processStretch (left + start, right != nullptr ? right + start : nullptr, std::min (passLength, numSamples - start), chunk.amount + start, chunk.mode + start, chunk.isModeMoving, chunk.isSteadyVintage(), front, start);
        if constexpr (kelvo::dsp::HasEnd<Front>::value)
            front.end();
    }

    /** The oscillators' current (smoothed) rates, for checks. */
    float getLfoFrequencyHz (int index) const noexcept { return (index == 0 ? lfo1 : lfo2).frequency.getCurrentValue(); }
    float getLfoPhase (int index) const noexcept { return (index == 0 ? lfo1 : lfo2).phase; }
    float getDrift() const noexcept { return drift; }

private:
    static constexpr int passLength = 64;

    /** No stage in front: the frame as it stands. */
    struct NoFront
    {
    };

    template <typename Front>
    KELVO_AVX_CLONES void processStretch (float* left, float* right, int numSamples, const float* amount, const float* mode, bool isModeMoving, bool steadyVintage, Front& front, int frontStart) noexcept
    {
        using namespace kelvo::dsp;
        constexpr auto pi = juce::MathConstants<float>::pi;
        float o1[passLength], o2[passLength], shelvedLeft[passLength], shelvedRight[passLength];

        // The oscillators' phases and the shelf frame by frame, in one loop: three chains from one
        // frame to the next that do not wait for each other. Local copies keep the phases, the
        // smoothers and the shelf's state in registers rather than in memory the samples might alias.
        auto first = lfo1, second = lfo2;
        auto filter = shelf;
        auto inFront = front;
        const auto run = [&] (auto nextIncrements) __attribute__ ((always_inline)) {
            if (right != nullptr)
                runOscillatorsAndShelf<true> (first, second, filter, inFront, frontStart, left, right, numSamples, o1, o2, shelvedLeft, shelvedRight, nextIncrements);
            else
                runOscillatorsAndShelf<false> (first, second, filter, inFront, frontStart, left, right, numSamples, o1, o2, shelvedLeft, shelvedRight, nextIncrements);
        };
        auto& f1 = first.frequency;
        auto& f2 = second.frequency;
        if (! f1.isSmoothing() && ! f2.isSmoothing())
        {
            // Both rates hold: the same increments every frame.
            const auto increments = Vec4 { first.incrementAt (f1.getTargetValue()), second.incrementAt (f2.getTargetValue()) };
            run ([increments]() __attribute__ ((always_inline)) { return increments; });
        }
        else if (f1.rampsThrough (numSamples) && f2.rampsThrough (numSamples))
        {
            // Both rates glide past the stretch's end: each frame one step further, without the
            // smoothers' per-frame checks.
            auto rate1 = f1.getCurrentValue(), rate2 = f2.getCurrentValue();
            const auto step1 = f1.getStep(), step2 = f2.getStep();
            run ([&]() __attribute__ ((always_inline)) {
                rate1 += step1;
                rate2 += step2;
                return Vec4 { first.incrementAt (rate1), second.incrementAt (rate2) };
            });
            f1.skipRamping (numSamples, rate1);
            f2.skipRamping (numSamples, rate2);
        }
        else
        {
            run ([&]() __attribute__ ((always_inline)) { return Vec4 { first.incrementAt (f1.getNextValue()), second.incrementAt (f2.getNextValue()) }; });
        }
        lfo1 = first;
        lfo2 = second;
        shelf = filter;
        front = inFront;

        // Then each oscillator's sines four frames at a time, the padding getting sin (0).
        const auto paddedLength = std::min ((numSamples + 3) & ~3, passLength);
        for (int i = numSamples; i < paddedLength; ++i)
            o1[i] = o2[i] = pi;
        forEachGroup (paddedLength, [&] (auto group, int i) __attribute__ ((always_inline)) {
            using V = decltype (group);
            storeVec (fastSin (loadVec<V> (o1 + i) - splatAs<V> (pi)), o1 + i);
            storeVec (fastSin (loadVec<V> (o2 + i) - splatAs<V> (pi)), o2 + i);
        });

        const auto drive = [&] (float* data, const float* shelved) __attribute__ ((always_inline)) {
            if (steadyVintage)
                driveChannel<true> (data, shelved, o1, o2, numSamples, amount, mode, isModeMoving);
            else
                driveChannel<false> (data, shelved, o1, o2, numSamples, amount, mode, isModeMoving);
        };
        drive (left, shelvedLeft);
        if (right != nullptr)
            drive (right, shelvedRight);
    }

    struct Lfo;

    /** The frame loop of processStretch(): nextIncrements() gives both oscillators' phase
        increments of the next frame, in lanes 0 and 1; front, when there is one, gives the frame.
    */
    template <bool stereo, typename Front, typename NextIncrements>
    [[gnu::always_inline]] static void runOscillatorsAndShelf (Lfo& first, Lfo& second, StereoBiquad& filter, Front& front, int frontStart, float* left, float* right, int numSamples, float* o1, float* o2, float* shelvedLeft, float* shelvedRight, NextIncrements&& nextIncrements) noexcept
    {
        using kelvo::dsp::Vec4;
        for (int i = 0; i < numSamples; ++i)
        {
            const auto increments = nextIncrements();
            o1[i] = first.advanceBy (increments[0]);
            o2[i] = second.advanceBy (increments[1]);
            auto x = Vec4 { left[i], stereo ? right[i] : 0.0f, 0.0f, 0.0f };
            if constexpr (! std::is_same_v<Front, NoFront>)
            {
                const auto out = front (frontStart + i, x[0], x[1]);
                left[i] = out[0];
                if constexpr (stereo)
                    right[i] = out[1];
                x = Vec4 { out[0], stereo ? out[1] : 0.0f, 0.0f, 0.0f };
            }
            const auto t = filter.process (x);
            shelvedLeft[i] = t[0];
            shelvedRight[i] = t[1];
        }
    }

    /** steadyVintage: every frame of the chunk runs fixed Vintage (ColourChunk::isSteadyVintage()),
        which lets the groups leave out the per-group checks.
    */
    template <bool steadyVintage>
    KELVO_AVX_CLONES void driveChannel (float* data, const float* shelved, const float* o1, const float* o2, int numSamples, const float* amount, const float* mode, bool isModeMoving) const noexcept
    {
        using namespace kelvo::dsp;
        const auto i = forEachGroup (numSamples, [&] (auto group, int at) __attribute__ ((always_inline)) {
            using V = decltype (group);
            if constexpr (steadyVintage)
                storeVec (driveGroupSteadyVintage (loadVec<V> (data + at), loadVec<V> (shelved + at), loadVec<V> (o1 + at), loadVec<V> (o2 + at), loadVec<V> (amount + at)), data + at);
            else
                storeVec (driveGroup (loadVec<V> (data + at), loadVec<V> (shelved + at), loadVec<V> (o1 + at), loadVec<V> (o2 + at), loadVec<V> (amount + at), loadVec<V> (mode + at), isModeMoving), data + at);
        });

        if (i < numSamples)
        {
            // The last one to three samples, padded with silent, switched-off lanes.
            float x[4] {}, t[4] {}, a[4] {}, b[4] {}, amounts[4] {}, modes[4] {};
            const auto rest = numSamples - i;
            for (int j = 0; j < rest; ++j)
            {
                x[j] = data[i + j];
                t[j] = shelved[i + j];
                a[j] = o1[i + j];
                b[j] = o2[i + j];
                amounts[j] = amount[i + j];
                modes[j] = mode[i + j];
            }
            const auto out = driveGroup (load4 (x), load4 (t), load4 (a), load4 (b), load4 (amounts), load4 (modes), isModeMoving);
            for (int j = 0; j < rest; ++j)
                data[i + j] = out[j];
        }
    }

    /** The Vintage drive of four or eight samples of one channel, all running and fixed Vintage:
        driveGroup()'s result there, with the same operations.
    */
    template <typename V>
    [[gnu::always_inline]] V driveGroupSteadyVintage (V x, V t, V o1, V o2, V amount) const noexcept
    {
        const auto& one = kelvo::dsp::constantsFor<V>().one;
        return x + amount * (vintageDrive (t, o1, o2, one) - x);
    }

    template <typename V>
    [[gnu::always_inline]] V vintageDrive (V t, V o1, V o2, V one) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& k = driveConstants;
        const auto k3 = one + widen<V> (k.vintageDepth1) * o1;
        const auto k4 = max ((widen<V> (k.baseDrive) + widen<V> (k.vintageDepth2) * o2) * widen<V> (k.vintageScale1) * widen<V> (k.vintageScale2), widen<V> (k.smallestDrive));
        const auto v = t * k3;
        return v + (rationalSaturator (v * k4) / k4 - v) * widen<V> (vintageShare);
    }

    /** processFrame()'s drive maths for four or eight samples of one channel. */
    template <typename V>
    [[gnu::always_inline]] V driveGroup (V x, V t, V o1, V o2, V amount, V mode, bool isModeMoving) const noexcept
    {
        using namespace kelvo::dsp;
        const auto& k = driveConstants;
        const auto runs = amount > widen<V> (k.threshold);
        if (! anyOf (runs))
            return x;

        const auto& one = constantsFor<V>().one;
        const auto fixedVintage = mode >= one;
        auto y = t;
        if (! allOf (fixedVintage))
        {
            const auto k1 = one + widen<V> (k.modernDepth1) * o1;
            const auto k2 = widen<V> (k.baseDrive) + widen<V> (k.modernDepth2) * o2;
            const auto u = t * k1;
            y = u + (fastTanh (k2 * u) - u) * widen<V> (modernShare);
        }

        const auto fixedModern = isModeMoving ? MaskOf<V> {} : (mode <= widen<V> (k.fixedModernLimit));
        if (! allOf (fixedModern))
        {
            const auto vintage = vintageDrive (t, o1, o2, one);
            y = select (fixedModern, y, select (fixedVintage, vintage, y + mode * (vintage - y)));
        }
        return select (runs, x + amount * (y - x), x);
    }

    /** The modulation depths and drive scales of processFrame(), repeated across the lanes. */
    struct DriveConstants
    {
        kelvo::dsp::Lanes modernDepth1 = kelvo::dsp::splat (0.02f), modernDepth2 = kelvo::dsp::splat (0.1f);
        kelvo::dsp::Lanes vintageDepth1 = kelvo::dsp::splat (0.04f), vintageDepth2 = kelvo::dsp::splat (0.2f);
        kelvo::dsp::Lanes baseDrive = kelvo::dsp::splat (1.3f), vintageScale1 = kelvo::dsp::splat (1.35f), vintageScale2 = kelvo::dsp::splat (1.55f);
        kelvo::dsp::Lanes smallestDrive = kelvo::dsp::splat (0.000001f);
        kelvo::dsp::Lanes threshold = kelvo::dsp::splat (kelvo::dsp::amountThreshold), fixedModernLimit = kelvo::dsp::splat (kelvo::dsp::fixedModernLimit);
    };

    /** The framework's linear smoother (juce::SmoothedValue<float>) with its arithmetic step for
        step, which also says whether its ramp runs on past a stretch, so the stretch can take its
        values without the per-value checks.
    */
    class LinearRamp
    {
    public:
        explicit LinearRamp (float initial) noexcept : current (initial), target (initial) {}

        void reset (double rate, double rampSeconds) noexcept
        {
            stepsToTarget = static_cast<int> (std::floor (rampSeconds * rate));
            setCurrentAndTargetValue (target);
        }

        void setCurrentAndTargetValue (float value) noexcept
        {
            target = current = value;
            countdown = 0;
        }

        void setTargetValue (float value) noexcept
        {
            if (value == target)
                return;
            if (stepsToTarget <= 0)
            {
                setCurrentAndTargetValue (value);
                return;
            }
            target = value;
            countdown = stepsToTarget;
            step = (target - current) / static_cast<float> (countdown);
        }

        float getNextValue() noexcept
        {
            if (! isSmoothing())
                return target;
            --countdown;
            if (isSmoothing())
                current += step;
            else
                current = target;
            return current;
        }

        bool isSmoothing() const noexcept { return countdown > 0; }
        float getCurrentValue() const noexcept { return current; }
        float getTargetValue() const noexcept { return target; }
        float getStep() const noexcept { return step; }

        /** Whether each of the next n values is the one before plus the step. */
        bool rampsThrough (int n) const noexcept { return countdown > n; }

        /** After n values taken by adding the step (rampsThrough (n)), the last of them. */
        void skipRamping (int n, float last) noexcept
        {
            current = last;
            countdown -= n;
        }

    private:
        float current, target;
        float step = 0.0f;
        int countdown = 0, stepsToTarget = 0;
    };

    /** A sine oscillator with the framework oscillator's phase and frequency-smoothing maths. */
    struct Lfo
    {
        LinearRamp frequency { 440.0f };
        float sampleRate = 48000.0f;
        float phase = 0.0f;

        void prepare (double newSampleRate, float nominalHz) noexcept;
        void reset() noexcept;

        /** The phase step of one sample at a rate of hz. */
        float incrementAt (float hz) const noexcept { return juce::MathConstants<float>::twoPi * hz / sampleRate; }

        /** Advances by one sample and returns the phase before the step. */
        float advance() noexcept { return advanceBy (incrementAt (frequency.getNextValue())); }

        /** advance() with the step its rate gives. */
        float advanceBy (float increment) noexcept
        {
            constexpr auto twoPi = juce::MathConstants<float>::twoPi;
            const auto last = phase;
            auto advanced = last + increment;
            while (advanced >= twoPi)
                advanced -= twoPi;
            phase = advanced;
            return last;
        }
    };

    int randomCountdown (float r) const noexcept;
    /** The drift's next random slope and the countdown to the one after. */
    void drawDriftSlope() noexcept;

    double sampleRate = 48000.0;
    StereoBiquad shelf;
    // The drives' wet shares: 0.4 of the tanh (Modern), 0.75 of the rational curve (Vintage).
    kelvo::dsp::Lanes modernShare = kelvo::dsp::splat (0.4f), vintageShare = kelvo::dsp::splat (0.75f);
    DriveConstants driveConstants;
    Lfo lfo1, lfo2;
    juce::Random random;
    std::optional<juce::int64> driftSeed;
    float drift = 0.0f, driftSlope = 0.0f, driftCoefficient = 1.0f;
    int driftCountdown = 0;
    int holdSamples = 0;
    int holdCounter = 0;
    bool active = false;
};

#pragma once

#include "processor/dsp/ChunkLoop.h"
#include "processor/dsp/Vec4.h"

#include <type_traits>

#include <cmath>

/** The optional input high-pass and low-pass: one second-order TPT state-variable filter of each
    kind per channel (resonance 1/sqrt(2)), blended in by their own wet amounts so switching or
    sweeping never clicks.

    Each filter computes exactly what juce::dsp::StateVariableTPTFilter<float> computes for its type,
    with the coefficients shared by both channels. Coefficients are recomputed per sample only in
    chunks where a cutoff moves; otherwise they are set once per chunk.

    Threads: prepare() while processing is stopped; everything else on the audio thread, where
    nothing allocates, locks or waits.
*/
class InputFilters
{
public:
    static constexpr float resonance = 0.70710677f;

    /** Sets the rate and the cutoff limits, clears the state and parks both cutoffs at the limits. */
    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the filter state; cutoffs and limits stay. */
    void reset() noexcept;

    /** The cutoff range for this rate: upper max(0.49 fs, 1), lower min(upper, 10). */
    float getLowestCutoffHz() const noexcept { return lowestCutoffHz; }
    float getHighestCutoffHz() const noexcept { return highestCutoffHz; }
    float limitCutoff (float hz) const noexcept;

    /** Whether a snapped inputHpf / inputLpf value (0 and 20001 mean off) turns its filter on. */
    static bool isHighPassEnabled (float snappedHighPassHz) noexcept { return snappedHighPassHz >= 10.0f; }
    static bool isLowPassEnabled (float snappedLowPassHz) noexcept { return snappedLowPassHz < 20001.0f; }

    /** The cutoffs a filter starts from in prepareToPlay, limited for this rate: the high-pass at
        max(hp, 10), the low-pass at lp, or 20000 when off.
    */
    float startHighPassHz (float snappedHighPassHz) const noexcept;
    float startLowPassHz (float snappedLowPassHz) const noexcept;

    /** Sets both cutoffs (limited to the range) on every channel; the state is not touched. */
    void setCutoffs (float highPassHz, float lowPassHz) noexcept;

    /** Once per chunk, before its samples. With isBypassed the chunk leaves signal and state alone.
        A cutoff moves when its smoother is still counting down or its lane's first and last values
        differ by more than 0.00001; with neither moving, both cutoffs are set here once from the
        lanes' first values.
    */
    void beginChunk (bool isBypassed,
                     float highPassFirstHz,
                     float highPassLastHz,
                     bool highPassSmoothing,
                     float lowPassFirstHz,
                     float lowPassLastHz,
                     bool lowPassSmoothing) noexcept;

    /** beginChunk() again with the arguments of the last call, for a chunk whose lanes stand as
        they stood then: the cutoffs are set already, so only a state that a non-finite input left
        is cleared.
    */
    void beginChunkAsBefore() noexcept
    {
        if (! isSkipped)
            clearNonFiniteState();
    }

    bool isCutoffMoving() const noexcept { return cutoffMoving; }

    /** The filters run in this chunk with cutoffs that hold still (see processSteadyChunkThen()). */
    bool isSteady() const noexcept { return ! isSkipped && ! cutoffMoving; }

    /** One frame in place (frame[0] left, frame[1] right): y = x + hpAmount (HP(x) - x), then
        z = y + lpAmount (LP(y) - y).
    */
    void processFrame (float* frame, int numChannels, float highPassHz, float lowPassHz, float highPassAmount, float lowPassAmount) noexcept
    {
        if (isSkipped)
            return;

        if (cutoffMoving)
            setCutoffs (highPassHz, lowPassHz);

        const auto x = kelvo::dsp::loadFrame (frame, numChannels);
        const auto y = x + highPassAmount * (highPass.processHighPass (x) - x);
        kelvo::dsp::storeFrame (y + lowPassAmount * (lowPass.processLowPass (y) - y), frame, numChannels);
    }

    /** While the whole chain is bypassed: runs the input times the input gain through the filters
        as processFrame() would and discards the result, so the state stays current.
    */
    void advanceFrame (const float* frame, int numChannels, float inputGain, float highPassHz, float lowPassHz, float highPassAmount, float lowPassAmount) noexcept
    {
        float scratch[2] = { frame[0] * inputGain, numChannels > 1 ? frame[1] * inputGain : 0.0f };
        processFrame (scratch, numChannels, highPassHz, lowPassHz, highPassAmount, lowPassAmount);
    }

    /** The whole chunk in place, with exactly the results of processFrame() frame by frame, from
        the four lanes. With steady cutoffs the two filters run in one vector (see
        processSteadyChunk()).
    */
    void processChunk (float* left, float* right, int numSamples, const float* highPassHz, const float* lowPassHz, const float* highPassAmount, const float* lowPassAmount) noexcept
    {
        if (isSkipped)
            return;
        if (! cutoffMoving)
        {
            processSteadyChunk (left, right, numSamples, highPassAmount, lowPassAmount);
            return;
        }
        kelvo::dsp::forEachFrame (left, right, numSamples, [&] (float* frame, int i) {
            processFrame (frame, right != nullptr ? 2 : 1, highPassHz[i], lowPassHz[i], highPassAmount[i], lowPassAmount[i]);
        });
    }

    /** A chunk in which both amounts stand at 0: the output is the input, so only the filter state
        moves. Both filters then see the same input, so they advance together in one vector, the
        high-pass in lanes 0-1 and the low-pass in lanes 2-3, with the same arithmetic as
        processChunk(): the states come out equal.
    */
    void advanceIdleChunk (const float* left, const float* right, int numSamples) noexcept;

    /** Whether advanceIdleChunk() over these samples would leave the state as it is: the chunk is
        skipped, or both filters are at rest and the input is silent.
    */
    bool idleChunkKeepsState (const float* left, const float* right, int numSamples) const noexcept;

    /** advanceFrame() over a chunk the chain leaves untouched, with the input-gain lane. */
    void advanceChunk (const float* left, const float* right, int numSamples, const float* inputGain, const float* highPassHz, const float* lowPassHz, const float* highPassAmount, const float* lowPassAmount) noexcept
    {
        if (isSkipped)
            return;
        for (int i = 0; i < numSamples; ++i)
        {
            const float frame[2] = { left[i], right != nullptr ? right[i] : 0.0f };
            advanceFrame (frame, right != nullptr ? 2 : 1, inputGain[i], highPassHz[i], lowPassHz[i], highPassAmount[i], lowPassAmount[i]);
        }
    }

    /** processChunk() for a chunk in which isSteady(), handing each frame on as soon as it is done:
        next (i) is called for i = 0, 1, ... once frame i's output stands in place. The next stage
        can so run its own per-frame work inside this loop. right is nullptr exactly when not
        isStereo. A next with an end() member works on a copy made inside the loop, where the
        states it holds can stay in registers, and that copy's end() is called after the last
        frame; a next without one only has to be callable.
    */
    template <bool isStereo, typename Next>
    void processSteadyChunkThen (float* left, float* right, int numSamples, const float* highPassAmount, const float* lowPassAmount, Next&& next) noexcept
    {
        if (numSamples > 0)
            processSteadyFrames<isStereo> (left, right, numSamples, highPassAmount, lowPassAmount, next);
        else if constexpr (kelvo::dsp::HasEnd<std::decay_t<Next>>::value)
            next.end();
    }

    float getHighPassCutoffHz() const noexcept { return highPass.cutoffHz; }
    float getLowPassCutoffHz() const noexcept { return lowPass.cutoffHz; }

private:
    /** processChunk() with cutoffs that hold still: the low-pass of frame i - 1 runs beside the
        high-pass of frame i, in lanes 2-3 and 0-1 of one vector, with processFrame()'s arithmetic
        lane for lane, so samples and states come out the same.
    */
    void processSteadyChunk (float* left, float* right, int numSamples, const float* highPassAmount, const float* lowPassAmount) noexcept;

    template <bool isStereo, typename Next>
    KELVO_AVX_CLONES void processSteadyFrames (float* left, float* right, int numSamples, const float* highPassAmount, const float* lowPassAmount, Next& next) noexcept;

    /** A TPT state-variable core for two channels with the framework filter's update and sample
        maths.
    */
    struct Svf
    {
        float g = 0.0f, h = 0.0f, r2 = 0.0f;
        float cutoffHz = 0.0f;
        // g, h and g + r2 repeated across the lanes for the per-sample maths.
        kelvo::dsp::Vec4 gv {}, hv {}, gPlusR2 {};
        kelvo::dsp::Vec4 s1 {}, s2 {};

        void setCutoff (float hz, double sampleRate) noexcept;
        void clear() noexcept { s1 = s2 = kelvo::dsp::Vec4 {}; }

        kelvo::dsp::Vec4 processHighPass (kelvo::dsp::Vec4 x) noexcept
        {
            kelvo::dsp::Vec4 yHP;
            step (x, gv, hv, gPlusR2, s1, s2, yHP);
            return yHP;
        }

        kelvo::dsp::Vec4 processLowPass (kelvo::dsp::Vec4 x) noexcept
        {
            kelvo::dsp::Vec4 yHP;
            return step (x, gv, hv, gPlusR2, s1, s2, yHP);
        }

        /** One sample of the framework filter's maths: returns the low-pass output and sets yHP to
            the high-pass output.
        */
        static kelvo::dsp::Vec4 step (kelvo::dsp::Vec4 x, kelvo::dsp::Vec4 g, kelvo::dsp::Vec4 h, kelvo::dsp::Vec4 gPlusR2, kelvo::dsp::Vec4& s1, kelvo::dsp::Vec4& s2, kelvo::dsp::Vec4& yHP) noexcept
        {
            yHP = h * (x - s1 * gPlusR2 - s2);
            const auto yBP = yHP * g + s1;
            s1 = yHP * g + yBP;
            const auto yLP = yBP * g + s2;
            s2 = yBP * g + yLP;
            return yLP;
        }
    };

    /** Both cores in one vector, the high-pass in lanes 0-1 and the low-pass in lanes 2-3, with
        Svf's arithmetic lane for lane.
    */
    struct SvfPair
    {
        kelvo::dsp::Vec4 g, h, gPlusR2, s1, s2;

        SvfPair (const Svf& high, const Svf& low) noexcept
            : g { high.g, high.g, low.g, low.g },
              h { high.h, high.h, low.h, low.h },
              gPlusR2 { high.gPlusR2[0], high.gPlusR2[0], low.gPlusR2[0], low.gPlusR2[0] },
              s1 { high.s1[0], high.s1[1], low.s1[0], low.s1[1] },
              s2 { high.s2[0], high.s2[1], low.s2[0], low.s2[1] }
        {
        }

        /** One sample on; the high-pass output in lanes 0-1, the low-pass output in lanes 2-3. */
        kelvo::dsp::Vec4 step (kelvo::dsp::Vec4 x) noexcept
        {
            kelvo::dsp::Vec4 yHP;
            const auto yLP = Svf::step (x, g, h, gPlusR2, s1, s2, yHP);
            return __builtin_shufflevector (yHP, yLP, 0, 1, 6, 7);
        }

        void storeInto (Svf& high, Svf& low) const noexcept
        {
            high.s1 = kelvo::dsp::Vec4 { s1[0], s1[1], 0.0f, 0.0f };
            high.s2 = kelvo::dsp::Vec4 { s2[0], s2[1], 0.0f, 0.0f };
            low.s1 = kelvo::dsp::Vec4 { s1[2], s1[3], 0.0f, 0.0f };
            low.s2 = kelvo::dsp::Vec4 { s2[2], s2[3], 0.0f, 0.0f };
        }
    };

public:
    /** advanceIdleChunk()'s work a frame at a time, for a loop that runs its own frame-to-frame
        chain beside it: add (l, r) for every frame of the chunk in turn (r is 0 in mono), then
        end (filters) with the filters it was made from. Only for a chunk of which
        idleChunkKeepsState() is false; the states come out as advanceIdleChunk() leaves them.
        A plain value, so the loop can keep a local copy in registers.
    */
    class IdleFrames
    {
    public:
        explicit IdleFrames (const InputFilters& f) noexcept
            : both (f.highPass, f.lowPass)
        {
        }

        [[gnu::always_inline]] void add (float l, float r) noexcept { both.step (kelvo::dsp::Vec4 { l, r, l, r }); }
        void end (InputFilters& f) const noexcept { both.storeInto (f.highPass, f.lowPass); }

    private:
        SvfPair both;
    };

private:
    /** A non-finite input leaves NaN in the state, which would otherwise silence every later
        sample: a chunk starts from a clean filter instead.
    */
    void clearNonFiniteState() noexcept
    {
        // x - x is 0 for every finite x and NaN for infinities and NaN, so the sum over both
        // filters' states is 0 in a channel's lane only when all of them are finite.
        const auto z = (highPass.s1 - highPass.s1) + (highPass.s2 - highPass.s2) + (lowPass.s1 - lowPass.s1) + (lowPass.s2 - lowPass.s2);
        if ((kelvo::dsp::setLanes (z == kelvo::dsp::Vec4 {}) & 3) != 3)
            reset();
    }

    double sampleRate = 44100.0;
    float lowestCutoffHz = 10.0f;
    float highestCutoffHz = 21609.0f;
    bool isSkipped = false;
    bool cutoffMoving = false;
    Svf highPass, lowPass;
};

template <bool isStereo, typename Next>
KELVO_AVX_CLONES void InputFilters::processSteadyFrames (float* left, float* right, int numSamples, const float* highPassAmount, const float* lowPassAmount, Next& next) noexcept
{
    using kelvo::dsp::Vec4;
    // A local pair keeps the states in registers rather than in memory the samples might alias;
    // so does a local copy of what runs next, when it holds its stages' states itself.
    SvfPair both (highPass, lowPass);
    auto then = next;
    auto& s1 = both.s1;
    auto& s2 = both.s2;
    // The input frame in lanes 0-1 (the right channel 0 in mono), the rest from `rest`'s lanes 0-1.
    const auto frameWith = [&] (int i, Vec4 rest) noexcept {
        const Vec4 x { left[i], isStereo ? right[i] : 0.0f, 0.0f, 0.0f };
        return Vec4 (__builtin_shufflevector (x, rest, 0, 1, 4, 5));
    };
    // One filter's wet share over all four lanes; the caller keeps the lanes of that filter.
    const auto blend = [] (Vec4 x, Vec4 filtered, float share) noexcept { return x + kelvo::dsp::splat (share) * (filtered - x); };
    // Frame i's output (lanes 2-3) into the chunk, then to what runs next, which may take it from
    // registers rather than memory.
    const auto hand = [&] (int i, Vec4 out) noexcept {
        left[i] = out[2];
        if constexpr (isStereo)
            right[i] = out[3];
        if constexpr (std::is_invocable_v<Next&, int, Vec4>)
            then (i, out);
        else
            then (i);
    };

    // Frame 0's high-pass alone: the low-pass lanes keep their state.
    auto x = frameWith (0, Vec4 {});
    {
        const auto lowPassS1 = s1, lowPassS2 = s2;
        const auto filtered = both.step (x);
        s1 = __builtin_shufflevector (s1, lowPassS1, 0, 1, 6, 7);
        s2 = __builtin_shufflevector (s2, lowPassS2, 0, 1, 6, 7);
        x = blend (x, filtered, highPassAmount[0]);
    }

    // Frame i's high-pass beside frame i - 1's low-pass, which finishes frame i - 1. Each half is
    // blended on its own, so the next frame's low-pass input (this high-pass output) never waits
    // for this low-pass output: the frame-to-frame chain is one filter step long.
    for (int i = 1; i < numSamples; ++i)
    {
        x = frameWith (i, x);
        Vec4 yHP;
        const auto yLP = Svf::step (x, both.g, both.h, both.gPlusR2, s1, s2, yHP);
        hand (i - 1, blend (x, yLP, lowPassAmount[i - 1]));
        x = blend (x, yHP, highPassAmount[i]);
    }

    // The last frame's low-pass alone: the high-pass lanes keep their state.
    {
        const auto highPassS1 = s1, highPassS2 = s2;
        x = __builtin_shufflevector (x, x, 0, 1, 0, 1);
        const auto filtered = both.step (x);
        s1 = __builtin_shufflevector (highPassS1, s1, 0, 1, 6, 7);
        s2 = __builtin_shufflevector (highPassS2, s2, 0, 1, 6, 7);
        hand (numSamples - 1, blend (x, filtered, lowPassAmount[numSamples - 1]));
    }
    both.storeInto (highPass, lowPass);
    if constexpr (kelvo::dsp::HasEnd<Next>::value)
        then.end();
}

#pragma once

#include "processor/dsp/ChunkLoop.h"
#include "processor/dsp/DspMath.h"
#include "processor/dsp/StereoBiquad.h"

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
    /** Reads only the amount and mode lanes of a ColourChunk. */
    static constexpr bool readsClipLevel = false;
    static constexpr bool runsAfterUse = false;

    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the filters; also what switching the stage on does. */
    void reset() noexcept;

    /** Once per chunk: clears the filters if a non-finite input left NaN or Inf in them. */
    void beginChunk() noexcept;

    /** The chain's chunk start (see ColourChunk and kelvo::dsp::beginFilterChunk). */
    bool beginChunk (const ColourChunk& chunk) noexcept { return kelvo::dsp::beginFilterChunk (*this, chunk); }

    /** One frame in place: x + amount (Modern + mode (Vintage - Modern) - x), only while amount is
        above the stage threshold; the filters keep their state while it is not.
    */
    void processFrame (float* frame, int numChannels, float amount, float mode, bool fixedModern) noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        // Modern's high-pass in lanes 0-1 and Vintage's shelf in lanes 2-3, then the rest of Vintage.
        const auto x = kelvo::dsp::loadFrame (frame, numChannels);
        const auto modern = highPassAndShelf.processSnapped (StereoBiquad::pairTwice (x));
        const auto vintage = lowPass.processSnapped (bump.processSnapped (StereoBiquad::secondPair (modern)));
        const auto y = fixedModern ? modern : modern + mode * (vintage - modern);
        kelvo::dsp::storeFrame (x + amount * (y - x), frame, numChannels);
    }

    /** The whole chunk in place, frame by frame exactly as processFrame() with fixed Modern per
        sample when the chunk's mode lane does not move and the sample's mode is about 0. Equal
        results to the frame calls; running each stage over the chunk in turn lets the processor
        overlap consecutive frames, which per-frame calls through every stage cannot.
    */
    void processChunk (const ColourChunk& chunk) noexcept
    {
        if (kelvo::dsp::runsEveryFrame (chunk))
        {
            if (chunk.right != nullptr)
                processRunningFrames<true> (chunk);
            else
                processRunningFrames<false> (chunk);
            return;
        }
        kelvo::dsp::processFramesWithAmountAndMode (*this, chunk);
    }

    /** processChunk()'s work for a chunk in which every frame runs, taken a frame at a time: call
        add (i) for i = 0, 1, ... once frame i's input stands in the chunk, then end() after the
        last. A stage before this one can so run its own frame loop with this one inside it, and
        the two stages' frame-to-frame chains overlap. All four filters step in one eight-lane
        vector: Modern's high-pass and Vintage's shelf on frame i, the bump on frame i - 1 and the
        roll-off on frame i - 2, which is finished from there (finishDelay frames late), with
        processFrame()'s arithmetic lane for lane. Results and states equal processChunk()'s.
    */
    struct Identity
    {
        template <typename V>
        [[gnu::always_inline]] V operator() (V v) const noexcept { return v; }
    };

    /** What RunningFrames hands its filter outputs to; the caller keeps it, made with the same
        chunk.
    */
    using Finisher = kelvo::dsp::FilterOutputFinisher<Identity>;

    /** How many frames RunningFrames hands a frame's outputs to the finisher after the frame went in. */
    static constexpr int finishDelay = 2;

    /** finishesInLoop: each group of eight frames is finished a group after it went to the
        finisher, in the frame loop, which suits a loop with warm's chains alone; otherwise whole
        groups of Finisher::groupLength are flushed, which suits a loop crowded with other chains.
    */
    template <bool stereo, bool finishesInLoop = false>
    class RunningFrames
    {
    public:
        static constexpr bool isStereo = stereo;

        RunningFrames (WarmStage& s, const ColourChunk& c, Finisher& f) noexcept
            : stage (s), left (c.left), right (c.right), filters (s.highPassAndShelf, s.bumpBesideLowPass), finisher (f)
        {
            using kelvo::dsp::Vec4;
            filters.s1 = Filters::join (s.highPassAndShelf.s1, Vec4 { s.bump.s1[0], s.bump.s1[1], s.lowPass.s1[0], s.lowPass.s1[1] });
            filters.s2 = Filters::join (s.highPassAndShelf.s2, Vec4 { s.bump.s2[0], s.bump.s2[1], s.lowPass.s2[0], s.lowPass.s2[1] });
        }

        // Inlined into the loop that calls it, so the filter states stay in registers there.
        [[gnu::always_inline]] void add (int i) noexcept { add (i, left[i], stereo ? right[i] : 0.0f); }

        /** add() of frame i with its input l, r (r ignored in mono), which the caller holds. */
        [[gnu::always_inline]] void add (int i, float l, float r) noexcept
        {
            using kelvo::dsp::Mask8;
            if constexpr (! stereo)
                r = 0.0f;
            // Frame i into the high-pass and the shelf, frame i - 1's shelf output into the bump,
            // frame i - 2's bump output into the roll-off.
            const auto frame = kelvo::dsp::Vec4 { l, r, l, r };
            const kelvo::dsp::Vec8 x = __builtin_shufflevector (Filters::join (frame, frame), previous, 0, 1, 2, 3, 10, 11, 12, 13);
            if (i >= 2)
            {
                previous = filters.process (x);
                finish (i - 2);
            }
            else if (i == 1)
            {
                previous = filters.processKeeping (x, Mask8 { 0, 0, 0, 0, 0, 0, -1, -1 });
            }
            else
            {
                previous = filters.processKeeping (x, Mask8 { 0, 0, 0, 0, -1, -1, -1, -1 });
            }
            olderModern = lastModern;
            lastModern = Filters::lower (previous);
            ++count;
        }

        [[gnu::always_inline]] void end() noexcept
        {
            using kelvo::dsp::Mask8;
            // The last frames' bump and roll-off steps: the high-pass and shelf lanes keep their state,
            // and the roll-off waits in the first of these steps when only one frame went in.
            const kelvo::dsp::Vec8 x = __builtin_shufflevector (kelvo::dsp::Vec8 {}, previous, 0, 1, 2, 3, 10, 11, 12, 13);
            if (count >= 2)
            {
                previous = filters.processKeeping (x, Mask8 { -1, -1, -1, -1, 0, 0, 0, 0 });
                finish (count - 2);
            }
            else if (count == 1)
            {
                previous = filters.processKeeping (x, Mask8 { -1, -1, -1, -1, 0, 0, -1, -1 });
            }
            if (count >= 1)
            {
                olderModern = lastModern;
                const kelvo::dsp::Vec8 bumped = __builtin_shufflevector (kelvo::dsp::Vec8 {}, previous, 0, 1, 2, 3, 4, 5, 12, 13);
                previous = filters.processKeeping (bumped, Mask8 { -1, -1, -1, -1, -1, -1, 0, 0 });
                finish (count - 1);
            }
            if constexpr (finishesInLoop)
                finisher.endRunning (finished, count);
            else
                finisher.flushAt (count);

            stage.highPassAndShelf.s1 = Filters::lower (filters.s1);
            stage.highPassAndShelf.s2 = Filters::lower (filters.s2);
            // processFrame() runs both filters on the same values in lanes 2-3: so do the stored states.
            const auto upperS1 = Filters::upper (filters.s1), upperS2 = Filters::upper (filters.s2);
            stage.bump.s1 = __builtin_shufflevector (upperS1, upperS1, 0, 1, 0, 1);
            stage.bump.s2 = __builtin_shufflevector (upperS2, upperS2, 0, 1, 0, 1);
            stage.lowPass.s1 = __builtin_shufflevector (upperS1, upperS1, 2, 3, 2, 3);
            stage.lowPass.s2 = __builtin_shufflevector (upperS2, upperS2, 2, 3, 2, 3);
        }

    private:
        using Filters = EightLaneBiquad<true>;

        /** Frame index's (i - 2's) outputs: Modern's (lanes 0-1 of olderModern), Vintage's (the roll-off's). */
        void finish (int index) noexcept
        {
            const auto outputs = __builtin_shufflevector (olderModern, Filters::upper (previous), 0, 1, 6, 7);
            if constexpr (finishesInLoop)
                finisher.addRunning (index, outputs, finished);
            else
                finisher.addAt (index, outputs);
        }

        // A plain value apart from the finisher, which it only points to: a copy inside a frame
        // loop can keep the filter states and the channel pointers in registers.
        WarmStage& stage;
        const float* left;
        const float* right;
        Filters filters;
        Finisher& finisher;
        kelvo::dsp::Vec8 previous {};
        kelvo::dsp::Vec4 lastModern {}, olderModern {};
        int count = 0, finished = 0;
    };

private:
    template <bool isStereo>
    KELVO_AVX_CLONES void processRunningFrames (const ColourChunk& chunk) noexcept
    {
        Finisher finisher (chunk, {});
        RunningFrames<isStereo, true> frames (*this, chunk, finisher);
        for (int i = 0; i < chunk.numSamples; ++i)
            frames.add (i);
        frames.end();
    }

    // Modern's high-pass in lanes 0-1, Vintage's shelf in lanes 2-3.
    StereoBiquad highPassAndShelf, bump, lowPass;
    // The coefficients of bump (lanes 0-1) and lowPass (lanes 2-3), for RunningFrames.
    StereoBiquad bumpBesideLowPass;
};

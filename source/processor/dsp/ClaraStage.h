#pragma once

#include "processor/dsp/ChunkLoop.h"
#include "processor/dsp/DspMath.h"
#include "processor/dsp/StereoBiquad.h"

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
    /** Reads only the amount and mode lanes of a ColourChunk. */
    static constexpr bool readsClipLevel = false;
    static constexpr bool runsAfterUse = false;

    /** The finisher's shape: Vintage's peak output as it is. */
    struct Identity
    {
        template <typename V>
        [[gnu::always_inline]] V operator() (V v) const noexcept { return v; }
    };

    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the filters; also what switching the stage on does. */
    void reset() noexcept;

    /** Once per chunk: clears the filters if a non-finite input left NaN or Inf in them. */
    void beginChunk() noexcept;

    /** The chain's chunk start (see ColourChunk and kelvo::dsp::beginFilterChunk). */
    bool beginChunk (const ColourChunk& chunk) noexcept { return kelvo::dsp::beginFilterChunk (*this, chunk); }

    /** One frame in place, only while amount is above the stage threshold. */
    void processFrame (float* frame, int numChannels, float amount, float mode, bool fixedModern) noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        // Modern's peak in lanes 0-1, Vintage's in lanes 2-3.
        const auto x = kelvo::dsp::loadFrame (frame, numChannels);
        const auto peaks = presences.process (StereoBiquad::pairTwice (x));
        const auto y = fixedModern ? peaks : peaks + mode * (StereoBiquad::secondPair (peaks) - peaks);
        kelvo::dsp::storeFrame (x + amount * (y - x), frame, numChannels);
    }

    /** The whole chunk in place, frame by frame exactly as processFrame() with fixed Modern per
        sample when the chunk's mode lane does not move and the sample's mode is about 0. Equal
        results to the frame calls; running each stage over the chunk in turn lets the processor
        overlap consecutive frames, which per-frame calls through every stage cannot.
    */
    KELVO_AVX_CLONES void processChunk (const ColourChunk& chunk) noexcept
    {
        using namespace kelvo::dsp;
        if (! runsEveryFrame (chunk))
            return processFramesWithAmountAndMode (*this, chunk);
        // Every frame runs: the filter frame by frame, the rest four frames at a time.
        auto filter = presences;
        runFilterFrames (chunk, [&] (Vec4 x) { return filter.process (x); }, Identity {});
        presences = filter;
    }

    /** processChunk()'s work for a chunk in which every frame runs, taken a frame at a time: call
        add (i) for i = 0, 1, ... once frame i's input stands final in the chunk, then end() after
        the last. The filter runs frame by frame as in processChunk(), and each group of
        Finisher::groupLength frames is finished and written back when its last frame is added,
        so a stage ahead of this one may still be writing the frames after that group. Results
        and state equal processChunk()'s.
    */
    /** What RunningFrames hands its filter outputs to; the caller keeps it, made with the same
        chunk.
    */
    using Finisher = kelvo::dsp::FilterOutputFinisher<Identity>;

    template <bool stereo>
    class RunningFrames
    {
    public:
        RunningFrames (ClaraStage& s, const ColourChunk& c, Finisher& f) noexcept
            : stage (s),
              left (c.left),
              right (c.right),
              filter (s.presences),
              finisher (f),
              numSamples (c.numSamples)
        {
        }

        // Inlined into the loop that calls it, so the filter state stays in registers there.
        [[gnu::always_inline]] void add (int i) noexcept
        {
            const auto l = left[i];
            const auto r = stereo ? right[i] : 0.0f;
            finisher.addAt (i, filter.process (kelvo::dsp::Vec4 { l, r, l, r }));
        }

        [[gnu::always_inline]] void end() noexcept
        {
            finisher.flushAt (numSamples);
            stage.presences = filter;
        }

    private:
        // A plain value apart from the finisher, which it only points to: a copy inside a frame
        // loop can keep the filter state and the channel pointers in registers.
        ClaraStage& stage;
        const float* left;
        const float* right;
        StereoBiquad filter;
        Finisher& finisher;
        int numSamples;
    };

    /** How many frames RunningFrames may trail the stage writing its input: a group it finishes
        is one the stage before has finished.
    */
    static constexpr int runningLag = Finisher::groupLength;

    /** processChunk()'s work for a chunk in which every frame runs, a frame at a time for the
        frame loop of the stage after this one (see TrafoStage::processChunkAfter()), so the two
        stages' frame-to-frame chains overlap: frame i (i = 0, 1, ... in turn, with its input l, r,
        r 0 in mono) filtered and finished as processChunk()'s finisher does it, lane for lane; its
        output comes back in lanes 0-1. end() after the last frame. Results and state equal
        processChunk()'s.
    */
    class FrameByFrame
    {
    public:
        FrameByFrame (ClaraStage& s, const ColourChunk& c) noexcept
            : stage (&s), filter (s.presences), amount (c.amount), mode (c.mode), isModeMoving (c.isModeMoving)
        {
        }

        [[gnu::always_inline]] kelvo::dsp::Vec4 operator() (int i, float l, float r) noexcept
        {
            using namespace kelvo::dsp;
            const Vec4 x { l, r, l, r };
            const auto peaks = filter.process (x);
            const auto y = isFixedModern (isModeMoving, mode[i]) ? peaks : peaks + splat (mode[i]) * (StereoBiquad::secondPair (peaks) - peaks);
            return x + splat (amount[i]) * (y - x);
        }

        void end() noexcept { stage->presences = filter; }

    private:
        // A plain value apart from the stage, which it only points to: a copy inside a frame loop
        // keeps the filter state in registers.
        ClaraStage* stage;
        StereoBiquad filter;
        const float* amount;
        const float* mode;
        bool isModeMoving;
    };

private:

    // Modern's peak in lanes 0-1, Vintage's in lanes 2-3.
    StereoBiquad presences;
};

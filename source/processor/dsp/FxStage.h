#pragma once

#include "processor/dsp/ChunkLoop.h"
#include "processor/dsp/DspMath.h"
#include "processor/dsp/StereoBiquad.h"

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

    /** One frame in place, only while amount is above the stage threshold. */
    void processFrame (float* frame, int numChannels, float amount, float mode, bool fixedModern) noexcept
    {
        if (! (amount > kelvo::dsp::amountThreshold))
            return;

        // Modern's band in lanes 0-1, Vintage's in lanes 2-3.
        const auto x = kelvo::dsp::loadFrame (frame, numChannels);
        const auto bands = lowPasses.process (highPasses.process (StereoBiquad::pairTwice (x)));
        auto y = bands;
        if (! fixedModern)
        {
            const auto vintage = bands + (kelvo::dsp::rationalSaturator (vintageDrive * bands) / vintageDrive - bands) * vintageShare;
            y = bands + mode * (StereoBiquad::secondPair (vintage) - bands);
        }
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
        // Every frame runs: the filters frame by frame, the low-passes a frame behind the
        // high-passes in one eight-lane step; the saturation and the rest eight or four frames at
        // a time.
        auto first = highPasses;
        auto second = lowPasses;
        const auto drive = vintageDrive, share = vintageShare;
        runStaggeredFilterFrames (chunk, first, second, [drive, share] (auto band) __attribute__ ((always_inline)) {
            using V = decltype (band);
            return band + (rationalSaturator (widen<V> (drive) * band) / widen<V> (drive) - band) * widen<V> (share);
        });
        highPasses = first;
        lowPasses = second;
    }

private:
    // Modern's filter in lanes 0-1, Vintage's in lanes 2-3.
    StereoBiquad highPasses, lowPasses;
    // Vintage's light saturation: R (1.8 x) / 1.8 blended in by 0.35.
    kelvo::dsp::Vec4 vintageDrive = kelvo::dsp::splat (1.8f), vintageShare = kelvo::dsp::splat (0.35f);
};

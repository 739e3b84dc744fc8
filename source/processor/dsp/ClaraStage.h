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

    void prepare (double sampleRate, int maxBlockSize);

    /** Clears the filters; also what switching the stage on does. */
    void reset() noexcept;

    /** Once per chunk: clears the filters if a non-finite input left NaN or Inf in them. */
    void beginChunk() noexcept;

    /** The chain's chunk start (see ColourChunk): beginChunk(), then whether the amount rises above
        the stage threshold in this chunk.
    */
    bool beginChunk (const ColourChunk& chunk) noexcept
    {
        // A chunk the stage does not run leaves its state alone, so the check for a non-finite
        // state can wait for the next chunk that runs.
        if (chunk.isAmountOff())
            return false;
        beginChunk();
        return true;
    }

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
        runFilterFrames (chunk, [&] (Vec4 x) { return filter.process (x); }, [] (Vec4 vintage) { return vintage; });
        presences = filter;
    }

private:
    // Modern's peak in lanes 0-1, Vintage's in lanes 2-3.
    StereoBiquad presences;
};

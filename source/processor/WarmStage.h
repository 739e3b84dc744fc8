#pragma once

#include "processor/ChunkLoop.h"
#include "processor/DspMath.h"
#include "processor/StereoBiquad.h"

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
        kelvo::dsp::processFramesWithAmountAndMode (*this, chunk);
    }

private:
    // Modern's high-pass in lanes 0-1, Vintage's shelf in lanes 2-3.
    StereoBiquad highPassAndShelf, bump, lowPass;
};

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

private:
    /** processChunk() for a chunk in which every frame runs: the bump of frame i and the roll-off
        of frame i - 1 share one vector (lanes 0-1 and 2-3), and frame i - 1 is finished from
        there, with processFrame()'s arithmetic lane for lane.
    */
    template <bool isStereo>
    KELVO_AVX_CLONES void processRunningFrames (const ColourChunk& chunk) noexcept;

    // Modern's high-pass in lanes 0-1, Vintage's shelf in lanes 2-3.
    StereoBiquad highPassAndShelf, bump, lowPass;
    // The coefficients of bump (lanes 0-1) and lowPass (lanes 2-3), for processRunningFrames().
    StereoBiquad bumpBesideLowPass;
};

template <bool isStereo>
KELVO_AVX_CLONES void WarmStage::processRunningFrames (const ColourChunk& chunk) noexcept
{
    using kelvo::dsp::Vec4;
    const auto* left = chunk.left;
    const auto* right = chunk.right;
    const auto numSamples = chunk.numSamples;

    // Local copies keep the states in registers rather than in memory the samples might alias.
    auto first = highPassAndShelf;
    auto second = bumpBesideLowPass;
    second.s1 = Vec4 { bump.s1[0], bump.s1[1], lowPass.s1[0], lowPass.s1[1] };
    second.s2 = Vec4 { bump.s2[0], bump.s2[1], lowPass.s2[0], lowPass.s2[1] };

    const auto input = [&] (int i) noexcept {
        const auto r = isStereo ? right[i] : 0.0f;
        return Vec4 { left[i], r, left[i], r };
    };
    // Frame i - 1's outputs: Modern's (lanes 0-1 of modern), Vintage's (lanes 2-3 of vintage).
    kelvo::dsp::FilterOutputFinisher finisher (chunk, [] (Vec4 v) { return v; });
    const auto add = [&] (Vec4 modern, Vec4 vintage) noexcept { finisher.add (__builtin_shufflevector (modern, vintage, 0, 1, 6, 7)); };

    // Frame 0: the roll-off lanes have nothing to take yet and keep their state.
    auto modern = first.processSnapped (input (0));
    auto vintage = Vec4 {};
    {
        const auto s1 = second.s1, s2 = second.s2;
        vintage = second.processSnapped (__builtin_shufflevector (modern, modern, 2, 3, 2, 3));
        second.s1 = __builtin_shufflevector (second.s1, s1, 0, 1, 6, 7);
        second.s2 = __builtin_shufflevector (second.s2, s2, 0, 1, 6, 7);
    }

    for (int i = 1; i < numSamples; ++i)
    {
        const auto nextModern = first.processSnapped (input (i));
        // Frame i's shelf output into the bump, frame i - 1's bump output into the roll-off.
        vintage = second.processSnapped (__builtin_shufflevector (nextModern, vintage, 2, 3, 4, 5));
        add (modern, vintage);
        modern = nextModern;
    }

    // The last frame's roll-off alone: the bump lanes keep their state.
    {
        const auto s1 = second.s1, s2 = second.s2;
        vintage = second.processSnapped (__builtin_shufflevector (vintage, vintage, 0, 1, 0, 1));
        second.s1 = __builtin_shufflevector (s1, second.s1, 0, 1, 6, 7);
        second.s2 = __builtin_shufflevector (s2, second.s2, 0, 1, 6, 7);
        add (modern, vintage);
    }
    finisher.flush();

    highPassAndShelf = first;
    // processFrame() runs both filters on the same values in lanes 2-3: so do the stored states.
    bump.s1 = __builtin_shufflevector (second.s1, second.s1, 0, 1, 0, 1);
    bump.s2 = __builtin_shufflevector (second.s2, second.s2, 0, 1, 0, 1);
    lowPass.s1 = __builtin_shufflevector (second.s1, second.s1, 2, 3, 2, 3);
    lowPass.s2 = __builtin_shufflevector (second.s2, second.s2, 2, 3, 2, 3);
}

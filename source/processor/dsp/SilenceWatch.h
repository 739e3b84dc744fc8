#pragma once

#include "processor/dsp/ChainTolerances.h"

#include <algorithm>
#include <cmath>

/** Counts silent input samples across blocks and tells where the limiter and grit states start
    afresh: right after the sample at which a silent run reaches resetLength, and again right before
    the first sound after such a run (so the sound that follows long silence always meets fresh
    states). A sample is silent when it is at most silenceLevel on every channel.

    The positions depend only on the samples, never on where the host's blocks begin and end, so a
    render is the same whatever block size drives it.

    Threads: prepare() while processing is stopped; advance() on the audio thread (no allocation).
*/
class SilenceWatch
{
public:
    /** How long the input must stay silent before the states start afresh: longer than any gap
        between notes or an edit's crossfade, short enough that a new passage after a pause meets
        fresh limiters.
    */
    static constexpr double resetMilliseconds = 100.0;

    void prepare (double sampleRate) noexcept
    {
        resetLength = std::max (1, static_cast<int> (std::lround (resetMilliseconds * 0.001 * sampleRate)));
        run = 0;
    }

    /** Starts counting anew, as after prepare(). */
    void reset() noexcept { run = 0; }

    int getResetLength() const noexcept { return resetLength; }

    /** Reads the input samples [0, numSamples) of one or two channels (right may be null) up to the
        first reset point and returns that position (numSamples when there is none in the span);
        resetDue tells whether the states are to start afresh there. Call again from the returned
        position for the rest of the span.
    */
    int advance (const float* left, const float* right, int numSamples, bool& resetDue) noexcept
    {
        resetDue = false;
        const auto isSilent = [left, right] (int i) noexcept {
            return std::abs (left[i]) <= kelvo::dsp::silenceLevel && (right == nullptr || std::abs (right[i]) <= kelvo::dsp::silenceLevel);
        };

        // The usual case while sound plays: no silent run in progress and a span shorter than the
        // reset length, so no run inside it can reach that length; only its trailing run counts.
        if (run == 0 && numSamples < resetLength)
        {
            auto end = numSamples;
            while (end > 0 && isSilent (end - 1))
                --end;
            run = numSamples - end;
            return numSamples;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            if (isSilent (i))
            {
                if (run < resetLength && ++run == resetLength)
                {
                    resetDue = true;
                    return i + 1;
                }
            }
            else
            {
                const auto wasLong = run >= resetLength;
                run = 0;
                if (wasLong)
                {
                    resetDue = true;
                    return i;
                }
            }
        }
        return numSamples;
    }

private:
    int resetLength = 4410;
    /** Silent samples in a row up to the last one read, counted up to resetLength. */
    int run = 0;
};

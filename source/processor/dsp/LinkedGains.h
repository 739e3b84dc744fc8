#pragma once

#include "processor/dsp/ChainTolerances.h"
#include "processor/dsp/LimiterMath.h"

/** The three gain states of a limiter that can run linked (one gain for both channels) or dual mono
    (one gain per channel), and the per-chunk choice between them. Audio thread only.
*/
struct LinkedGains
{
    // Double precision so a slow release keeps moving near unity: in float its last steps fall
    // below half a float step at 1.0 and the gain would stop short of 0 dB.
    double linked = 1.0;
    double left = 1.0;
    double right = 1.0;

    void reset() noexcept { linked = left = right = 1.0; }

    /** Carries the gain over when the link mode changes, so the reduction in progress does not jump:
        to dual mono both channels take the linked gain, to stereo the linked gain takes the deeper one.
    */
    void changeLink (bool toDualMono) noexcept
    {
        if (toDualMono)
            left = right = linked;
        else
            linked = std::min (left, right);
    }
};

/** Which results a chunk computes: only the linked one, only the dual-mono one, or both blended
    because the link blend moves in the chunk.
*/
enum class LinkPath
{
    linked,
    dual,
    blend
};

inline LinkPath chooseLinkPath (bool linkMoving, float firstLink) noexcept
{
    if (linkMoving)
        return LinkPath::blend;
    return firstLink <= kelvo::dsp::fadeOffLevel ? LinkPath::linked : LinkPath::dual;
}

#pragma once

#include "processor/LimiterMath.h"

/** The three gain states of a limiter that can run linked (one gain for both channels) or dual mono
    (one gain per channel), and the per-chunk choice between them. Audio thread only.
*/
struct LinkedGains
{
    float linked = 1.0f;
    float left = 1.0f;
    float right = 1.0f;

    void reset() noexcept { linked = left = right = 1.0f; }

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
    return firstLink <= 0.0001f ? LinkPath::linked : LinkPath::dual;
}

#pragma once

#include <juce_graphics/juce_graphics.h>

/** A corner radius and which of the four corners it rounds, as buttons and overlays carry it. */
struct RoundedCorners
{
    float radius = 12.0f;
    bool topLeft = true, topRight = true, bottomLeft = true, bottomRight = true;

    /** All four corners rounded by radius, or none when it is 0 or less. */
    void set (float newRadius) noexcept
    {
        const bool round = newRadius > 0.0f;
        set (newRadius, round, round, round, round);
    }

    void set (float newRadius, bool tl, bool tr, bool bl, bool br) noexcept
    {
        radius = newRadius;
        topLeft = tl;
        topRight = tr;
        bottomLeft = bl;
        bottomRight = br;
    }

    bool all() const noexcept { return topLeft && topRight && bottomLeft && bottomRight; }
    bool any() const noexcept { return topLeft || topRight || bottomLeft || bottomRight; }

    /** Adds area to the path with the chosen corners rounded by r (a plain rectangle when r is 0
        or no corner is rounded).
    */
    void addTo (juce::Path& path, juce::Rectangle<float> area, float r) const
    {
        if (r > 0.0f && any())
            path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), r, r, topLeft, topRight, bottomLeft, bottomRight);
        else
            path.addRectangle (area);
    }
};

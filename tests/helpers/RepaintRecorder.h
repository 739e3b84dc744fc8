#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Collects every area a component and its children ask to have repainted: installed as the
    component's cached image, it sees each invalidation on its way to the window. Paints nothing. */
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder (juce::Component& c)
        : component (c)
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        region.add (component.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        region.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> region;

private:
    juce::Component& component;
};

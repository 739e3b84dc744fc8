#pragma once

#include "ui/MeterMath.h"
#include "ui/UiTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KelvoAudioProcessor;

/** The output level meter: two columns of fifteen dots, dot 0 at the bottom. It polls the
    processor's published levels on the shared ticker, jumps up at once and falls 1.3125 dB per
    tick, and treats six ticks without a new block as silence. Message thread only. */
class KelvoLEDBar : public juce::Component
    , public TavUiTicker::Client
{
public:
    explicit KelvoLEDBar (KelvoAudioProcessor* source);
    ~KelvoLEDBar() override;

    void reset();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void uiTick() override;

    float getDisplayDb (size_t column) const noexcept { return displayDb[column]; }
    float getSegmentBrightness (size_t column, size_t dot) const noexcept { return segmentBrightness[column][dot]; }
    juce::Rectangle<float> getSegmentRect (size_t column, size_t dot) const noexcept { return segmentRects[column][dot]; }
    const std::array<float, meter::numDots>& getThresholds() const noexcept { return segmentThresholds; }
    static juce::Colour litColourFor (size_t dot) noexcept;

private:
    KelvoAudioProcessor* processor;
    std::array<float, meter::numDots> segmentThresholds {};
    std::array<float, 2> displayDb {};
    std::array<std::array<float, meter::numDots>, 2> segmentBrightness {};
    std::array<std::array<juce::Rectangle<float>, meter::numDots>, 2> segmentRects {};
    juce::Colour offColour;
    int lastSequence = 0;
    int staleTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoLEDBar)
};

/** The gain-reduction meter: two columns of fifteen pink dots, dot 0 at the top. Reduction
    shows at once and recovers 0.6 dB per tick. Message thread only. */
class KelvoGRBar : public juce::Component
    , public TavUiTicker::Client
{
public:
    explicit KelvoGRBar (KelvoAudioProcessor* source);
    ~KelvoGRBar() override;

    void reset();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void uiTick() override;

    float getDisplayDb (size_t column) const noexcept { return displayDb[column]; }
    float getSegmentBrightness (size_t column, size_t dot) const noexcept { return segmentBrightness[column][dot]; }
    juce::Rectangle<float> getSegmentRect (size_t column, size_t dot) const noexcept { return segmentRects[column][dot]; }
    const std::array<float, meter::numDots>& getThresholds() const noexcept { return segmentThresholds; }

private:
    KelvoAudioProcessor* processor;
    std::array<float, meter::numDots> segmentThresholds {};
    std::array<float, 2> displayDb {};
    std::array<std::array<float, meter::numDots>, 2> segmentBrightness {};
    std::array<std::array<juce::Rectangle<float>, meter::numDots>, 2> segmentRects {};
    juce::Colour offColour;
    int lastSequence = 0;
    int staleTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoGRBar)
};

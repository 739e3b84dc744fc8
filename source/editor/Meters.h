#pragma once

#include "ui/MeterMath.h"
#include "ui/UiTicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class KelvoAudioProcessor;

/** What both meters share: two columns of fifteen dots polled from the processor's published
    readings on the shared ticker, where six ticks without a new block read as silence. Each meter
    gives its own thresholds, ballistics and colours. Message thread only. */
class DotMeter : public juce::Component
    , public TavUiTicker::Client
{
public:
    ~DotMeter() override;

    float getDisplayDb (size_t column) const noexcept { return displayDb[column]; }
    float getSegmentBrightness (size_t column, size_t dot) const noexcept { return segmentBrightness[column][dot]; }
    juce::Rectangle<float> getSegmentRect (size_t column, size_t dot) const noexcept { return segmentRects[column][dot]; }
    const std::array<float, meter::numDots>& getThresholds() const noexcept { return segmentThresholds; }

protected:
    DotMeter (KelvoAudioProcessor* source, const std::array<float, meter::numDots>& thresholds);

    /** Both columns at restingDb and dark, and the count of ticks without a new block afresh. */
    void resetTo (float restingDb);

    /** True when the readings are to be taken as silence: no new block for too many ticks. */
    bool readingsAreStale();

    /** Whether the processor's buses are mono, so the right column repeats the left. */
    bool isMono() const;

    KelvoAudioProcessor* processor;
    std::array<float, meter::numDots> segmentThresholds {};
    std::array<float, 2> displayDb {};
    std::array<std::array<float, meter::numDots>, 2> segmentBrightness {};
    std::array<std::array<juce::Rectangle<float>, meter::numDots>, 2> segmentRects {};
    juce::Colour offColour;

private:
    int lastSequence = 0;
    int staleTicks = 0;
};

/** The output level meter, dot 0 at the bottom: jumps up at once and falls 1.3125 dB per tick. */
class KelvoLEDBar : public DotMeter
{
public:
    explicit KelvoLEDBar (KelvoAudioProcessor* source);

    void reset();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void uiTick() override;

    static juce::Colour litColourFor (size_t dot) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoLEDBar)
};

/** The gain-reduction meter, pink dots with dot 0 at the top: reduction shows at once and
    recovers 0.6 dB per tick. */
class KelvoGRBar : public DotMeter
{
public:
    explicit KelvoGRBar (KelvoAudioProcessor* source);

    void reset();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void uiTick() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoGRBar)
};

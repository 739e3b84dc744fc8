/*
 * Turns the levels that the processor publishes through atomics into two columns of glowing dots.
 * On a tick, uiTick reads both channels, swaps stale readings for the resting value, moves
 * displayDb by the meter's ballistics and eases segmentBrightness towards the targets that follow
 * from it. It asks for a repaint only if a brightness changed, and paint draws the stored
 * brightnesses without reading the processor. The two meters run the same path with opposite
 * signs: levels jump up and fall, reduction jumps down and climbs back to 0.
 */
#include "editor/Meters.h"

#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
constexpr std::array<float, meter::numDots> levelThresholdsDb { -65.0f, -50.0f, -45.0f, -40.0f, -35.0f, -30.0f, -26.0f, -22.0f, -18.0f, -15.0f, -12.0f, -10.0f, -7.0f, -3.0f, -0.5f };
constexpr std::array<float, meter::numDots> reductionThresholdsDb { -0.5f, -1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -6.0f, -8.0f, -10.0f, -12.0f, -14.0f, -16.0f, -18.0f, -20.0f, -24.0f };

int currentSequence (const KelvoAudioProcessor* p)
{
    // Relaxed order is enough: a tick that pairs a new level with the old count just notices the
    // block one tick later.
    return p != nullptr ? p->meterUpdateCount.load (std::memory_order_relaxed) : 0;
}
} // namespace

//==============================================================================
DotMeter::DotMeter (KelvoAudioProcessor* source, const std::array<float, meter::numDots>& thresholds)
    : processor (source),
      segmentThresholds (thresholds),
      offColour (paletteDark)
{
    TavUiTicker::instance().addClient (this);
}

DotMeter::~DotMeter()
{
    TavUiTicker::instance().removeClient (this);
}

void DotMeter::resetTo (float restingDb)
{
    displayDb.fill (restingDb);
    for (auto& column : segmentBrightness)
        column.fill (0.0f);
    lastSequence = currentSequence (processor);
    staleTicks = 0;
}

// Counts as well as answers, so call it once per tick; a second call would make silence come
// sooner. The count must exceed the limit, so a tick that just reaches it still shows the last
// reading.
bool DotMeter::readingsAreStale()
{
    const int sequence = currentSequence (processor);
    if (sequence == lastSequence)
    {
        ++staleTicks;
        return staleTicks > meter::staleTickLimit;
    }

    lastSequence = sequence;
    staleTicks = 0;
    return false;
}

bool DotMeter::isMono() const
{
    return processor == nullptr || processor->getTotalNumInputChannels() <= 1;
}

//==============================================================================
KelvoLEDBar::KelvoLEDBar (KelvoAudioProcessor* source)
    : DotMeter (source, levelThresholdsDb)
{
    // displayDb starts at 0 dB, which here would be a loud level still to fall; the reset puts it
    // at the floor.
    reset();
}

void KelvoLEDBar::reset()
{
    resetTo (meter::levelFloorDb);
}

juce::Colour KelvoLEDBar::litColourFor (size_t dot) noexcept
{
    // By the threshold table, dot 14 is -0.5 dB and turns red, dots 11 to 13 are -10, -7 and -3
    // dB, and those below stay white.
    if (dot >= 14)
        return paletteRed;
    if (dot >= 11)
        return paletteMagentaMeter;
    return paletteWhite;
}

void KelvoLEDBar::resized()
{
    meter::layoutDots (segmentRects, getWidth(), getHeight(), true);
    reset();
}

void KelvoLEDBar::uiTick()
{
    std::array<float, 2> values { meter::levelFloorDb, meter::levelFloorDb };

    if (processor != nullptr)
    {
        values[0] = juce::jlimit (meter::levelFloorDb, meter::levelCeilingDb, processor->outputLevelDb[0].load (std::memory_order_relaxed));
        values[1] = isMono() ? values[0] : juce::jlimit (meter::levelFloorDb, meter::levelCeilingDb, processor->outputLevelDb[1].load (std::memory_order_relaxed));
    }

    if (readingsAreStale())
        values = { meter::levelFloorDb, meter::levelFloorDb };

    bool changed = false;

    for (size_t column = 0; column < 2; ++column)
    {
        // The clamp above lets NaN through, since its comparisons all fail, so NaN is turned into
        // the floor here.
        const float v = std::isfinite (values[column]) ? values[column] : meter::levelFloorDb;
        auto& shown = displayDb[column];
        // Shown at -6 dB with a new level of -20, the bar falls to -7.3125; with -6.5 it stops at
        // -6.5, so a fall does not overshoot the reading.
        shown = v >= shown ? v : juce::jmax (v, shown - meter::levelFallPerTickDb);

        // The call stands left of the ||, so that it runs for each dot even once changed is true;
        // swapped round, the remaining dots would freeze for that tick.
        for (size_t dot = 0; dot < static_cast<size_t> (meter::numDots); ++dot)
            changed = meter::smoothBrightness (segmentBrightness[column][dot], meter::levelTarget (segmentThresholds, dot, shown)) || changed;
    }

    if (changed)
        repaint();
}

void KelvoLEDBar::paint (juce::Graphics& g)
{
    meter::paintDots (g, segmentRects, segmentBrightness, offColour, [] (size_t dot) { return litColourFor (dot); });
}

//==============================================================================
KelvoGRBar::KelvoGRBar (KelvoAudioProcessor* source)
    : DotMeter (source, reductionThresholdsDb)
{
    reset();
}

void KelvoGRBar::reset()
{
    resetTo (0.0f);
}

void KelvoGRBar::resized()
{
    meter::layoutDots (segmentRects, getWidth(), getHeight(), false);
    reset();
}

void KelvoGRBar::uiTick()
{
    std::array<float, 2> values { 0.0f, 0.0f };

    if (processor != nullptr)
    {
        values[0] = juce::jmin (processor->totalGainReductionDb[0].load (std::memory_order_relaxed), 0.0f);
        values[1] = isMono() ? values[0] : juce::jmin (processor->totalGainReductionDb[1].load (std::memory_order_relaxed), 0.0f);
    }

    if (readingsAreStale())
        values = { 0.0f, 0.0f };

    bool changed = false;

    for (size_t column = 0; column < 2; ++column)
    {
        const float v = std::isfinite (values[column]) ? juce::jlimit (meter::reductionFloorDb, 0.0f, values[column]) : 0.0f;
        auto& shown = displayDb[column];
        // More reduction is a lower number, so the comparison is reversed: from -6 dB with a
        // reading of 0 the bar recovers to -5.4, with -5.8 it stops at -5.8.
        shown = v <= shown ? v : juce::jmin (v, shown + meter::reductionRecoveryPerTickDb);

        for (size_t dot = 0; dot < static_cast<size_t> (meter::numDots); ++dot)
            changed = meter::smoothBrightness (segmentBrightness[column][dot], meter::reductionTarget (segmentThresholds, dot, shown)) || changed;
    }

    if (changed)
        repaint();
}

void KelvoGRBar::paint (juce::Graphics& g)
{
    meter::paintDots (g, segmentRects, segmentBrightness, offColour, [] (size_t) { return palettePink; });
}

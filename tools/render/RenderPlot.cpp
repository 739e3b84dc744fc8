/*
 * Condenses a render into a limited number of time spans and draws them as an image with a level
 * panel above a gain reduction panel. LevelTrace is sized from the total length first, addInput
 * and addOutput then fold the blocks into its spans, and drawLevelPlot reads the result once the
 * blocks are in. A span keeps only extremes, so short peaks survive however long the file is. Grid
 * lines and curves use the same mapping from dB to pixels and the same panel rectangles; changing
 * one side alone would make the picture misread.
 */
#include "RenderPlot.h"

#include "ui/Fonts.h"

#include <cmath>

namespace kelvo::render
{
namespace
{
    // Levels beyond this range are clamped to the panel's edge when drawn. In steps of 6 dB it
    // gives twelve grid lines.
    constexpr float levelTopDb = 6.0f;
    constexpr float levelBottomDb = -60.0f;
    // Keeps slight reduction looking slight: 0.5 dB fills a twelfth of the panel instead of all of
    // it.
    constexpr float smallestReductionScaleDb = 6.0f;

    const juce::Colour backgroundColour (0xff16161c);
    const juce::Colour gridColour (0xff34343f);
    const juce::Colour textColour (0xffd8d8e0);
    const juce::Colour inputColour (0xff7a7a88);
    const juce::Colour outputColour (0xff3fa9f5);
    const juce::Colour reductionColour (0xfff2545b);

    // Silence has no finite logarithm, so it becomes -1000 dB, far below the level scale, and is
    // clamped to the floor later. A gain of 0.5 gives about -6 dB.
    float toDb (float gain) { return gain > 0.0f ? 20.0f * std::log10 (gain) : -1000.0f; }

    /** A step between time ticks from 1, 2 and 5 times a power of ten that gives at most ten. */
    double tickStepSeconds (double duration)
    {
        // Tries 0.001, 0.002, 0.005, 0.01 and so on, and takes the first that fits: for 37 s, 2
        // gives 18.5 steps and 5 gives 7.4, so 5 is returned. The loop has no other end, so the
        // duration must be finite.
        for (double decade = 0.001;; decade *= 10.0)
            for (const auto multiple : { 1.0, 2.0, 5.0 })
                if (duration / (decade * multiple) <= 10.0)
                    return decade * multiple;
    }

    juce::String tickText (double value, double step)
    {
        // Uses as many decimals as the step needs to keep neighbouring labels distinct: none for
        // 5, one for 0.2, two for 0.05.
        const auto decimals = step >= 1.0 ? 0 : step >= 0.1 ? 1
                                            : step >= 0.01  ? 2
                                                            : 3;
        return juce::String (value, decimals);
    }

    /** The panels' areas: the level above, the gain reduction below, room for labels around. */
    struct Layout
    {
        juce::Rectangle<float> levels, reduction;
    };

    Layout layout()
    {
        // Each removeFrom call cuts a strip off area and shrinks it, so the order below decides
        // the result. At 1200 x 600 pixels, 1098 x 508 remain for the panels and the gap between
        // them.
        auto area = juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (plotWidth), static_cast<float> (plotHeight));
        area.removeFromTop (40.0f); // title and legend
        area.removeFromLeft (78.0f); // vertical axis labels
        area.removeFromRight (24.0f);
        area.removeFromBottom (52.0f); // time axis
        Layout l;
        // The share is taken before the gap is cut: of 508 pixels the levels get 304.8, and after
        // the gap 187.2 are left for the reduction.
        l.levels = area.removeFromTop (area.getHeight() * 0.6f);
        area.removeFromTop (16.0f);
        l.reduction = area;
        return l;
    }

    void drawVerticalLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> panel)
    {
        // Restores the unrotated transform on return; without it everything drawn later would be
        // turned as well.
        juce::Graphics::ScopedSaveState save (g);
        const auto centre = juce::Point<float> (16.0f, panel.getCentreY());
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
        // The rectangle is laid out before the rotation, so its width becomes the label's height
        // on screen. The extra 40 pixels let a label run past a short panel.
        g.drawText (text, juce::Rectangle<float> (panel.getHeight() + 40.0f, 18.0f).withCentre (centre), juce::Justification::centred);
    }

    /** Horizontal grid lines with their dB values at the panel's left. */
    void drawDbScale (juce::Graphics& g, juce::Rectangle<float> panel, float topDb, float bottomDb, float stepDb)
    {
        // The small tolerance keeps the bottom line when repeated subtraction lands a little below
        // bottomDb.
        for (auto db = topDb; db >= bottomDb - 0.001f; db -= stepDb)
        {
            // y grows downwards, so topDb maps to the panel's upper edge. On the level scale, -27
            // dB falls exactly halfway.
            const auto y = juce::jmap (db, topDb, bottomDb, panel.getY(), panel.getBottom());
            g.setColour (gridColour);
            g.drawHorizontalLine (juce::roundToInt (y), panel.getX(), panel.getRight());
            g.setColour (textColour);
            g.drawText (juce::String (juce::roundToInt (db)), juce::Rectangle<float> (panel.getX() - 44.0f, y - 8.0f, 38.0f, 16.0f), juce::Justification::centredRight);
        }
    }

    /** The area between a level curve and the panel's floor (or, for reduction, its top). */
    juce::Path filledCurve (const std::vector<float>& valuesDb, juce::Rectangle<float> panel, float topDb, float bottomDb, bool hangsFromTop)
    {
        juce::Path path;
        const auto baseY = hangsFromTop ? panel.getY() : panel.getBottom();
        // With no values the loop is skipped, so nothing is divided by zero and the path stays on
        // the base line.
        const auto count = static_cast<float> (valuesDb.size());
        path.startNewSubPath (panel.getX(), baseY);
        for (size_t i = 0; i < valuesDb.size(); ++i)
        {
            const auto db = juce::jlimit (bottomDb, topDb, valuesDb[i]);
            const auto y = juce::jmap (db, topDb, bottomDb, panel.getY(), panel.getBottom());
            // Each value becomes a flat step, and its right edge is the left edge of the next, so
            // the area has no gaps.
            const auto x0 = panel.getX() + panel.getWidth() * static_cast<float> (i) / count;
            const auto x1 = panel.getX() + panel.getWidth() * static_cast<float> (i + 1) / count;
            path.lineTo (x0, y);
            path.lineTo (x1, y);
        }
        path.lineTo (panel.getRight(), baseY);
        path.closeSubPath();
        return path;
    }
} // namespace

// A negative length counts as zero, and at least one span of at least one frame exists, which
// keeps the division in forEachSpan valid.
LevelTrace::LevelTrace (juce::int64 totalFrames, double sampleRate, int maxBins)
    : frames (std::max<juce::int64> (totalFrames, 0)),
      rate (sampleRate)
{
    const auto bins = std::max<juce::int64> (1, maxBins);
    // Rounding up keeps the spans within maxBins: 1000 frames in 300 bins give 4 frames per span
    // and 250 spans. Rounding down would give 3 and need 334.
    framesPerSpan = std::max<juce::int64> (1, (frames + bins - 1) / bins);
    spans.resize (static_cast<size_t> (std::max<juce::int64> (1, (frames + framesPerSpan - 1) / framesPerSpan)));
}

// Cuts a block at span borders and passes update the span with the offset and length inside the
// block. With 4 frames per span, 5 samples from position 6 become 2 samples at offset 0 for span 1
// and 3 at offset 2 for span 2.
template <typename Update>
void LevelTrace::forEachSpan (juce::int64 position, int numSamples, Update&& update)
{
    for (juce::int64 start = position; start < position + numSamples;)
    {
        const auto index = static_cast<size_t> (start / framesPerSpan);
        // Samples beyond the length given to the constructor are dropped; all later ones in the
        // block lie beyond it too.
        if (index >= spans.size())
            break;
        const auto end = std::min (position + numSamples, static_cast<juce::int64> (index + 1) * framesPerSpan);
        update (spans[index], static_cast<int> (start - position), static_cast<int> (end - start));
        start = end;
    }
}

// The loudest channel sets the peak. Taking the maximum with the stored value lets several small
// blocks share a span.
void LevelTrace::addInput (juce::int64 position, const juce::AudioBuffer<float>& block, int numSamples)
{
    forEachSpan (position, numSamples, [&] (Span& span, int offset, int length) {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            span.inputPeak = std::max (span.inputPeak, block.getMagnitude (ch, offset, length));
    });
}

// position must count on the same time line as in addInput, or the two curves shift against each
// other. reductionDb is one figure for the whole block and goes to each span the block touches.
void LevelTrace::addOutput (juce::int64 position, const juce::AudioBuffer<float>& block, int numSamples, float reductionDb)
{
    forEachSpan (position, numSamples, [&] (Span& span, int offset, int length) {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            span.outputPeak = std::max (span.outputPeak, block.getMagnitude (ch, offset, length));
        // Reduction is negative, so the minimum is the deepest: -3 followed by -5 leaves -5.
        span.reductionDb = std::min (span.reductionDb, reductionDb);
    });
}

juce::Image drawLevelPlot (const LevelTrace& trace, const juce::String& title)
{
    juce::Image image (juce::Image::RGB, plotWidth, plotHeight, true);
    juce::Graphics g (image);
    g.fillAll (backgroundColour);
    g.setFont (montserrat (13.0f));

    const auto l = layout();
    const auto& spans = trace.getSpans();

    std::vector<float> inputDb, outputDb, reductionDb;
    // The whole trace is scanned before drawing because the scale depends on its deepest value:
    // -7.2 dB gives a scale down to -9, and -2 dB one down to -6.
    float deepestReduction = 0.0f;
    for (const auto& span : spans)
    {
        inputDb.push_back (toDb (span.inputPeak));
        outputDb.push_back (toDb (span.outputPeak));
        reductionDb.push_back (span.reductionDb);
        deepestReduction = std::min (deepestReduction, span.reductionDb);
    }
    // The reduction scale reaches a multiple of 3 dB below the deepest reduction, at least 6 dB.
    const auto reductionBottomDb = -std::max (smallestReductionScaleDb, 3.0f * std::ceil (-deepestReduction / 3.0f));

    // Levels: the input behind, the output in front.
    drawDbScale (g, l.levels, levelTopDb, levelBottomDb, 6.0f);
    // Later drawing covers earlier drawing, so the grid lies under both curves; partial opacity
    // lets it and the input show through.
    g.setColour (inputColour.withAlpha (0.8f));
    g.fillPath (filledCurve (inputDb, l.levels, levelTopDb, levelBottomDb, false));
    g.setColour (outputColour.withAlpha (0.85f));
    g.fillPath (filledCurve (outputDb, l.levels, levelTopDb, levelBottomDb, false));

    // Gain reduction hangs from 0 dB at the top of its panel.
    drawDbScale (g, l.reduction, 0.0f, reductionBottomDb, reductionBottomDb <= -24.0f ? 6.0f : 3.0f);
    g.setColour (reductionColour);
    g.fillPath (filledCurve (reductionDb, l.reduction, 0.0f, reductionBottomDb, true));

    // Time axis under both panels.
    const auto duration = trace.getDurationSeconds();
    // The lower bound gives an empty trace a usable step, and the loop then draws a single tick at
    // 0.
    const auto step = tickStepSeconds (std::max (duration, 0.001));
    // The tolerance keeps a tick at the very end when the summed steps come out slightly above
    // duration.
    for (double t = 0.0; t <= duration + 1.0e-9; t += step)
    {
        // The test avoids dividing zero by zero for an empty trace. Both panels share their left
        // edge and width, so one x serves both.
        const auto x = l.levels.getX() + static_cast<float> (duration > 0.0 ? t / duration : 0.0) * l.levels.getWidth();
        g.setColour (gridColour);
        g.drawVerticalLine (juce::roundToInt (x), l.levels.getY(), l.levels.getBottom());
        g.drawVerticalLine (juce::roundToInt (x), l.reduction.getY(), l.reduction.getBottom());
        g.setColour (textColour);
        g.drawText (tickText (t, step), juce::Rectangle<float> (x - 30.0f, l.reduction.getBottom() + 4.0f, 60.0f, 16.0f), juce::Justification::centred);
    }

    g.setColour (textColour);
    g.drawText ("Time (s)", juce::Rectangle<float> (l.reduction.getX(), l.reduction.getBottom() + 24.0f, l.reduction.getWidth(), 18.0f), juce::Justification::centred);
    drawVerticalLabel (g, "Level (dBFS)", l.levels);
    drawVerticalLabel (g, "Gain reduction (dB)", l.reduction);

    // The frames come after the curves, whose fills would otherwise cover the edges.
    g.setColour (gridColour.brighter (0.3f));
    g.drawRect (l.levels);
    g.drawRect (l.reduction);

    // Title and legend.
    g.setColour (textColour);
    g.setFont (montserrat (15.0f));
    // The title ends at 60 percent of the width, about 659 of 1098 pixels, and the legend starts
    // at 718, so they stay apart.
    g.drawText (title, juce::Rectangle<float> (l.levels.getX(), 8.0f, l.levels.getWidth() * 0.6f, 24.0f), juce::Justification::centredLeft);
    g.setFont (montserrat (13.0f));
    auto legend = juce::Rectangle<float> (l.levels.getRight() - 380.0f, 12.0f, 380.0f, 16.0f);
    for (const auto& [name, colour] : { std::pair<const char*, juce::Colour> { "Input", inputColour },
                                        std::pair<const char*, juce::Colour> { "Output", outputColour },
                                        std::pair<const char*, juce::Colour> { "Gain reduction", reductionColour } })
    {
        // The strip shrinks from 380 to 280 to 180 pixels, so the first two items get 100 and the
        // last, with the longest name, gets 150.
        auto item = legend.removeFromLeft (legend.getWidth() > 250.0f ? 100.0f : 150.0f);
        g.setColour (colour);
        // Cutting the colour swatch also shortens item, so the name starts behind it.
        g.fillRect (item.removeFromLeft (14.0f).reduced (0.0f, 2.0f));
        g.setColour (textColour);
        g.drawText (name, item.withTrimmedLeft (6.0f), juce::Justification::centredLeft);
    }
    return image;
}
} // namespace kelvo::render

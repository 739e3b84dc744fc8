// One animation tick of the open editor while the meters show a loud, moving signal: the shared
// ticker's callbacks, then the repaints they asked for, painted into an image the window's size
// the way the window would paint them (only the invalidated areas).

#include "editor/PluginEditor.h"
#include "helpers/RepaintRecorder.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void feedLoudMovingSignal (KelvoAudioProcessor& processor, int tick)
{
    // About 3 Hz of level movement at the tick rate, peaks just under full scale, 3..14 dB of
    // gain reduction, the two channels apart.
    const auto phase = static_cast<float> (tick) * 0.3f;
    processor.outputLevelDb[0].store (-3.0f + 2.5f * std::sin (phase));
    processor.outputLevelDb[1].store (-5.0f + 4.0f * std::sin (phase * 1.3f));
    processor.totalGainReductionDb[0].store (-8.5f + 5.5f * std::sin (phase * 0.7f));
    processor.totalGainReductionDb[1].store (-6.0f + 3.0f * std::cos (phase));
    processor.meterUpdateCount.fetch_add (1);
}

void editorTick (benchmark::State& state)
{
    UiClock::ScopedManual clock;
    KelvoAudioProcessor processor;
    KelvoAudioProcessorEditor editor (processor);
    editor.setVisible (true);
    if (state.range (0) != 0)
        editor.setAdvancedPanelOpen (true); // its card lies over both meters

    auto* recorder = new RepaintRecorder (editor);
    editor.setCachedComponentImage (recorder);
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    int tick = 0;
    double paintedPixels = 0.0;
    for (auto _ : state)
    {
        feedLoudMovingSignal (processor, tick++);
        clock.advance (TavUiTicker::intervalMs);
        TavUiTicker::instance().timerCallback();

        if (! recorder->region.isEmpty())
        {
            juce::Graphics g (image);
            g.reduceClipRegion (recorder->region);
            editor.paintEntireComponent (g, true);
            for (const auto& r : recorder->region)
                paintedPixels += static_cast<double> (r.getWidth() * r.getHeight());
            recorder->region.clear();
        }
        benchmark::DoNotOptimize (image.getPixelAt (700, 300));
    }

    state.counters["painted_px_per_tick"] = benchmark::Counter (paintedPixels / static_cast<double> (juce::jmax (1, tick)));
    editor.setCachedComponentImage (nullptr);
}
} // namespace

BENCHMARK (editorTick)->ArgName ("advancedPanelOpen")->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class KelvoAudioProcessor;

/** The plug-in window: a fixed 800 x 480 editor. Message thread only. */
class KelvoAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int windowWidth = 800;
    static constexpr int windowHeight = 480;

    explicit KelvoAudioProcessorEditor (KelvoAudioProcessor& owner);
    ~KelvoAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;

private:
    KelvoAudioProcessor& kelvo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioProcessorEditor)
};

#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

KelvoAudioProcessorEditor::KelvoAudioProcessorEditor (KelvoAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      kelvo (owner)
{
    setSize (windowWidth, windowHeight);
}

KelvoAudioProcessorEditor::~KelvoAudioProcessorEditor() = default;

void KelvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1b1f));
    g.setColour (juce::Colours::white);
    g.setFont (28.0f);
    g.drawText (kelvo.getName(), getLocalBounds(), juce::Justification::centred);
}

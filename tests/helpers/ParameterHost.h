#pragma once

#include "processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kelvo::test
{
/** The smallest processor that carries Kelvo's parameter tree: for tests of code that only talks
    to the tree, without the chain or a preset store of the processor's own.
*/
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost()
        : state (*this, nullptr, params::stateType, params::createParameterLayout())
    {}

    juce::AudioProcessorValueTreeState state;

    /** The plain value of a parameter, as a preset file stores it. */
    float plain (const char* id) const
    {
        auto* parameter = state.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    void setPlain (const char* id, float value)
    {
        auto* parameter = state.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace kelvo::test

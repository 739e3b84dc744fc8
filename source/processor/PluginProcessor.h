#pragma once

#include "processor/Parameters.h"
#include "processor/SignalChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The Kelvo plug-in instance the host creates.

    Threads: the host's audio thread calls processBlock(); the message thread runs construction,
    destruction, createEditor() and the state calls; prepareToPlay() and reset() run on a host thread
    while processing is stopped. parameterChanged() may arrive on any thread and only touches atomics.
*/
class KelvoAudioProcessor : public juce::AudioProcessor
    , public juce::ChangeBroadcaster
    , public juce::AudioProcessorValueTreeState::Listener
    , public juce::AsyncUpdater
{
public:
    KelvoAudioProcessor();
    ~KelvoAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }

    /** Samples per chunk the chain can process in one go: max(host block, 32768). */
    int getBlockCapacity() const noexcept { return chain.getBlockCapacity(); }
    double getProcessingSampleRate() const noexcept { return chain.getSampleRate(); }

    /** The chain's limiter states, for tests and the editor's developer panel. */
    const ClampLimiter& getClamp() const noexcept { return chain.getClamp(); }

    // Set by the editor on the message thread, read once per block by the audio thread.
    int clampShape = 0;
    int inputFiltersBypassed = 0;
    int secondClampShape = 0;

    // Meter feed, written by the audio thread after every processed block.
    std::array<std::atomic<float>, 2> outputLevelDb;
    std::array<std::atomic<float>, 2> totalGainReductionDb;
    std::atomic<int> meterUpdateCount { 0 };

    std::atomic<bool> stateJustApplied { false };
    std::atomic<bool> uiStateNotifyPending { false };

private:
    static BusesProperties makeBusesProperties();
    ChainSettings snapshotSettings() noexcept;
    void publishMeters (const MeterReadings& readings) noexcept;

    juce::AudioProcessorValueTreeState parameters;

    /** Raw parameter values, fetched once by ID, in the order the chain reads them. */
    struct ParameterValues
    {
        std::atomic<float>* inGainDb = nullptr;
        std::atomic<float>* outGainDb = nullptr;
        std::atomic<float>* bypassOn = nullptr;
        std::atomic<float>* clampCeilDb = nullptr;
        std::atomic<float>* releaseMs = nullptr;
        std::atomic<float>* inputHpf = nullptr;
        std::atomic<float>* inputLpf = nullptr;
        std::atomic<float>* warm = nullptr;
        std::atomic<float>* trafo = nullptr;
        std::atomic<float>* tube = nullptr;
        std::atomic<float>* clara = nullptr;
        std::atomic<float>* grit = nullptr;
        std::atomic<float>* fx = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* safeLimiterMode = nullptr;
        std::atomic<float>* clampLinkMode = nullptr;
    };
    ParameterValues values;
    std::atomic<float> missingParameter { 0.0f };

    SignalChain chain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioProcessor)
};

/** The plug-in factory the format wrappers call; tools and tests create instances the same way. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

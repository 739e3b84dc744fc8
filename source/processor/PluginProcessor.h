#pragma once

#include "processor/Parameters.h"
#include "processor/SignalChain.h"
#include "state/PresetStore.h"
#include "state/SlotState.h"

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

    /** The preset folders and files; message thread only. */
    PresetStore& getPresetStore() noexcept { return presetStore; }

    /** Samples per chunk the chain can process in one go: the host block within 32768 to 131072. */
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

    //==============================================================================
    // A/B slots and dirty tracking. Slot indices are clamped: below 0 is A, above 1 is B.
    // Message thread or the host's state thread; parameterChanged() from any thread.

    void switchToA();
    void switchToB();
    void toggleAB();
    bool copySlot (int sourceSlot, int targetSlot);
    bool copyActiveSlotToOther();
    bool resetSlotToDefaults (int slot);
    bool readSlotSnapshot (int slot, juce::MemoryBlock& out);
    bool writeSlot (int slot, const juce::MemoryBlock& block);
    void setSlotMeta (int slot, const juce::String& presetKey, bool wasDirty, bool hadBaseline, const std::vector<float>& baselineValues);
    void captureBaseline (int slot);
    void ensureBaseline (int slot);
    void recomputeDirtyMask (int slot);
    void markPresetLoaded (int slot, const juce::String& presetKey);
    void setSlotPresetKey (int slot, const juce::String& presetKey);
    juce::String getSlotPresetKey (int slot) const;
    bool isSlotDirty (int slot) const noexcept;
    bool slotHasBaseline (int slot) const noexcept;
    int32_t getSlotDirtyMask (int slot) const noexcept;
    std::array<float, kelvo::state::numTracked> getSlotBaseline (int slot) const noexcept;
    void muteDirtyTracking (int milliseconds = 250) noexcept;
    bool isDirtyTrackingMuted() const noexcept;
    void notifyUiStateChanged() noexcept;

    /** Replaces the live parameters with a slot tree, keeping the current bypass; false for a tree
        of another type.
    */
    bool applySlotTree (juce::ValueTree tree);

    /** Loads the preset a key names into the live parameters and records it as the active slot's
        preset with a fresh baseline, as the preset commands do: bypass never changes, and
        "Factory/Default" switches the six character stages off and the link to stereo whatever
        the file says. Anything but `loaded` leaves the parameters, the slot's key and its
        baseline as they were. Message thread.
    */
    PresetLoadResult loadPresetByKey (const juce::String& key);

    /** The millisecond clock of the dirty-tracking mute; tests replace it to step time by hand. */
    using MillisecondClock = juce::uint32 (*)();
    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock.store (clock); }

    std::atomic<bool> isStateA { true };
    std::atomic<int> activeSlotIndex { 0 };
    std::atomic<bool> uiShortcutsEnabled { true };
    std::atomic<int> uiStateRevision { 0 };
    std::atomic<bool> uiStateNotifyPending { false };
    std::atomic<bool> stateJustApplied { false };

private:
    static int clampSlot (int slot) noexcept { return slot < 0 ? 0 : (slot > 1 ? 1 : slot); }
    void captureLiveState (juce::MemoryBlock& out);
    bool isSlotBlobUsable (const juce::MemoryBlock& blob) const;
    juce::MemoryBlock copySlotData (int slot) const;
    void storeSlotData (int slot, const juce::MemoryBlock& blob);
    void switchTo (int slot);
    void setUpSlotsAtConstruction();
    void primeSlotsOnFirstPrepare();
    bool sameComparisonKey (int trackedIndex, float normalisedA, float normalisedB) const;
    void restoreBareParameterTree (const juce::XmlElement& xml);
    void restoreSession (const juce::XmlElement& xml);

    /** Loads the start-up preset into the live parameters; false when there is none to load. */
    bool loadStartupPreset();

    /** The key a slot without one falls back to. */
    juce::String fallbackPresetKey() const;

    /** Delivers change notifications raised off the message thread. */
    struct NotificationPoller : juce::Timer
    {
        explicit NotificationPoller (KelvoAudioProcessor& o)
            : owner (o)
        {}
        void timerCallback() override;
        KelvoAudioProcessor& owner;
    };

    static BusesProperties makeBusesProperties();
    ChainSettings snapshotSettings() noexcept;
    void publishMeters (const MeterReadings& readings) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    PresetStore presetStore;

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

    std::array<kelvo::state::SlotState, 2> slots;
    std::array<juce::RangedAudioParameter*, kelvo::state::numTracked> trackedParameters {};
    bool slotsPrimed = false;
    std::atomic<juce::uint32> dirtyTrackingMutedUntil { 0 };
    std::atomic<MillisecondClock> millisecondClock { &juce::Time::getMillisecondCounter };

    /** Guards the two slot blobs, nothing else. */
    mutable juce::SpinLock slotLock;

    /** Serialises whole slot and session operations between the message thread and a host thread
        that saves or restores the state; never taken on the audio thread.
    */
    mutable juce::CriticalSection slotOperationLock;

    NotificationPoller notificationPoller { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioProcessor)
};

/** The plug-in factory the format wrappers call; tools and tests create instances the same way. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

#pragma once

#include "processor/MessageThreadHold.h"
#include "processor/Parameters.h"
#include "processor/dsp/SignalChain.h"
#include "state/PresetStore.h"
#include "state/SlotModel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <limits>
#include <optional>

/** The Kelvo plug-in instance the host creates.

    Threads: the host's audio thread calls processBlock(); the message thread runs createEditor() and
    the state calls, and usually construction and destruction (some hosts create and delete the
    instance on a thread of their own: see the destructor); prepareToPlay() and reset() run on a
    host thread while processing is stopped. parameterChanged() may arrive on any thread and only touches atomics.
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

    /** setStateInformation() that says what it made of the state: whether it was taken, and
        which damaged slots or baselines fell back (see SlotModel::restoreSession()).
    */
    kelvo::state::SessionRestoreResult restoreState (const void* data, int sizeInBytes) { return slotModel.restoreSession (data, sizeInBytes); }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return parameters; }

    /** The preset folders and files; message thread only. */
    PresetStore& getPresetStore() noexcept { return presetStore; }

    /** Samples per chunk the chain can process in one go: the host block within 32768 to 131072. */
    int getBlockCapacity() const noexcept { return chain.getBlockCapacity(); }
    double getProcessingSampleRate() const noexcept { return chain.getSampleRate(); }

    /** The seed trafo's random drift starts from at every later prepareToPlay(), so that renders
        repeat exactly; nothing (the plug-in's way) draws a fresh seed each time. Call while
        processing is stopped.
    */
    void setTrafoDriftSeed (std::optional<juce::int64> seed) noexcept;

    /** The chain's limiter states, for tests and the editor's developer panel. */
    const ClampLimiter& getClamp() const noexcept { return chain.getClamp(); }

    // Set by the editor on the message thread, read once per block by the audio thread.
    std::atomic<int> clampShape { 0 };
    std::atomic<int> inputFiltersBypassed { 0 };
    // The editor's own.
    int secondClampShape = 0;

    // Meter feed, written by the audio thread after every processed block.
    std::array<std::atomic<float>, 2> outputLevelDb;
    std::array<std::atomic<float>, 2> totalGainReductionDb;
    std::atomic<int> meterUpdateCount { 0 };

    //==============================================================================
    // A/B slots, dirty tracking and the session state live in the slot model (see its class
    // comment for threads and locks); these forward to it. Slot indices are clamped: below 0 is A,
    // above 1 is B.

    void switchToA() { slotModel.switchTo (0); }
    void switchToB() { slotModel.switchTo (1); }
    void toggleAB() { slotModel.toggleAB(); }
    bool copySlot (int sourceSlot, int targetSlot) { return slotModel.copySlot (sourceSlot, targetSlot); }
    bool copyActiveSlotToOther() { return slotModel.copyActiveSlotToOther(); }
    bool resetSlotToDefaults (int slot) { return slotModel.resetSlotToDefaults (slot); }
    bool readSlotSnapshot (int slot, juce::MemoryBlock& out) { return slotModel.readSlotSnapshot (slot, out); }
    bool writeSlot (int slot, const juce::MemoryBlock& block) { return slotModel.writeSlot (slot, block); }
    void setSlotMeta (int slot, const juce::String& presetKey, bool wasDirty, bool hadBaseline, const std::vector<float>& baselineValues)
    {
        slotModel.setSlotMeta (slot, presetKey, wasDirty, hadBaseline, baselineValues);
    }
    void captureBaseline (int slot) { slotModel.captureBaseline (slot); }
    void ensureBaseline (int slot) { slotModel.ensureBaseline (slot); }
    void recomputeDirtyMask (int slot) { slotModel.recomputeDirtyMask (slot); }
    void markPresetLoaded (int slot, const juce::String& presetKey) { slotModel.markPresetLoaded (slot, presetKey); }
    void setSlotPresetKey (int slot, const juce::String& presetKey) { slotModel.setSlotPresetKey (slot, presetKey); }
    juce::String getSlotPresetKey (int slot) const { return slotModel.getSlotPresetKey (slot); }
    bool isSlotDirty (int slot) const noexcept { return slotModel.isSlotDirty (slot); }
    bool slotHasBaseline (int slot) const noexcept { return slotModel.slotHasBaseline (slot); }
    int32_t getSlotDirtyMask (int slot) const noexcept { return slotModel.getSlotDirtyMask (slot); }
    std::array<float, kelvo::state::numTracked> getSlotBaseline (int slot) const noexcept { return slotModel.getSlotBaseline (slot); }
    void muteDirtyTracking (int milliseconds = 250) noexcept { slotModel.muteDirtyTracking (milliseconds); }
    bool isDirtyTrackingMuted() const noexcept { return slotModel.isDirtyTrackingMuted(); }
    void notifyUiStateChanged() noexcept { slotModel.notifyUiStateChanged(); }
    bool applySlotTree (juce::ValueTree tree) { return slotModel.applySlotTree (std::move (tree)); }

    bool copySlotState (int slot, kelvo::state::SlotClipboardEntry& out) { return slotModel.copySlotState (slot, out); }
    bool pasteSlotState (int slot, const kelvo::state::SlotClipboardEntry& entry) { return slotModel.pasteSlotState (slot, entry); }

    /** Loads a preset by key as the preset commands do; see SlotModel::loadPresetByKey. */
    PresetLoadResult loadPresetByKey (const juce::String& key) { return slotModel.loadPresetByKey (key); }

    using MillisecondClock = kelvo::state::SlotModel::MillisecondClock;
    void setMillisecondClock (MillisecondClock clock) noexcept { slotModel.setMillisecondClock (clock); }

private:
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

    // Declared before every member a message-thread callback reaches, so it goes after them all.
    MessageThreadHold teardownHold;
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

    /** A raw filter value and its snapped frequency, so the snap runs only when the value moved.
        Audio thread only (snapshotSettings()); NaN never matches, so the first block snaps.
    */
    struct SnappedFilter
    {
        float raw = std::numeric_limits<float>::quiet_NaN();
        float snappedHz = 0.0f;
    };
    SnappedFilter snappedHpf, snappedLpf;

    /** Set by parameterChanged() (any thread) when a parameter the chain reads moved: the audio
        thread takes the settings afresh only then, or when the editor changed clampShape or
        inputFiltersBypassed, and otherwise hands the chain the settings it took last.
    */
    std::atomic<bool> settingsMoved { true };
    ChainSettings blockSettings; // audio thread, and prepareToPlay() while processing is stopped

    SignalChain chain;
    kelvo::state::SlotModel slotModel;
    NotificationPoller notificationPoller { *this };

public:
    // The slot model's shared flags, under the names the editor and the audio thread use.
    std::atomic<bool>& isStateA { slotModel.isStateA };
    std::atomic<int>& activeSlotIndex { slotModel.activeSlotIndex };
    std::atomic<bool>& uiShortcutsEnabled { slotModel.uiShortcutsEnabled };
    std::atomic<int>& uiStateRevision { slotModel.uiStateRevision };
    std::atomic<bool>& uiStateNotifyPending { slotModel.uiStateNotifyPending };
    std::atomic<bool>& stateJustApplied { slotModel.stateJustApplied };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioProcessor)
};

/** The plug-in factory the format wrappers call; tools and tests create instances the same way. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

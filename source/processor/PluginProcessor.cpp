#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "ui/WindowManagerAtoms.h"

namespace
{
bool isOn (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed) > 0.5f;
}

int choiceIndex (const std::atomic<float>* value) noexcept
{
    return static_cast<int> (value->load (std::memory_order_relaxed));
}

float plain (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}
} // namespace

KelvoAudioProcessor::BusesProperties KelvoAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

KelvoAudioProcessor::KelvoAudioProcessor()
    : juce::AudioProcessor (makeBusesProperties()),
      parameters (*this, nullptr, kelvo::params::stateType, kelvo::params::createParameterLayout()),
      presetStore (parameters, PresetStore::defaultRootFolder ("Kelvo")),
      slotModel (parameters, presetStore, [this] { triggerAsyncUpdate(); })
{
    namespace ids = kelvo::params::ids;

    auto fetch = [this] (const char* id) {
        auto* raw = parameters.getRawParameterValue (id);
        return raw != nullptr ? raw : &missingParameter;
    };

    values.inGainDb = fetch (ids::inGainDb);
    values.outGainDb = fetch (ids::outGainDb);
    values.bypassOn = fetch (ids::bypassOn);
    values.clampCeilDb = fetch (ids::clampCeilDb);
    values.releaseMs = fetch (ids::releaseMs);
    values.inputHpf = fetch (ids::inputHpf);
    values.inputLpf = fetch (ids::inputLpf);
    values.warm = fetch (ids::warm);
    values.trafo = fetch (ids::trafo);
    values.tube = fetch (ids::tube);
    values.clara = fetch (ids::clara);
    values.grit = fetch (ids::grit);
    values.fx = fetch (ids::fx);
    values.mode = fetch (ids::mode);
    values.safeLimiterMode = fetch (ids::safeLimiterMode);
    values.clampLinkMode = fetch (ids::clampLinkMode);

    for (auto& level : outputLevelDb)
        level.store (-100.0f);
    for (auto& reduction : totalGainReductionDb)
        reduction.store (0.0f);

    // Every parameter, all of which the chain reads: processBlock() learns when one moved, and the
    // slot model takes the tracked ones among them.
    for (const auto* id : kelvo::params::hostOrder)
        parameters.addParameterListener (id, this);
    slotModel.setUpAtConstruction();
    notificationPoller.startTimer (50);
}

KelvoAudioProcessor::~KelvoAudioProcessor()
{
    // A host may delete the instance on its own thread while the message thread runs one of its
    // callbacks (the parameter state's timer writing values into the tree, the notification poller):
    // stopping a timer does not wait for a callback under way. The hold waits for it to end and
    // keeps the message thread parked until the members are gone.
    teardownHold.hold();
    notificationPoller.stopTimer();
    cancelPendingUpdate();
    for (const auto* id : kelvo::params::hostOrder)
        parameters.removeParameterListener (id, this);
}

const juce::String KelvoAudioProcessor::getName() const
{
    return "Kelvo";
}

void KelvoAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    slotModel.primeOnFirstPrepare();
    blockSettings = snapshotSettings();
    chain.prepare (sampleRate, samplesPerBlock, blockSettings);
}

void KelvoAudioProcessor::setTrafoDriftSeed (std::optional<juce::int64> seed) noexcept
{
    chain.setTrafoDriftSeed (seed);
}

void KelvoAudioProcessor::releaseResources()
{
    // Nothing is freed, and a queued editor notification stays queued: dropping it here would
    // leave the window showing a stale preset name or dirty mark.
}

ChainSettings KelvoAudioProcessor::snapshotSettings() noexcept
{
    ChainSettings s;
    s.inGainDb = plain (values.inGainDb);
    s.outGainDb = plain (values.outGainDb);
    s.bypassOn = isOn (values.bypassOn);
    s.clampCeilDb = plain (values.clampCeilDb);
    s.releaseMs = plain (values.releaseMs);
    // The snaps round: only when the raw value moved.
    const auto snap = [] (float raw, SnappedFilter& cache, float (*snapHz) (float) noexcept) noexcept {
        if (! (raw == cache.raw))
        {
            cache.raw = raw;
            cache.snappedHz = snapHz (raw);
        }
        return cache.snappedHz;
    };
    s.inputHpfHz = snap (plain (values.inputHpf), snappedHpf, kelvo::params::hpfSnap);
    s.inputLpfHz = snap (plain (values.inputLpf), snappedLpf, kelvo::params::lpfSnap);
    s.warm = isOn (values.warm);
    s.clara = isOn (values.clara);
    s.trafo = isOn (values.trafo);
    s.tube = isOn (values.tube);
    s.grit = isOn (values.grit);
    s.fx = isOn (values.fx);
    s.mode = choiceIndex (values.mode);
    s.safeLimiterMode = choiceIndex (values.safeLimiterMode);
    s.clampLinkMode = choiceIndex (values.clampLinkMode);
    s.clampShape = clampShape.load (std::memory_order_relaxed);
    s.inputFiltersBypassed = inputFiltersBypassed.load (std::memory_order_relaxed) != 0;
    return s;
}

void KelvoAudioProcessor::publishMeters (const MeterReadings& readings) noexcept
{
    for (size_t ch = 0; ch < 2; ++ch)
    {
        outputLevelDb[ch].store (readings.outputLevelDb[ch], std::memory_order_relaxed);
        totalGainReductionDb[ch].store (readings.totalGainReductionDb[ch], std::memory_order_relaxed);
    }
    // Only the audio thread counts: a plain load and store, without the locked add's cost.
    meterUpdateCount.store (meterUpdateCount.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void KelvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0)
        return;

    // A plain load first: the locked exchange is paid only in the block after a state recall.
    const auto recall = stateJustApplied.load (std::memory_order_relaxed) && stateJustApplied.exchange (false);
    // The parameters are read afresh only after one of them moved (a plain load first, the locked
    // exchange only then); the editor's two plain settings are compared every block.
    const auto moved = settingsMoved.load (std::memory_order_relaxed) && settingsMoved.exchange (false, std::memory_order_acquire);
    const auto snapshot = moved || blockSettings.clampShape != clampShape.load (std::memory_order_relaxed)
                          || blockSettings.inputFiltersBypassed != (inputFiltersBypassed.load (std::memory_order_relaxed) != 0);
    if (snapshot)
        blockSettings = snapshotSettings();
    MeterReadings readings;
    if (chain.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), blockSettings, recall, buffer.hasBeenCleared(), readings, ! snapshot))
        publishMeters (readings);
}

double KelvoAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool KelvoAudioProcessor::acceptsMidi() const { return false; }
bool KelvoAudioProcessor::producesMidi() const { return false; }

void KelvoAudioProcessor::reset()
{
    chain.reset();
}

juce::AudioProcessorEditor* KelvoAudioProcessor::createEditor()
{
    WindowManagerAtoms::prepareWindowSystem();
    return new KelvoAudioProcessorEditor (*this);
}

bool KelvoAudioProcessor::hasEditor() const { return true; }

int KelvoAudioProcessor::getNumPrograms() { return 1; }
int KelvoAudioProcessor::getCurrentProgram() { return 0; }
void KelvoAudioProcessor::setCurrentProgram (int) {}
// Hosts list the single program by name (an empty name fails VST3 validation and gives the LV2
// preset an empty label); the parameters themselves are the program.
const juce::String KelvoAudioProcessor::getProgramName (int) { return "Default"; }
void KelvoAudioProcessor::changeProgramName (int, const juce::String&) {}

bool KelvoAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

void KelvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    slotModel.writeSession (destData);
}

void KelvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    slotModel.restoreSession (data, sizeInBytes);
}

void KelvoAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // After the parameter state stored the new value: the audio thread's acquire sees it.
    settingsMoved.store (true, std::memory_order_release);
    slotModel.parameterChanged (parameterID);
}

void KelvoAudioProcessor::handleAsyncUpdate()
{
    if (uiStateNotifyPending.exchange (false))
        sendChangeMessage();
}

void KelvoAudioProcessor::NotificationPoller::timerCallback()
{
    if (owner.uiStateNotifyPending.load())
        owner.triggerAsyncUpdate();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvoAudioProcessor();
}

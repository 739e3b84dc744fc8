#pragma once

#include "processor/dsp/ClampLimiter.h"
#include "processor/dsp/ClaraStage.h"
#include "processor/dsp/FxStage.h"
#include "processor/dsp/GritStage.h"
#include "processor/dsp/InputFilters.h"
#include "processor/dsp/SafetyLimiter.h"
#include "processor/dsp/SilenceWatch.h"
#include "processor/dsp/TrafoStage.h"
#include "processor/dsp/TubeStage.h"
#include "processor/dsp/WarmStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <limits>
#include <optional>
#include <vector>

/** Every parameter the chain reads, snapshotted once at the top of a block, in plain units; the
    two filter frequencies already snapped (0 and 20001 mean off).
*/
struct ChainSettings
{
    float inGainDb = 0.0f;
    float outGainDb = 0.0f;
    bool bypassOn = false;
    float clampCeilDb = 0.0f;
    float releaseMs = 150.0f;
    float inputHpfHz = 0.0f;
    float inputLpfHz = 20001.0f;
    bool warm = false;
    bool clara = false;
    bool trafo = false;
    bool tube = false;
    bool grit = false;
    bool fx = false;
    int mode = 0;
    int safeLimiterMode = 1;
    int clampLinkMode = 0;
    int clampShape = 0;
    bool inputFiltersBypassed = false;

    bool operator== (const ChainSettings& o) const noexcept
    {
        return inGainDb == o.inGainDb && outGainDb == o.outGainDb && bypassOn == o.bypassOn && clampCeilDb == o.clampCeilDb
               && releaseMs == o.releaseMs && inputHpfHz == o.inputHpfHz && inputLpfHz == o.inputLpfHz && warm == o.warm
               && clara == o.clara && trafo == o.trafo && tube == o.tube && grit == o.grit && fx == o.fx && mode == o.mode
               && safeLimiterMode == o.safeLimiterMode && clampLinkMode == o.clampLinkMode && clampShape == o.clampShape
               && inputFiltersBypassed == o.inputFiltersBypassed;
    }
};

/** What one processed block hands to the meter feed. */
struct MeterReadings
{
    std::array<float, 2> outputLevelDb { -100.0f, -100.0f };
    std::array<float, 2> totalGainReductionDb { 0.0f, 0.0f };
};

/** The per-block signal chain: control lanes, the stages in their fixed order, soft bypass and the
    recall fade, run in place on up to two channels.

    Threads: prepare() and reset() run while processing is stopped; process() runs on the audio
    thread and never allocates, locks or waits.
*/
class SignalChain
{
public:
    /** The smallest block capacity, so hosts that announce tiny blocks still get room. */
    static constexpr int minimumCapacity = 32768;

    /** The largest block capacity: an absurd announced block size must not ask for gigabytes.
        Longer blocks are processed in chunks of this size, like any block above the capacity.
    */
    static constexpr int maximumCapacity = 1 << 17;

    /** The control lanes are rendered and the stages run in pieces of at most this many samples
        within a chunk, so the lanes need only this much memory whatever the block capacity.
    */
    static constexpr int laneLength = 512;

    /** The per-sample control lanes, rendered for each chunk before the sample loop. */
    enum Lane
    {
        inputGainLane,
        outputGainLane,
        bypassWetLane,
        hpCutoffLane,
        lpCutoffLane,
        hpAmountLane,
        lpAmountLane,
        ceilingLane,
        clipLevelLane,
        detectorThresholdLane,
        clampReleaseLane,
        warmAmountLane,
        claraAmountLane,
        trafoAmountLane,
        tubeAmountLane,
        gritAmountLane,
        fxAmountLane,
        modeLane,
        recallFadeLane,
        safetyAmountLane,
        safetyReleaseLane,
        linkBlendLane,
        numLanes
    };

    void prepare (double sampleRate, int maxBlockSize, const ChainSettings& settings);
    void reset() noexcept;

    /** Processes numSamples of numChannels (the first one or two are used) in place and fills the
        meter readings. startRecallFade starts the 15 ms fade from the last output after a state
        recall; inputIsSilent tells that the host marked the buffer as cleared. settingsAsLastCall
        tells that settings hold the values of the previous call, so they need no comparing. Returns
        false, doing nothing, for an empty block.
    */
    bool process (float* const* channels,
                  int numChannels,
                  int numSamples,
                  const ChainSettings& settings,
                  bool startRecallFade,
                  bool inputIsSilent,
                  MeterReadings& meters,
                  bool settingsAsLastCall = false) noexcept;

    /** The seed trafo's drift starts from at every later prepare() (see TrafoStage). */
    void setTrafoDriftSeed (std::optional<juce::int64> seed) noexcept { trafo.setDriftSeed (seed); }

    int getBlockCapacity() const noexcept { return capacity; }
    double getSampleRate() const noexcept { return sampleRate; }

    const ClampLimiter& getClamp() const noexcept { return clamp; }
    const SafetyLimiter& getSafety() const noexcept { return safety; }
    const InputFilters& getInputFilters() const noexcept { return inputFilters; }
    const TrafoStage& getTrafo() const noexcept { return trafo; }
    const GritStage& getGrit() const noexcept { return grit; }

private:
    /** What the sample loop needs to know about one rendered lane. */
    struct LaneState
    {
        float first = 0.0f;
        float last = 0.0f;
        bool wasSmoothing = false;
        bool isWritten = false;
        int length = 0;

        /** The lane holds first for the whole chunk. */
        bool isSteadyAt (float value) const noexcept { return ! wasSmoothing && first == value; }
        bool isSteadyAtOrBelow (float limit) const noexcept { return ! wasSmoothing && first <= limit; }

        bool moved (float tolerance) const noexcept { return wasSmoothing || std::abs (last - first) > tolerance; }
    };

    using Linear = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using Multiplicative = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    void setTargets (const ChainSettings& settings) noexcept;
    void jumpToTargets() noexcept;
    float* laneData (Lane index) noexcept { return lanes.data() + static_cast<size_t> (index) * static_cast<size_t> (laneLength); }

    /** A lane's values for the current chunk. A lane that stands still is only written out here,
        the first time something asks for it, so untouched constant lanes cost nothing.
    */
    const float* lane (Lane index) noexcept;

    template <typename Smoother>
    LaneState renderLane (Smoother& smoother, Lane index, int numSamples) noexcept;

    template <typename Smoother>
    void renderLaneIfChanged (Smoother& smoother, Lane index, int numSamples) noexcept;

    /** Renders the lanes for a piece; returns false, doing nothing, when every lane state still
        holds from the last piece (no smoother ran in it or was touched since, same length).
    */
    bool renderLanes (int numSamples) noexcept;

    /** What a piece's lane states decide, worked out once after the lanes were rendered and kept
        while they hold: the steady lanes' choices and the stages' lane pointers.
    */
    struct PiecePlan
    {
        bool appliesInputGain = false;
        bool appliesOutputGain = false;
        /** Both input filters' amounts stand at 0: the filters only follow the input. */
        bool filterAmountsOff = false;
        /** Warm, clara, trafo, tube and grit's amounts stand at or below the stage threshold. */
        bool colourBeforeClampOff = false;
        ColourChunk colour; // the mode's summary; the rest is set per piece and per stage
        ClampChunk clamp; // all but the peaks
        bool safetyRuns = false;
        SafetyChunk safety; // all but the input peak
        bool isFading = false;
        const float* fade = nullptr;
    };
    void planPiece() noexcept;

    /** One colour stage's chunk: its amount's summary into the chunk, beginChunk(), and only when
        that asks for it the lanes and processChunk(). Returns whether processChunk() ran.
    */
    template <typename Stage>
    bool runColourStage (Stage& stage, Lane amountLane, ColourChunk& chunk) noexcept;
    template <typename Stage>
    bool startColourStage (Stage& stage, Lane amountLane, ColourChunk& chunk) noexcept;
    /** startColourStage() up to processChunk(): the summaries, beginChunk() and, when that asks for
        it, the lanes. Returns whether processChunk() is due.
    */
    template <typename Stage>
    bool beginColourStage (Stage& stage, Lane amountLane, ColourChunk& chunk) noexcept;

    /** The input filters and warm over the chunk in one frame loop, so their frame-to-frame chains
        overlap, when the filters' cutoffs and warm's amount hold still (so warm runs every frame);
        false, with nothing done, otherwise. When clara's amount holds above its threshold too,
        clara runs in the same loop (claraRan tells). Results equal running them one after the other.
    */
    bool runInputFiltersWithWarm (ColourChunk& chunk, bool& claraRan) noexcept;
    /** Clara and trafo over the chunk, clara inside trafo's frame loop (see
        TrafoStage::processChunkAfter()), for a chunk in which clara's amount holds above its
        threshold, so it runs every frame (the caller checks), when trafo runs; clara alone when
        trafo turns out not to; false, with nothing done, when trafo does not run. Results equal
        running them one after the other.
    */
    bool runClaraInTrafo (ColourChunk& chunk) noexcept;
    /** The clamp's clip level J for the current chunk, from the ceiling lane. */
    const float* clipLevels (int numSamples) noexcept;
    void beginInputFilterChunk (bool isBypassed) noexcept;
    void resetSwitchedOnStages (const ChainSettings& settings, const float* const* channels, int numChannels, int numSamples) noexcept;
    void resetLimiterAndGritStates() noexcept;
    void processFullyBypassed (float* const* channels, int numChannels, int numSamples, MeterReadings& meters) noexcept;
    /** One piece of at most laneLength samples of a chunk. */
    KELVO_AVX_CLONES void processPiece (float* const* channels, int numChannels, int start, int numSamples, bool makeDryCopy, bool inputIsSilent) noexcept;

    double sampleRate = 44100.0;
    int capacity = 0;
    std::vector<float> dryLeft, dryRight;
    std::vector<float> lanes;

    std::array<Linear, numLanes> smoothers;
    Multiplicative hpCutoff, lpCutoff;
    std::array<LaneState, numLanes> laneStates;
    /** No smoother ran in the last rendered piece, settledLength long, and none has been touched
        since: the lane states still hold. Everything that sets a smoother clears it.
    */
    bool lanesSettled = false;
    int settledLength = 0;
    PiecePlan plan;
    /** plan was worked out from the lane states as they are; every render clears it. */
    bool planIsCurrent = false;

    InputFilters inputFilters;
    WarmStage warm;
    ClaraStage clara;
    TrafoStage trafo;
    TubeStage tube;
    GritStage grit;
    ClampLimiter clamp;
    FxStage fx;
    SafetyLimiter safety;
    /** Where a long silence in the input starts the limiter and grit states afresh. */
    SilenceWatch silence;

    /** A stage whose filters or envelopes are cleared when it is switched on: its switch, its
        amount lane, how to clear it, and what the chain remembers of it between blocks.
    */
    struct SwitchOnReset
    {
        bool ChainSettings::*isOn;
        Lane amountLane;
        void (*reset) (SignalChain&) noexcept;
        bool wasOn = false;
        bool isPending = false;
    };
    /** Some stage's isPending is set. */
    bool anyResetPending = false;
    std::array<SwitchOnReset, 4> switchOnResets { {
        { &ChainSettings::warm, warmAmountLane, [] (SignalChain& c) noexcept { c.warm.reset(); } },
        { &ChainSettings::clara, claraAmountLane, [] (SignalChain& c) noexcept { c.clara.reset(); } },
        { &ChainSettings::grit, gritAmountLane, [] (SignalChain& c) noexcept { c.grit.reset(); } },
        { &ChainSettings::fx, fxAmountLane, [] (SignalChain& c) noexcept { c.fx.reset(); } },
    } };

    // Block-to-block memory.
    float heldLeft = 0.0f, heldRight = 0.0f;
    float lastLeft = 0.0f, lastRight = 0.0f;
    int previousLinkMode = 0;
    int previousSafeMode = 1;
    double safeModeSampleRate = 0.0;
    int clipShape = 0;
    bool inputFiltersBypassed = false;

    /** A setting and the value last converted from it, so a conversion runs only when it moves. */
    struct Conversion
    {
        float from = std::numeric_limits<float>::quiet_NaN();
        float to = 0.0f;
    };
    Conversion inGainConversion, outGainConversion, ceilingConversion, releaseConversion;

    /** The settings the smoother targets were last set from; setTargets() runs again only when
        they differ (hasTargetSettings is false after prepare()).
    */
    ChainSettings targetSettings;
    bool hasTargetSettings = false;

    // Per-block meter accumulation.
    std::array<float, 2> clampMinGain { 1.0f, 1.0f };
    std::array<float, 2> safetyMinGain { 1.0f, 1.0f };
    std::array<float, 2> outputPeak { 0.0f, 0.0f };
};

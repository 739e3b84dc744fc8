#include "processor/dsp/SignalChain.h"

#include "processor/dsp/DspMath.h"
#include "processor/dsp/Vec4.h"

#include <algorithm>
#include <cmath>

namespace
{
// Ramp times of the control lanes, in seconds.
constexpr double gainRampSeconds = 0.020;
constexpr double cutoffRampSeconds = 0.025;
constexpr double hpAmountRampSeconds = 0.040;
constexpr double lpAmountRampSeconds = 0.030;
constexpr double modeRampSeconds = 0.030;
constexpr double recallRampSeconds = 0.015;
constexpr double safetyRampSeconds = 0.023;

using kelvo::dsp::dbToGain;
using kelvo::dsp::fadeCompleteLevel;
using kelvo::dsp::fadeOffLevel;
using kelvo::dsp::laneMoveTolerance;
using kelvo::dsp::silenceLevel;
using kelvo::dsp::smallestMeterGain;

// The meters' decibels come from the series logarithm: within 0.0001 dB of the library's and
// several times cheaper, which counts at the small blocks of live playing (four per block).
float levelDb (float peak) noexcept
{
    return kelvo::dsp::fastLevelToDb (peak);
}

float releaseCoefficient (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}

float peakOf (const float* data, int numSamples) noexcept
{
    return kelvo::dsp::peakMagnitude (data, numSamples);
}

void applyGain (float* data, const float* gain, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        data[i] *= gain[i];
}
} // namespace

void SignalChain::prepare (double newSampleRate, int maxBlockSize, const ChainSettings& settings)
{
    sampleRate = std::max (newSampleRate, 1.0);
    capacity = std::clamp (maxBlockSize, minimumCapacity, maximumCapacity);

    const auto size = static_cast<size_t> (capacity);
    dryLeft.assign (size, 0.0f);
    dryRight.assign (size, 0.0f);
    lanes.assign (static_cast<size_t> (laneLength) * numLanes, 0.0f);

    const auto rampFor = [] (int index) {
        switch (index)
        {
            case hpAmountLane:
                return hpAmountRampSeconds;
            case lpAmountLane:
                return lpAmountRampSeconds;
            case modeLane:
                return modeRampSeconds;
            case recallFadeLane:
                return recallRampSeconds;
            case safetyAmountLane:
            case safetyReleaseLane:
                return safetyRampSeconds;
            default:
                return gainRampSeconds;
        }
    };
    for (int i = 0; i < numLanes; ++i)
        smoothers[static_cast<size_t> (i)].reset (sampleRate, rampFor (i));
    hpCutoff.reset (sampleRate, cutoffRampSeconds);
    lpCutoff.reset (sampleRate, cutoffRampSeconds);

    // The release coefficient depends on the rate: no conversion is carried over.
    inGainConversion = outGainConversion = ceilingConversion = releaseConversion = {};
    hasTargetSettings = false;
    laneStates = {};
    lanesSettled = false;

    // Start every control where the current parameters put it, without a ramp.
    previousLinkMode = settings.clampLinkMode;
    previousSafeMode = settings.safeLimiterMode;
    safeModeSampleRate = sampleRate;
    smoothers[safetyReleaseLane].setCurrentAndTargetValue (
        releaseCoefficient (settings.safeLimiterMode == 2 ? SafetyLimiter::aggroReleaseSeconds : SafetyLimiter::safeReleaseSeconds, sampleRate));

    inputFilters.prepare (sampleRate, capacity);
    warm.prepare (sampleRate, capacity);
    clara.prepare (sampleRate, capacity);
    trafo.prepare (sampleRate, capacity);
    tube.prepare (sampleRate, capacity);
    grit.prepare (sampleRate, capacity);
    fx.prepare (sampleRate, capacity);

    const auto hp = settings.inputHpfHz;
    const auto lp = settings.inputLpfHz;
    hpCutoff.setCurrentAndTargetValue (inputFilters.startHighPassHz (hp));
    lpCutoff.setCurrentAndTargetValue (inputFilters.startLowPassHz (lp));
    inputFilters.setCutoffs (hpCutoff.getTargetValue(), lpCutoff.getTargetValue());

    setTargets (settings);
    jumpToTargets();
    smoothers[bypassWetLane].setCurrentAndTargetValue (settings.bypassOn ? 0.0f : 1.0f);
    smoothers[recallFadeLane].setCurrentAndTargetValue (1.0f);

    resetLimiterAndGritStates();
    silence.prepare (sampleRate);
    heldLeft = heldRight = lastLeft = lastRight = 0.0f;
    for (auto& stage : switchOnResets)
    {
        stage.wasOn = settings.*stage.isOn;
        stage.isPending = false;
    }
    anyResetPending = false;
}

void SignalChain::reset() noexcept
{
    resetLimiterAndGritStates();
    silence.reset();
    heldLeft = heldRight = lastLeft = lastRight = 0.0f;
    inputFilters.reset();
    warm.reset();
    clara.reset();
    trafo.reset();
    fx.reset();
}

void SignalChain::resetLimiterAndGritStates() noexcept
{
    clamp.reset();
    safety.reset();
    grit.reset();
}

void SignalChain::setTargets (const ChainSettings& s) noexcept
{
    // The conversions run only when their setting moved: a small host block pays for none of them.
    const auto convertIfChanged = [] (float value, Conversion& cache, auto&& convert) noexcept {
        if (! (value == cache.from)) // NaN never matches
        {
            cache.from = value;
            cache.to = convert (value);
        }
        return cache.to;
    };
    const auto toGain = [] (float db) noexcept { return dbToGain (db); };
    smoothers[inputGainLane].setTargetValue (convertIfChanged (s.inGainDb, inGainConversion, toGain));
    smoothers[outputGainLane].setTargetValue (convertIfChanged (s.outGainDb, outGainConversion, toGain));

    // Input filters: a filter that is off keeps its last cutoff, so it fades out where it was.
    const auto hp = s.inputHpfHz;
    const auto lp = s.inputLpfHz;
    const auto hpOn = InputFilters::isHighPassEnabled (hp);
    const auto lpOn = InputFilters::isLowPassEnabled (lp);
    if (hpOn)
        hpCutoff.setTargetValue (inputFilters.limitCutoff (hp));
    if (lpOn)
        lpCutoff.setTargetValue (inputFilters.limitCutoff (lp));
    smoothers[hpAmountLane].setTargetValue (hpOn && ! s.inputFiltersBypassed ? 1.0f : 0.0f);
    smoothers[lpAmountLane].setTargetValue (lpOn && ! s.inputFiltersBypassed ? 1.0f : 0.0f);

    smoothers[ceilingLane].setTargetValue (convertIfChanged (s.clampCeilDb, ceilingConversion, toGain));
    smoothers[clampReleaseLane].setTargetValue (convertIfChanged (s.releaseMs, releaseConversion, [this] (float ms) noexcept {
        return static_cast<float> (std::exp (-1.0 / (0.001 * std::max (static_cast<double> (ms), 1.0) * sampleRate)));
    }));

    smoothers[warmAmountLane].setTargetValue (s.warm ? 1.0f : 0.0f);
    smoothers[claraAmountLane].setTargetValue (s.clara ? 1.0f : 0.0f);
    smoothers[trafoAmountLane].setTargetValue (s.trafo ? 1.0f : 0.0f);
    smoothers[tubeAmountLane].setTargetValue (s.tube ? 1.0f : 0.0f);
    smoothers[gritAmountLane].setTargetValue (s.grit ? 1.0f : 0.0f);
    smoothers[fxAmountLane].setTargetValue (s.fx ? 1.0f : 0.0f);
    smoothers[modeLane].setTargetValue (s.mode == 1 ? 1.0f : 0.0f);

    smoothers[safetyAmountLane].setTargetValue (s.safeLimiterMode != 0 ? 1.0f : 0.0f);
    smoothers[linkBlendLane].setTargetValue (s.clampLinkMode == 1 ? 1.0f : 0.0f);

    // Vintage forces at least the soft knee.
    clipShape = std::clamp (std::max (s.mode == 1 ? 1 : 0, s.clampShape), 0, 2);
    inputFiltersBypassed = s.inputFiltersBypassed;
}

void SignalChain::jumpToTargets() noexcept
{
    for (auto& smoother : smoothers)
        smoother.setCurrentAndTargetValue (smoother.getTargetValue());
    hpCutoff.setCurrentAndTargetValue (hpCutoff.getTargetValue());
    lpCutoff.setCurrentAndTargetValue (lpCutoff.getTargetValue());
}

template <typename Smoother>
SignalChain::LaneState SignalChain::renderLane (Smoother& smoother, Lane index, int numSamples) noexcept
{
    LaneState state;
    state.wasSmoothing = smoother.isSmoothing();
    state.length = numSamples;

    if (! state.wasSmoothing)
    {
        state.first = state.last = smoother.getCurrentValue();
        return state;
    }

    auto* data = laneData (index);
    for (int i = 0; i < numSamples; ++i)
        data[i] = smoother.getNextValue();
    state.first = data[0];
    state.last = data[numSamples - 1];
    state.isWritten = true;
    return state;
}

template <typename Smoother>
void SignalChain::renderLaneIfChanged (Smoother& smoother, Lane index, int numSamples) noexcept
{
    // A lane that stood still at the same value over a piece of the same length is already
    // described, and written out if something asked for it.
    auto& state = laneStates[static_cast<size_t> (index)];
    if (! smoother.isSmoothing() && ! state.wasSmoothing && state.first == smoother.getCurrentValue() && state.length == numSamples)
        return;
    state = renderLane (smoother, index, numSamples);
}

const float* SignalChain::lane (Lane index) noexcept
{
    auto& state = laneStates[static_cast<size_t> (index)];
    auto* data = laneData (index);
    if (! state.isWritten)
    {
        std::fill (data, data + state.length, state.first);
        state.isWritten = true;
    }
    return data;
}

bool SignalChain::renderLanes (int numSamples) noexcept
{
    // Nothing moved since a piece of the same length in which no smoother ran: every lane is
    // described as it is.
    if (lanesSettled && settledLength == numSamples)
        return false;
    planIsCurrent = false;

    // The lanes of the linear smoothers: the cutoffs have their own, and the clip level and the
    // detector threshold are derived from the ceiling.
    static constexpr std::array<Lane, numLanes - 4> linearLanes {
        inputGainLane,
        outputGainLane,
        bypassWetLane,
        hpAmountLane,
        lpAmountLane,
        ceilingLane,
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
    };
    for (const auto index : linearLanes)
        renderLaneIfChanged (smoothers[static_cast<size_t> (index)], index, numSamples);
    renderLaneIfChanged (hpCutoff, hpCutoffLane, numSamples);
    renderLaneIfChanged (lpCutoff, lpCutoffLane, numSamples);

    lanesSettled = std::none_of (laneStates.begin(), laneStates.end(), [] (const LaneState& state) { return state.wasSmoothing; });
    settledLength = numSamples;
    return true;
}

void SignalChain::planPiece() noexcept
{
    const auto isOff = [this] (Lane amountLane) noexcept {
        const auto& amount = laneStates[static_cast<size_t> (amountLane)];
        return ! amount.wasSmoothing && amount.first <= kelvo::dsp::amountThreshold;
    };
    plan.appliesInputGain = ! laneStates[inputGainLane].isSteadyAt (1.0f);
    plan.appliesOutputGain = ! laneStates[outputGainLane].isSteadyAt (1.0f);
    plan.filterAmountsOff = laneStates[hpAmountLane].isSteadyAt (0.0f) && laneStates[lpAmountLane].isSteadyAt (0.0f);
    plan.colourBeforeClampOff = isOff (warmAmountLane) && isOff (claraAmountLane) && isOff (trafoAmountLane) && isOff (tubeAmountLane) && isOff (gritAmountLane);

    const auto& modeState = laneStates[modeLane];
    plan.colour = {};
    plan.colour.firstMode = modeState.first;
    plan.colour.lastMode = modeState.last;
    plan.colour.isModeMoving = modeState.moved (laneMoveTolerance);
    plan.colour.isModeSteady = ! modeState.wasSmoothing;

    const auto& ceiling = laneStates[ceilingLane];
    const auto& clampRelease = laneStates[clampReleaseLane];
    const auto& gritAmount = laneStates[gritAmountLane];
    const auto& link = laneStates[linkBlendLane];
    const auto linkPath = chooseLinkPath (link.moved (laneMoveTolerance), link.first);
    const auto* linkLane = linkPath == LinkPath::blend ? lane (linkBlendLane) : nullptr;
    auto& clampChunk = plan.clamp;
    clampChunk = {};
    clampChunk.ceiling = ceiling.wasSmoothing ? lane (ceilingLane) : nullptr;
    clampChunk.ceilingValue = ceiling.first;
    clampChunk.release = clampRelease.wasSmoothing ? lane (clampReleaseLane) : nullptr;
    clampChunk.releaseValue = clampRelease.first;
    clampChunk.hasGrit = ! gritAmount.isSteadyAtOrBelow (0.0f);
    clampChunk.grit = clampChunk.hasGrit ? lane (gritAmountLane) : nullptr;
    clampChunk.path = linkPath;
    clampChunk.link = linkLane;
    clampChunk.shape = clipShape;

    const auto& safetyAmount = laneStates[safetyAmountLane];
    const auto& safetyRelease = laneStates[safetyReleaseLane];
    plan.safetyRuns = safetyAmount.moved (laneMoveTolerance) || safetyAmount.first > fadeOffLevel;
    auto& safetyChunk = plan.safety;
    safetyChunk = {};
    if (plan.safetyRuns)
    {
        safetyChunk.amount = safetyAmount.wasSmoothing ? lane (safetyAmountLane) : nullptr;
        safetyChunk.amountValue = safetyAmount.first;
        safetyChunk.release = safetyRelease.wasSmoothing ? lane (safetyReleaseLane) : nullptr;
        safetyChunk.releaseValue = safetyRelease.first;
        safetyChunk.path = linkPath;
        safetyChunk.link = linkLane;
    }

    const auto& fade = laneStates[recallFadeLane];
    plan.isFading = fade.moved (laneMoveTolerance) || fade.first < fadeCompleteLevel;
    plan.fade = plan.isFading ? lane (recallFadeLane) : nullptr;
    planIsCurrent = true;
}

bool SignalChain::process (float* const* channels,
                           int numChannels,
                           int numSamples,
                           const ChainSettings& settings,
                           bool startRecallFade,
                           bool inputIsSilent,
                           MeterReadings& meters,
                           bool settingsAsLastCall) noexcept
{
    if (numChannels <= 0 || numSamples <= 0 || capacity <= 0)
        return false;

    const juce::ScopedNoDenormals noDenormals;
    const auto used = std::min (numChannels, 2);

    // A state recall fades from the last output of the previous block into the new sound.
    if (startRecallFade)
    {
        heldLeft = lastLeft;
        heldRight = used == 2 ? lastRight : lastLeft;
        smoothers[recallFadeLane].setCurrentAndTargetValue (0.0f);
        smoothers[recallFadeLane].setTargetValue (1.0f);
        lanesSettled = false;
    }

    // The settings' own targets (the bypass's, the link's and the safety release's) can only have
    // moved with the settings.
    const auto settingsMoved = ! hasTargetSettings || ! (settingsAsLastCall || settings == targetSettings);

    // Soft bypass: a dry copy is only needed while the wet amount is not steadily at 1.
    auto& wet = smoothers[bypassWetLane];
    if (const auto wetTarget = settings.bypassOn ? 0.0f : 1.0f; settingsMoved && wetTarget != wet.getTargetValue())
    {
        wet.setTargetValue (wetTarget);
        lanesSettled = false;
    }
    auto needsDryCopy = wet.isSmoothing() || wet.getCurrentValue() < fadeCompleteLevel || wet.getTargetValue() < fadeCompleteLevel;
    if (needsDryCopy && (numSamples > capacity || static_cast<int> (dryLeft.size()) < numSamples))
    {
        wet.setCurrentAndTargetValue (wet.getTargetValue());
        needsDryCopy = false;
        lanesSettled = false;
    }
    const auto fullyBypassed = ! wet.isSmoothing() && wet.getCurrentValue() <= fadeOffLevel;

    if (settingsMoved)
    {
        if (settings.clampLinkMode != previousLinkMode)
        {
            clamp.changeLink (settings.clampLinkMode == 1);
            safety.changeLink (settings.clampLinkMode == 1);
            previousLinkMode = settings.clampLinkMode;
        }

        if (settings.safeLimiterMode != previousSafeMode || std::abs (sampleRate - safeModeSampleRate) > kelvo::dsp::sampleRateTolerance)
        {
            const auto seconds = settings.safeLimiterMode == 2 ? SafetyLimiter::aggroReleaseSeconds : SafetyLimiter::safeReleaseSeconds;
            smoothers[safetyReleaseLane].setTargetValue (releaseCoefficient (seconds, sampleRate));
            previousSafeMode = settings.safeLimiterMode;
            safeModeSampleRate = sampleRate;
        }

        setTargets (settings);
        lanesSettled = false;
        targetSettings = settings;
        hasTargetSettings = true;
    }
    // The switches are those of the last block unless the settings moved: only a reset still
    // pending is left to look at then.
    if (settingsMoved || anyResetPending)
        resetSwitchedOnStages (settings, channels, used, numSamples);
    trafo.updateDrift (numSamples);

    if (fullyBypassed)
    {
        processFullyBypassed (channels, used, numSamples, meters);
        return true;
    }

    clampMinGain = { 1.0f, 1.0f };
    safetyMinGain = { 1.0f, 1.0f };
    grit.resetMeter();
    outputPeak = { 0.0f, 0.0f };

    // A span of at most laneLength samples within a chunk, in pieces cut where a long enough
    // silence starts the limiters afresh, so that happens at the same sample whatever the host's
    // block size.
    const auto processSpan = [&] (int start, int end) noexcept {
        for (int from = start; from < end;)
        {
            bool resetDue = false;
            const auto to = from + silence.advance (channels[0] + from, used == 2 ? channels[1] + from : nullptr, end - from, resetDue);
            if (to > from)
                processPiece (channels, used, from, to - from, needsDryCopy, inputIsSilent);
            if (resetDue)
                resetLimiterAndGritStates();
            from = to;
        }
    };
    static_assert (minimumCapacity >= laneLength, "a block of one span is one chunk");
    if (numSamples <= laneLength)
        processSpan (0, numSamples);
    else
        for (int chunkStart = 0; chunkStart < numSamples; chunkStart += capacity)
        {
            const auto chunkEnd = std::min (chunkStart + capacity, numSamples);
            for (int start = chunkStart; start < chunkEnd; start += laneLength)
                processSpan (start, std::min (start + laneLength, chunkEnd));
        }

    lastLeft = channels[0][numSamples - 1];
    lastRight = channels[used - 1][numSamples - 1];

    // The four meter logarithms in one vector: each channel's reduction (0 dB at a gain of exactly
    // 1, at least -120 dB) and output level (levelDb()'s operations, lanes 2-3).
    std::array<float, 2> combined {};
    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto source = used == 2 ? ch : 0;
        const auto clampGain = std::clamp (clampMinGain[source], smallestMeterGain, 1.0f);
        const auto safetyGain = std::clamp (safetyMinGain[source], smallestMeterGain, 1.0f);
        const auto gritGain = std::clamp (grit.getMeterGain(), smallestMeterGain, 1.0f);
        combined[ch] = std::clamp (clampGain * safetyGain * gritGain, smallestMeterGain, 1.0f);
    }
    const auto rightPeak = outputPeak[used == 2 ? 1 : 0];
    const auto logs = kelvo::dsp::splat (6.0205999f)
                      * kelvo::dsp::fastLog2 (kelvo::dsp::Vec4 { combined[0], combined[1], std::max (outputPeak[0], 1.0e-12f), std::max (rightPeak, 1.0e-12f) });
    for (size_t ch = 0; ch < 2; ++ch)
    {
        meters.totalGainReductionDb[ch] = combined[ch] == 1.0f ? 0.0f : std::max (logs[ch], -120.0f);
        meters.outputLevelDb[ch] = std::max (logs[ch + 2], -100.0f);
    }
    return true;
}

void SignalChain::processFullyBypassed (float* const* channels, int numChannels, int numSamples, MeterReadings& meters) noexcept
{
    // The buffer stays as it is; the controls keep gliding so nothing jumps when the bypass ends.
    for (int start = 0; start < numSamples; start += laneLength)
    {
        const auto n = std::min (laneLength, numSamples - start);
        renderLanes (n);
        beginInputFilterChunk (inputFiltersBypassed);
        inputFilters.advanceChunk (channels[0] + start,
                                   numChannels == 2 ? channels[1] + start : nullptr,
                                   n,
                                   lane (inputGainLane),
                                   lane (hpCutoffLane),
                                   lane (lpCutoffLane),
                                   lane (hpAmountLane),
                                   lane (lpAmountLane));
    }

    resetLimiterAndGritStates();
    // The silence count goes on, so it does not matter where in a silence the bypass ends.
    for (int from = 0; from < numSamples;)
    {
        bool resetDue = false;
        from += silence.advance (channels[0] + from, numChannels == 2 ? channels[1] + from : nullptr, numSamples - from, resetDue);
    }
    lastLeft = channels[0][numSamples - 1];
    lastRight = channels[numChannels - 1][numSamples - 1];

    for (size_t ch = 0; ch < 2; ++ch)
    {
        const auto source = std::min (static_cast<int> (ch), numChannels - 1);
        meters.totalGainReductionDb[ch] = 0.0f;
        meters.outputLevelDb[ch] = levelDb (peakOf (channels[source], numSamples));
    }
}

KELVO_AVX_CLONES void SignalChain::processPiece (float* const* channels, int numChannels, int start, int numSamples, bool makeDryCopy, bool inputIsSilent) noexcept
{
    auto* left = channels[0] + start;
    auto* right = numChannels == 2 ? channels[1] + start : nullptr;

    if (makeDryCopy)
    {
        if (inputIsSilent)
        {
            std::fill (dryLeft.begin(), dryLeft.begin() + numSamples, 0.0f);
            std::fill (dryRight.begin(), dryRight.begin() + numSamples, 0.0f);
        }
        else
        {
            std::copy (left, left + numSamples, dryLeft.begin());
            if (right != nullptr)
                std::copy (right, right + numSamples, dryRight.begin());
        }
    }

    const auto lanesRendered = renderLanes (numSamples);
    if (! planIsCurrent)
        planPiece();

    // Input gain; a steady gain of exactly 1 changes nothing.
    if (plan.appliesInputGain)
    {
        applyGain (left, lane (inputGainLane), numSamples);
        if (right != nullptr)
            applyGain (right, lane (inputGainLane), numSamples);
    }

    // What every colour stage reads; each stage's amount is filled in as it runs.
    ColourChunk colour = plan.colour;
    colour.left = left;
    colour.right = right;
    colour.numSamples = numSamples;

    // Lanes that hold as they held for the last piece leave the filters' cutoffs as they are.
    if (lanesRendered)
        beginInputFilterChunk (inputFiltersBypassed);
    else
        inputFilters.beginChunkAsBefore();
    auto warmRan = false, claraRan = false;
    // Idle filters only follow the input. When no colour stage runs before the clamp, the clamp's
    // input is theirs, and they run inside the clamp's loop, beside its follower.
    auto idleFiltersInClamp = false;
    if (! inputFilters.isCutoffMoving() && plan.filterAmountsOff)
    {
        idleFiltersInClamp = plan.colourBeforeClampOff && trafo.isHoldOver();
        if (! idleFiltersInClamp)
            inputFilters.advanceIdleChunk (left, right, numSamples);
    }
    else if (! (warmRan = runInputFiltersWithWarm (colour, claraRan)))
        inputFilters.processChunk (left, right, numSamples, lane (hpCutoffLane), lane (lpCutoffLane), lane (hpAmountLane), lane (lpAmountLane));

    // A stage whose amount stands at 0 for the whole chunk does not run; trafo keeps its
    // oscillators and shelf running for a while after its amount reached 0. With the filters
    // idle in the clamp's loop, none of them runs.
    if (! idleFiltersInClamp)
    {
        if (! warmRan)
            runColourStage (warm, warmAmountLane, colour);
        // Clara, unless it ran already: moving, on its own; off for the whole chunk, not at all;
        // steadily on, inside trafo's frame loop when trafo runs (which then has run too).
        auto trafoRan = false;
        if (! claraRan)
        {
            const auto& claraAmount = laneStates[claraAmountLane];
            if (claraAmount.wasSmoothing)
                runColourStage (clara, claraAmountLane, colour);
            else if (claraAmount.first > kelvo::dsp::amountThreshold && ! (trafoRan = runClaraInTrafo (colour)))
                startColourStage (clara, claraAmountLane, colour);
        }
        if (! trafoRan)
            runColourStage (trafo, trafoAmountLane, colour);
        runColourStage (tube, tubeAmountLane, colour);
        runColourStage (grit, gritAmountLane, colour);
    }

    // Clamp. With a steady ceiling it needs the peaks of what reaches it; when it leaves every
    // sample as it is and nothing up to the safety limiter changes them, the safety can use them.
    std::array<float, 2> knownPeaks { -1.0f, -1.0f }; // -1: not known
    {
        ClampChunk chunk = plan.clamp;
        if (chunk.ceiling == nullptr)
        {
            knownPeaks = kelvo::dsp::peakMagnitudes (left, right, numSamples);
            chunk.inputPeak = std::max (knownPeaks[0], knownPeaks[1]);
        }
        // What the clamp writes, it measures in its own loop.
        std::array<float, 2> clampPeaks { -1.0f, -1.0f };
        chunk.outputPeaks = clampPeaks.data();
        auto clampChanged = false;
        if (idleFiltersInClamp && ! inputFilters.idleChunkKeepsState (left, right, numSamples))
        {
            InputFilters::IdleFrames idle (inputFilters);
            clampChanged = clamp.process (left, right, numSamples, chunk, clampMinGain.data(), idle);
            idle.end (inputFilters);
        }
        else
        {
            clampChanged = clamp.process (left, right, numSamples, chunk, clampMinGain.data());
        }
        if (clampChanged)
            knownPeaks = clampPeaks;
    }

    if (runColourStage (fx, fxAmountLane, colour))
        knownPeaks[0] = knownPeaks[1] = -1.0f;

    // Output gain.
    if (plan.appliesOutputGain)
    {
        knownPeaks[0] = knownPeaks[1] = -1.0f;
        applyGain (left, lane (outputGainLane), numSamples);
        if (right != nullptr)
            applyGain (right, lane (outputGainLane), numSamples);
    }

    // Safety limiter, while it is on or fading. It needs the peaks of what reaches it; when it
    // leaves every sample as it is, they are the peaks of its output too.
    if (plan.safetyRuns)
    {
        if (knownPeaks[0] < 0.0f)
            knownPeaks = kelvo::dsp::peakMagnitudes (left, right, numSamples);
        SafetyChunk chunk = plan.safety;
        chunk.inputPeak = std::max (knownPeaks[0], knownPeaks[1]);
        if (safety.process (left, right, numSamples, chunk, safetyMinGain.data()))
            knownPeaks[0] = knownPeaks[1] = -1.0f;
    }

    // Final pass: soft bypass crossfade, recall fade, output peaks.
    const auto isFading = plan.isFading;
    const auto* wet = makeDryCopy ? lane (bypassWetLane) : nullptr;
    const auto* fadeLane = plan.fade;

    auto finish = [&] (float* data, const float* dry, float held, float knownPeak, float& peak) __attribute__ ((always_inline)) {
        if (makeDryCopy)
            for (int i = 0; i < numSamples; ++i)
                data[i] = dry[i] + (data[i] - dry[i]) * wet[i];
        if (isFading)
            for (int i = 0; i < numSamples; ++i)
                data[i] = held + (data[i] - held) * fadeLane[i];
        const auto isKnown = knownPeak >= 0.0f && ! makeDryCopy && ! isFading;
        peak = std::max (peak, isKnown ? knownPeak : peakOf (data, numSamples));
    };

    finish (left, dryLeft.data(), heldLeft, knownPeaks[0], outputPeak[0]);
    if (right != nullptr)
        finish (right, dryRight.data(), heldRight, knownPeaks[1], outputPeak[1]);
}

void SignalChain::beginInputFilterChunk (bool isBypassed) noexcept
{
    const auto& hp = laneStates[hpCutoffLane];
    const auto& lp = laneStates[lpCutoffLane];
    inputFilters.beginChunk (isBypassed, hp.first, hp.last, hp.wasSmoothing, lp.first, lp.last, lp.wasSmoothing);
}

void SignalChain::resetSwitchedOnStages (const ChainSettings& settings, const float* const* channels, int numChannels, int numSamples) noexcept
{
    bool anyPending = false;
    for (auto& stage : switchOnResets)
    {
        const auto isOn = settings.*stage.isOn;
        if (isOn && ! stage.wasOn)
            stage.isPending = true;
        stage.wasOn = isOn;
        anyPending = anyPending || stage.isPending;
    }
    anyResetPending = anyPending;
    if (! anyPending)
        return;

    // A stage switched on while it still fades out keeps its state until it is quiet enough.
    float inputPeak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        inputPeak = std::max (inputPeak, peakOf (channels[ch], numSamples));
    const auto isSilent = inputPeak <= silenceLevel;

    for (auto& stage : switchOnResets)
    {
        if (! stage.isPending || ! (isSilent || smoothers[stage.amountLane].getCurrentValue() <= kelvo::dsp::quietEnoughToReset))
            continue;
        stage.reset (*this);
        stage.isPending = false;
    }
    anyResetPending = std::any_of (switchOnResets.begin(), switchOnResets.end(), [] (const SwitchOnReset& stage) { return stage.isPending; });
}

template <typename Stage>
bool SignalChain::runColourStage (Stage& stage, Lane amountLane, ColourChunk& chunk) noexcept
{
    const auto& amount = laneStates[static_cast<size_t> (amountLane)];
    // The stage's own first check (see ColourChunk), made here where it costs a compare rather
    // than a call.
    // A stage that runs after use is done with it once its hold ran out (see TrafoStage).
    if (! amount.wasSmoothing && amount.first <= kelvo::dsp::amountThreshold)
    {
        if constexpr (! Stage::runsAfterUse)
            return false;
        else if (stage.isHoldOver())
            return false;
    }
    return startColourStage (stage, amountLane, chunk);
}

template <typename Stage>
bool SignalChain::startColourStage (Stage& stage, Lane amountLane, ColourChunk& chunk) noexcept
{
    if (! beginColourStage (stage, amountLane, chunk))
        return false;
    stage.processChunk (chunk);
    return true;
}

template <typename Stage>
bool SignalChain::beginColourStage (Stage& stage, Lane amountLane, ColourChunk& chunk) noexcept
{
    const auto& amount = laneStates[static_cast<size_t> (amountLane)];
    chunk.firstAmount = amount.first;
    chunk.lastAmount = amount.last;
    chunk.isAmountMoving = amount.wasSmoothing;
    chunk.amount = nullptr;
    chunk.mode = nullptr;
    chunk.clipLevel = nullptr;
    if (! stage.beginChunk (chunk))
        return false;

    chunk.amount = lane (amountLane);
    chunk.mode = lane (modeLane);
    if constexpr (Stage::readsClipLevel)
    {
        chunk.clipLevel = clipLevels (chunk.numSamples);
        chunk.isClipLevelSteady = ! laneStates[ceilingLane].wasSmoothing;
    }
    return true;
}

bool SignalChain::runClaraInTrafo (ColourChunk& chunk) noexcept
{
    // Clara runs every frame (the caller's check); trafo about to run, by its own check and chunk
    // start as runColourStage() makes them.
    const auto& trafoAmount = laneStates[trafoAmountLane];
    if (! trafoAmount.wasSmoothing && trafoAmount.first <= kelvo::dsp::amountThreshold && trafo.isHoldOver())
        return false;
    ColourChunk claraChunk = chunk;
    if (! beginColourStage (clara, claraAmountLane, claraChunk))
        return false;
    if (! beginColourStage (trafo, trafoAmountLane, chunk))
    {
        clara.processChunk (claraChunk);
        return true;
    }
    ClaraStage::FrameByFrame front (clara, claraChunk);
    trafo.processChunkAfter (front, chunk);
    return true;
}

bool SignalChain::runInputFiltersWithWarm (ColourChunk& chunk, bool& claraRan) noexcept
{
    claraRan = false;
    // Only the common case: filters with steady cutoffs, and warm at a steady amount above its
    // threshold, so it runs every frame.
    const auto& amount = laneStates[warmAmountLane];
    if (! inputFilters.isSteady() || amount.wasSmoothing || ! (amount.first > kelvo::dsp::amountThreshold)
        || ! beginColourStage (warm, warmAmountLane, chunk))
        return false;

    // Clara, when it too runs every frame, joins the loop a finisher group behind warm: it takes
    // each frame once warm has written it back, and the tail after the loop. In a chunk of a few
    // groups most frames would be tail: clara then runs on its own.
    const auto& claraAmount = laneStates[claraAmountLane];
    ColourChunk claraChunk = chunk;
    // Warm hands frame i - WarmStage::finishDelay to its finisher when frame i goes in.
    constexpr auto claraLag = ClaraStage::runningLag + WarmStage::finishDelay;
    claraRan = chunk.numSamples > 2 * claraLag && ! claraAmount.wasSmoothing && claraAmount.first > kelvo::dsp::amountThreshold
               && beginColourStage (clara, claraAmountLane, claraChunk);

    const auto* highPassAmount = lane (hpAmountLane);
    const auto* lowPassAmount = lane (lpAmountLane);
    // The stages' running frames go into the filters' loop by value and end there (see
    // InputFilters::processSteadyChunkThen()); their finishers stay here.
    WarmStage::Finisher warmFinisher (chunk, {});
    if (! claraRan)
    {
        const auto run = [&] (auto frames) {
            struct Warm
            {
                decltype (frames) warm;
                [[gnu::always_inline]] void operator() (int i, kelvo::dsp::Vec4 frame) noexcept { warm.add (i, frame[2], frame[3]); }
                [[gnu::always_inline]] void end() noexcept { warm.end(); }
            };
            inputFilters.processSteadyChunkThen<decltype (frames)::isStereo> (chunk.left, chunk.right, chunk.numSamples, highPassAmount, lowPassAmount, Warm { frames });
        };
        if (chunk.right != nullptr)
            run (WarmStage::RunningFrames<true> (warm, chunk, warmFinisher));
        else
            run (WarmStage::RunningFrames<false> (warm, chunk, warmFinisher));
        return true;
    }

    ClaraStage::Finisher claraFinisher (claraChunk, {});
    const auto run = [&] (auto frames, auto claraFrames) {
        struct WarmThenClara
        {
            decltype (frames) warm;
            decltype (claraFrames) clara;
            int numSamples;

            [[gnu::always_inline]] void operator() (int i, kelvo::dsp::Vec4 frame) noexcept
            {
                warm.add (i, frame[2], frame[3]);
                if (i >= claraLag)
                    clara.add (i - claraLag);
            }

            [[gnu::always_inline]] void end() noexcept
            {
                warm.end();
                for (int i = std::max (0, numSamples - claraLag); i < numSamples; ++i)
                    clara.add (i);
                clara.end();
            }
        };
        inputFilters.processSteadyChunkThen<decltype (frames)::isStereo> (chunk.left, chunk.right, chunk.numSamples, highPassAmount, lowPassAmount, WarmThenClara { frames, claraFrames, chunk.numSamples });
    };
    if (chunk.right != nullptr)
        run (WarmStage::RunningFrames<true> (warm, chunk, warmFinisher), ClaraStage::RunningFrames<true> (clara, claraChunk, claraFinisher));
    else
        run (WarmStage::RunningFrames<false> (warm, chunk, warmFinisher), ClaraStage::RunningFrames<false> (clara, claraChunk, claraFinisher));
    return true;
}

const float* SignalChain::clipLevels (int numSamples) noexcept
{
    auto* clipLevel = laneData (clipLevelLane);
    // A steady ceiling gives a steady clip level: written out once and kept while it holds, with
    // the lane's state describing it (its wasSmoothing stays false).
    const auto& ceiling = laneStates[ceilingLane];
    auto& steady = laneStates[clipLevelLane];
    if (! ceiling.wasSmoothing)
    {
        const auto level = ceiling.first * ClampLimiter::clipFactor;
        if (! (steady.isWritten && steady.first == level && steady.length >= numSamples))
        {
            std::fill (clipLevel, clipLevel + numSamples, level);
            steady.first = steady.last = level;
            steady.length = numSamples;
            steady.isWritten = true;
        }
        return clipLevel;
    }
    steady.isWritten = false;
    const auto* moving = lane (ceilingLane);
    for (int i = 0; i < numSamples; ++i)
        clipLevel[i] = moving[i] * ClampLimiter::clipFactor;
    return clipLevel;
}

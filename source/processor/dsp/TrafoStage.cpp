/*
 * Sets the pace of the stage's slow modulation and decides when it runs, while the header's frame
 * code shapes the audio. prepare() comes first, since the hold, countdowns and ramps are all sized
 * from its sample rate. After that, updateDrift() calls drawDriftSlope() whenever its countdown
 * runs out, and beginChunk() switches the frame code on or off.
 */
#include "processor/dsp/TrafoStage.h"

#include <algorithm>
#include <cmath>

namespace
{
// Largest random value used, so a draw never reaches 1.
constexpr float randomCeiling = 0.9999999f;
// Largest drift slope: the oscillators never leave +-0.4 % of their nominal rates.
constexpr float maxDrift = 0.004f;
constexpr double holdSeconds = 0.023;
constexpr double lfoRampSeconds = 0.05;
} // namespace

TrafoStage::TrafoStage()
{
    random.setSeedRandomly();
}

void TrafoStage::prepare (double newSampleRate, int)
{
    sampleRate = std::max (newSampleRate, 1.0);
    shelf.setCoefficients (BiquadCoefficients::from (*juce::dsp::IIR::Coefficients<float>::makeLowShelf (sampleRate, static_cast<float> (limitBelowNyquist (75.0, sampleRate)), 1.0f, std::pow (10.0f, 0.075f))));
    shelf.clear();

    if (driftSeed)
        random.setSeed (*driftSeed);
    else
        random.setSeedRandomly();
    driftCountdown = randomCountdown (random.nextFloat());
    drift = 0.0f;
    // With no slope until the first countdown ends, the oscillators settle at exactly their
    // nominal rates.
    driftSlope = 0.0f;
    // Per-block smoothing of the drift toward its slope: 0.5^(1 / (3 fs)).
    driftCoefficient = static_cast<float> (std::pow (0.5, 1.0 / (3.0 * sampleRate)));
    holdSamples = std::max (1, static_cast<int> (std::lround (holdSeconds * sampleRate)));

    lfo1.prepare (sampleRate, lfo1NominalHz);
    lfo2.prepare (sampleRate, lfo2NominalHz);
}

// The drift, its countdown and the hold carry on unchanged.
void TrafoStage::reset() noexcept
{
    shelf.clear();
    lfo1.reset();
    lfo2.reset();
}

int TrafoStage::randomCountdown (float r) const noexcept
{
    // At 48 kHz, r = 0.5 gives 0.425 s, or 20400 samples.
    return static_cast<int> (std::lround ((0.25 + 0.35 * static_cast<double> (std::min (r, randomCeiling))) * sampleRate));
}

void TrafoStage::drawDriftSlope() noexcept
{
    const auto r1 = std::min (random.nextFloat(), randomCeiling);
    const auto r2 = random.nextFloat();
    driftSlope = (2.0f * r1 - 1.0f) * maxDrift;
    driftCountdown = randomCountdown (r2);
}

void TrafoStage::beginChunk (float firstAmount, float lastAmount, bool isAmountMoving, int numSamples) noexcept
{
    // At 48 kHz the hold is 1104 samples, so quiet chunks of 256 leave 848, 592, 336, 80, then 0:
    // the fifth is already inactive.
    if (firstAmount > kelvo::dsp::amountThreshold || lastAmount > kelvo::dsp::amountThreshold || isAmountMoving)
        holdCounter = holdSamples;
    else
        holdCounter = std::max (0, holdCounter - numSamples);

    active = holdCounter > 0;

    // A NaN or infinity in the state would keep feeding back into later output.
    if (active && ! shelf.hasFiniteState())
        shelf.clear();
}

void TrafoStage::Lfo::prepare (double newSampleRate, float nominalHz) noexcept
{
    sampleRate = static_cast<float> (newSampleRate);
    // Has to precede the new target, because it snaps the rate to the current target and would end
    // the glide.
    reset();
    // Not a jump: the first prepare glides from the framework oscillator's 440 Hz start.
    frequency.setTargetValue (nominalHz);
}

void TrafoStage::Lfo::reset() noexcept
{
    phase = 0.0f;
    frequency.reset (static_cast<double> (sampleRate), lfoRampSeconds);
}

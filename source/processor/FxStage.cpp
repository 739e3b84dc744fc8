/*
 * Designs two high-pass and low-pass pairs for the given sample rate and looks after their states.
 * prepare() has to come first, as it sets the coefficients; beginChunk() then checks the states.
 */
#include "processor/FxStage.h"

void FxStage::prepare (double sampleRate, int)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // Keeps each corner valid at low rates: at 4 kHz, the 3 kHz low-pass would lie above the 2 kHz
    // Nyquist limit.
    const auto hz = [sampleRate] (double f) { return static_cast<float> (limitBelowNyquist (f, sampleRate)); };
    highPass.setCoefficients (BiquadCoefficients::from (*Coefficients::makeHighPass (sampleRate, hz (350.0), 0.707f)));
    lowPass.setCoefficients (BiquadCoefficients::from (*Coefficients::makeLowPass (sampleRate, hz (3000.0), 0.707f)));
    vintageHighPass.setCoefficients (BiquadCoefficients::from (*Coefficients::makeHighPass (sampleRate, hz (500.0), 0.707f)));
    vintageLowPass.setCoefficients (BiquadCoefficients::from (*Coefficients::makeLowPass (sampleRate, hz (2200.0), 0.707f)));
    reset();
}

void FxStage::reset() noexcept
{
    for (auto* filter : { &highPass, &lowPass, &vintageHighPass, &vintageLowPass })
        filter->clear();
}

void FxStage::beginChunk() noexcept
{
    for (auto* filter : { &highPass, &lowPass, &vintageHighPass, &vintageLowPass })
        if (! filter->hasFiniteState())
        {
            // One bad filter clears all four, so both bands restart together.
            reset();
            return;
        }
}

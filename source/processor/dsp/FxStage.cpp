/*
 * Derives the coefficients of two parallel bands, each a high-pass feeding a low-pass, and clears
 * both filter pairs together so that neither carries on from a signal the other has forgotten.
 */
#include "processor/dsp/FxStage.h"

void FxStage::prepare (double sampleRate, int)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto hz = [sampleRate] (double f) { return static_cast<float> (limitBelowNyquist (f, sampleRate)); };
    highPasses.setCoefficients (BiquadCoefficients::from (*Coefficients::makeHighPass (sampleRate, hz (350.0), 0.707f)),
                                BiquadCoefficients::from (*Coefficients::makeHighPass (sampleRate, hz (500.0), 0.707f)));
    lowPasses.setCoefficients (BiquadCoefficients::from (*Coefficients::makeLowPass (sampleRate, hz (3000.0), 0.707f)),
                               BiquadCoefficients::from (*Coefficients::makeLowPass (sampleRate, hz (2200.0), 0.707f)));
    reset();
}

void FxStage::reset() noexcept
{
    highPasses.clear();
    lowPasses.clear();
}

void FxStage::beginChunk() noexcept
{
    // NaN in the high-passes flows on into the low-passes, so either pair being non-finite clears
    // both.
    if (! highPasses.hasFiniteState() || ! lowPasses.hasFiniteState())
        reset();
}

/*
 * Designs both peaks once and looks after their memory: prepare() installs the coefficients before
 * clearing, and a chunk starts from cleared filters if their state is no longer finite.
 */
#include "processor/dsp/ClaraStage.h"

#include <cmath>

void ClaraStage::prepare (double sampleRate, int)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // The last argument is linear gain: 10^0.15 is about 1.41.
    presences.setCoefficients (BiquadCoefficients::from (*Coefficients::makePeakFilter (sampleRate, static_cast<float> (limitBelowNyquist (3000.0, sampleRate)), 0.707f, std::pow (10.0f, 0.15f))),
                               BiquadCoefficients::from (*Coefficients::makePeakFilter (sampleRate, static_cast<float> (limitBelowNyquist (2400.0, sampleRate)), 0.9f, std::pow (10.0f, 0.25f))));
    reset();
}

void ClaraStage::reset() noexcept
{
    presences.clear();
}

void ClaraStage::beginChunk() noexcept
{
    if (! presences.hasFiniteState())
        reset();
}

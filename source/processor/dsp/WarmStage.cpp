/*
 * Designs the stage's filters for a sample rate and clears their state, both on preparation and
 * when a chunk begins with a non-finite state in one of them.
 */
#include "processor/dsp/WarmStage.h"

#include <cmath>

void WarmStage::prepare (double sampleRate, int)
{
    bump.setCoefficients (BiquadCoefficients::from (juce::IIRCoefficients::makePeakFilter (sampleRate, limitBelowNyquist (1000.0, sampleRate), 0.3, std::pow (10.0f, 0.075f))));
    lowPass.setCoefficients (BiquadCoefficients::from (juce::IIRCoefficients::makeLowPass (sampleRate, limitBelowNyquist (8000.0, sampleRate), 0.707)));
    // Must repeat the designs of bump and lowPass above: processRunningFrames() filters with
    // these, processFrame() with those, and their results have to agree.
    bumpBesideLowPass.setCoefficients (BiquadCoefficients::from (juce::IIRCoefficients::makePeakFilter (sampleRate, limitBelowNyquist (1000.0, sampleRate), 0.3, std::pow (10.0f, 0.075f))),
                                       BiquadCoefficients::from (juce::IIRCoefficients::makeLowPass (sampleRate, limitBelowNyquist (8000.0, sampleRate), 0.707)));
    highPassAndShelf.setCoefficients (BiquadCoefficients::from (juce::IIRCoefficients::makeHighPass (sampleRate, limitBelowNyquist (45.0, sampleRate), 2.0)),
                                      BiquadCoefficients::from (juce::IIRCoefficients::makeLowShelf (sampleRate, limitBelowNyquist (130.0, sampleRate), 1.0, std::pow (10.0f, 0.3f))));
    reset();
}

void WarmStage::reset() noexcept
{
    // bumpBesideLowPass lends only its coefficients; RunningFrames loads and stores its states
    // through bump and lowPass, so there is nothing to clear in it.
    for (auto* filter : { &highPassAndShelf, &bump, &lowPass })
        filter->clear();
}

void WarmStage::beginChunk() noexcept
{
    for (auto* filter : { &highPassAndShelf, &bump, &lowPass })
        if (! filter->hasFiniteState())
        {
            reset();
            return;
        }
}

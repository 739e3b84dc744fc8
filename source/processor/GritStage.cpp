/*
 * Sets the detector's time constants from the sample rate and the chunk's mode, and restores its
 * resting state.
 */
#include "processor/GritStage.h"

GritStage::GritStage()
    : nearCeilingLo (std::pow (10.0f, -5.0f / 20.0f)),
      nearCeilingHi (std::pow (10.0f, 1.0f / 20.0f))
{
}

void GritStage::prepare (double newSampleRate, int)
{
    sampleRate = std::max (newSampleRate, 1.0);
    // Needs sampleRate to be set already, as the coefficients are worked out from it.
    beginChunk (0.0f, 0.0f);
    reset();
    resetMeter();
}

void GritStage::reset() noexcept
{
    envelope = 0.0f;
    gainState = 1.0f;
}

void GritStage::beginChunk (float firstMode, float lastMode) noexcept
{
    const auto meanMode = 0.5 * (static_cast<double> (firstMode) + static_cast<double> (lastMode));
    // Mean mode 0 gives 2 ms attack and 120 ms release, 1 gives 4 ms and 240 ms.
    attack = static_cast<float> (std::exp (-1.0 / ((2.0 + 2.0 * meanMode) * 0.001 * sampleRate)));
    release = static_cast<float> (std::exp (-1.0 / ((120.0 + 120.0 * meanMode) * 0.001 * sampleRate)));

    // A non-finite input would otherwise leave the detector stuck for good.
    if (! std::isfinite (envelope) || ! std::isfinite (gainState))
        reset();
}

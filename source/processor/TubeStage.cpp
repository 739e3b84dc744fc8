/*
 * Works out the tube stage's level windows, make-up and drives once at construction, so that
 * processFrame() needs no pow() per sample.
 */
#include "processor/TubeStage.h"

TubeStage::TubeStage()
{
    using kelvo::dsp::splat;
    // The windows are compared with absolute sample values, so they are held as linear gain: -18
    // dBFS becomes about 0.126, -6 dBFS about 0.501.
    const auto modernLo = std::pow (10.0f, -18.0f / 20.0f);
    const auto modernHi = std::pow (10.0f, -6.0f / 20.0f);
    const auto vintageLo = std::pow (10.0f, -21.0f / 20.0f);
    const auto vintageHi = std::pow (10.0f, -9.0f / 20.0f);
    constants = { splat (modernLo),
                  splat (modernHi),
                  splat (1.0f / (modernHi - modernLo)),
                  splat (vintageLo),
                  splat (vintageHi),
                  splat (1.0f / (vintageHi - vintageLo)),
                  splat (std::pow (10.0f, 0.3f / 20.0f)),
                  splat (modernDrive),
                  splat (vintageDrive),
                  splat (0.8f),
                  splat (kelvo::dsp::amountThreshold),
                  splat (kelvo::dsp::fixedModernLimit) };
}

void TubeStage::prepare (double, int)
{
}

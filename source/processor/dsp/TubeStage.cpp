/*
 * Precomputes the level windows and drive constants once, so the per-sample code multiplies by an
 * inverse width instead of dividing.
 */
#include "processor/dsp/TubeStage.h"

TubeStage::TubeStage()
{
    using kelvo::dsp::dbToGain;
    using kelvo::dsp::splat;
    const auto modernLo = dbToGain (-18.0f);
    const auto modernHi = dbToGain (-6.0f);
    const auto vintageLo = dbToGain (-21.0f);
    const auto vintageHi = dbToGain (-9.0f);
    // Filled by position in the member order of Constants; all entries share one type, so a
    // swapped pair would still compile.
    constants = { splat (modernLo),
                  splat (modernHi),
                  splat (1.0f / (modernHi - modernLo)),
                  splat (vintageLo),
                  splat (vintageHi),
                  splat (1.0f / (vintageHi - vintageLo)),
                  splat (dbToGain (0.3f)),
                  splat (modernDrive),
                  splat (vintageDrive),
                  splat (0.8f),
                  splat (kelvo::dsp::amountThreshold),
                  splat (kelvo::dsp::fixedModernLimit) };
}

void TubeStage::prepare (double, int)
{
}

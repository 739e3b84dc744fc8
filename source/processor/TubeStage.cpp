#include "processor/TubeStage.h"

TubeStage::TubeStage()
    : modernLo (std::pow (10.0f, -18.0f / 20.0f)),
      modernHi (std::pow (10.0f, -6.0f / 20.0f)),
      modernInverseWidth (1.0f / (modernHi - modernLo)),
      vintageLo (std::pow (10.0f, -21.0f / 20.0f)),
      vintageHi (std::pow (10.0f, -9.0f / 20.0f)),
      vintageInverseWidth (1.0f / (vintageHi - vintageLo)),
      makeUp (std::pow (10.0f, 0.3f / 20.0f))
{
}

void TubeStage::prepare (double, int)
{
}

/*
 * Derives the constants that the per-frame maths of the grit compressor and its saturators reads,
 * so logarithms, exponentials and divisions run only when an input changes. The mode value and the
 * clip level J each fill their own set, and the compressor's level regions are then built from
 * both, so they must be set last. Attack and release depend on the mode and sample rate instead,
 * and are renewed at chunk starts.
 */
#include "processor/dsp/GritStage.h"

#include <limits>

GritStage::GritStage()
    : nearCeilingLo (kelvo::dsp::dbToGain (-5.0f)),
      nearCeilingHi (kelvo::dsp::dbToGain (1.0f))
{
}

void GritStage::prepare (double newSampleRate, int)
{
    modeConstants.set (0.0f);
    clipConstants.set (1.0f, nearCeilingLo, nearCeilingHi);
    levelRegions.set (modeConstants, clipConstants);
    sampleRate = std::max (newSampleRate, 1.0);
    // NaN compares unequal to every mode, so the beginChunk() call below must work out the
    // coefficients for the new sample rate, even if the mode was already 0.
    coefficientsMode = std::numeric_limits<double>::quiet_NaN();
    beginChunk (0.0f, 0.0f);
    reset();
    resetMeter();
}

void GritStage::reset() noexcept
{
    // The detector level is floored at 1e-12, so from an envelope of 0 the next running frame
    // takes the attack branch.
    envelope = 0.0f;
    gainState = 1.0f;
}

void GritStage::beginChunk (float firstMode, float lastMode) noexcept
{
    // The same mode as the chunk before (the usual case) keeps its coefficients.
    const auto meanMode = 0.5 * (static_cast<double> (firstMode) + static_cast<double> (lastMode));
    if (meanMode != coefficientsMode)
    {
        // One-pole coefficients: mode 0 at 48 kHz gives 2 ms, or 96 samples, so exp (-1/96), about
        // 0.9896.
        attack = static_cast<float> (std::exp (-1.0 / ((2.0 + 2.0 * meanMode) * 0.001 * sampleRate)));
        release = static_cast<float> (std::exp (-1.0 / ((120.0 + 120.0 * meanMode) * 0.001 * sampleRate)));
        coefficientsMode = meanMode;
    }

    // A non-finite input would otherwise leave the detector stuck for good.
    if (! std::isfinite (envelope) || ! std::isfinite (gainState))
        reset();
}

void GritStage::ModeConstants::set (float m) noexcept
{
    using kelvo::dsp::splat;
    mode = m;
    liftsLowLevels = m > 0.001f;
    lift = splat (0.15f * m);
    const auto d = 1.45f + 0.45f * m;
    const auto b = 0.045f + 0.04f * m;
    drive = splat (d);
    bias = splat (b);
    wet = splat (0.55f + 0.17f * m);
    centre = splat (kelvo::dsp::rationalSaturator (d * b));
    inverseDrive = splat (1.0f / std::max (d, 0.25f));

    knee = 2.0f * m + 4.0f;
    halfKnee = knee * 0.5f;
    const auto ratio = 2.0f + 0.35f * m;
    inverseRatio = 1.0f / ratio;
    // Makes the quadratic meet the ratio line at the knee's top. With m = 0, K is 4 and the curve
    // 0.5 / 8 = 0.0625; 2 dB over gives 2 - 16 * 0.0625 = 1 dB, the same as 2 / ratio.
    kneeCurve = (1.0f - inverseRatio) / (2.0f * knee);
    thresholdBelowClipDb = 2.0f + m;

    depthShare = 0.65f + 0.15f * m;
    const auto e = 1.65f + 0.5f * m;
    ceilingDrive = splat (e);
    inverseCeilingDrive = splat (1.0f / e);
    ceilingShare = splat (0.48f + 0.17f * m);
}

void GritStage::ClipConstants::set (float j, float loFactor, float hiFactor) noexcept
{
    using kelvo::dsp::splat;
    clipLevel = j;
    clipLevelDb = kelvo::dsp::levelToDb (j);
    // The floor keeps the division finite when J is 0.
    inverseClip = splat (1.0f / std::max (j, 0.000001f));
    const auto lo = j * loFactor;
    nearCeilingLo = splat (lo);
    inverseNearCeilingWidth = splat (1.0f / std::max (j * hiFactor - lo, 1.0e-9f));
}

void GritStage::LevelRegions::set (const ModeConstants& mode, const ClipConstants& clip) noexcept
{
    // Relative to the threshold (2 + m) dB under J, the gain leaves 1 at -K/2 and, rising by 1/ratio
    // above the knee, has fallen by K at K / (1 - 1/ratio).
    const auto threshold = clip.clipLevelDb - mode.thresholdBelowClipDb;
    const auto kneeStartDb = threshold - mode.halfKnee;
    // With m = 0 and J at 0 dB, the threshold is -2 dB, the knee starts at -4 dB and the floor at
    // -2 + 4 / 0.5 = 6 dB.
    const auto floorStartDb = threshold + mode.knee / (1.0f - mode.inverseRatio);

    // The shortcuts hold only where the -100 dB floor of the level scale plays no part.
    const auto usable = kneeStartDb > -90.0f;
    // Envelopes are never negative, so -1 here and infinity below switch both shortcuts off and
    // finite levels take the logarithm path.
    kneeStart = usable ? kelvo::dsp::dbToGain (kneeStartDb) : -1.0f;
    floorStart = usable ? kelvo::dsp::dbToGain (floorStartDb) : std::numeric_limits<float>::infinity();
    // Uses the same fast conversion as the clamped curve in gainTarget(), so the shortcut and the
    // curve agree at the floor.
    floorGain = kelvo::dsp::fastDbToGain (-mode.knee);

    using kelvo::dsp::splat;
    kneeStartLanes = splat (kneeStart);
    floorStartLanes = splat (floorStart);
    floorGainLanes = splat (floorGain);
    thresholdDb = splat (threshold);
    halfKnee = splat (mode.halfKnee);
    minusHalfKnee = splat (-mode.halfKnee);
    inverseRatio = splat (mode.inverseRatio);
    kneeCurve = splat (mode.kneeCurve);
    minusKnee = splat (-mode.knee);
}

/*
 * Runs the coefficient and state side of a stereo high-pass followed by a low-pass, leaving the
 * per-sample blending to the header's inline code. prepare() fixes the rate and cutoff limits that
 * every later cutoff is clamped to. beginChunk() then decides, before a chunk's samples, whether
 * they are skipped, run with one pair of coefficients, or get cutoffs frame by frame. The chunk
 * methods rely on that decision and carry the filter states from one chunk to the next.
 */
#include "processor/dsp/InputFilters.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace
{
// The parameter ranges of inputHpf and inputLpf: 10..20000 Hz, with 0 and 20001 meaning off.
constexpr float filterMinHz = 10.0f;
constexpr float filterMaxHz = 20000.0f;
} // namespace

void InputFilters::prepare (double newSampleRate, int)
{
    sampleRate = std::max (newSampleRate, 1.0);
    highestCutoffHz = std::max (static_cast<float> (0.49 * sampleRate), 1.0f);
    // The upper limit is at least 1 Hz, and taking the minimum keeps lower <= upper, which
    // std::clamp requires. At 48000 Hz the range is 10..23520; at a rate of 10 Hz both limits are
    // 4.9.
    lowestCutoffHz = std::min (highestCutoffHz, filterMinHz);
    isSkipped = false;
    cutoffMoving = false;

    // A new rate invalidates the cached coefficients even at an unchanged cutoff.
    highPass.cutoffHz = -1.0f;
    lowPass.cutoffHz = -1.0f;
    // Neither limit can equal the -1 set above, so both filters recompute their coefficients here.
    setCutoffs (lowestCutoffHz, highestCutoffHz);
    reset();
}

void InputFilters::reset() noexcept
{
    highPass.clear();
    lowPass.clear();
}

float InputFilters::limitCutoff (float hz) const noexcept
{
    return std::clamp (hz, lowestCutoffHz, highestCutoffHz);
}

float InputFilters::startHighPassHz (float snappedHighPassHz) const noexcept
{
    return limitCutoff (std::max (snappedHighPassHz, filterMinHz));
}

float InputFilters::startLowPassHz (float snappedLowPassHz) const noexcept
{
    // Off (20001) starts from 20000, which the rate may lower further: at 32000 Hz it becomes
    // 15680.
    return limitCutoff (isLowPassEnabled (snappedLowPassHz) ? snappedLowPassHz : filterMaxHz);
}

// In a moving chunk processFrame() calls this for every frame, so the comparisons spare a filter
// whose own cutoff holds still a tan() per sample.
void InputFilters::setCutoffs (float highPassHz, float lowPassHz) noexcept
{
    // setCutoff() changes nothing at the cutoff it has: the call is made only for a new one.
    const auto highHz = limitCutoff (highPassHz);
    const auto lowHz = limitCutoff (lowPassHz);
    if (! (highHz == highPass.cutoffHz))
        highPass.setCutoff (highHz, sampleRate);
    if (! (lowHz == lowPass.cutoffHz))
        lowPass.setCutoff (lowHz, sampleRate);
}

void InputFilters::beginChunk (bool isBypassed,
                               float highPassFirstHz,
                               float highPassLastHz,
                               bool highPassSmoothing,
                               float lowPassFirstHz,
                               float lowPassLastHz,
                               bool lowPassSmoothing) noexcept
{
    isSkipped = isBypassed;
    // cutoffMoving keeps its earlier value here, which is why isSteady() tests isSkipped too.
    if (isSkipped)
        return;

    clearNonFiniteState();

    cutoffMoving = highPassSmoothing || lowPassSmoothing
                   || std::abs (highPassLastHz - highPassFirstHz) > kelvo::dsp::cutoffMoveTolerance
                   || std::abs (lowPassLastHz - lowPassFirstHz) > kelvo::dsp::cutoffMoveTolerance;

    // Moving cutoffs are left to processFrame(), which sets them from each frame's values.
    if (! cutoffMoving)
        setCutoffs (highPassFirstHz, lowPassFirstHz);
}

void InputFilters::Svf::setCutoff (float hz, double rate) noexcept
{
    if (hz == cutoffHz)
        return;

    // The same expressions, in the same precision, as StateVariableTPTFilter::update().
    cutoffHz = hz;
    // For 1000 Hz at 48000 Hz, g is about 0.0655, r2 1.414 and h 0.912.
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffHz / rate));
    r2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
    gv = kelvo::dsp::splat (g);
    hv = kelvo::dsp::splat (h);
    gPlusR2 = kelvo::dsp::splat (g + r2);
}

bool InputFilters::idleChunkKeepsState (const float* left, const float* right, int numSamples) const noexcept
{
    if (isSkipped)
        return true;

    // A silent input into a filter at rest leaves it at rest.
    const auto isAtRest = [] (const Svf& f) noexcept { return f.s1[0] == 0.0f && f.s1[1] == 0.0f && f.s2[0] == 0.0f && f.s2[1] == 0.0f; };
    // The state tests come first, so the samples are scanned only once both filters are at rest.
    return isAtRest (highPass) && isAtRest (lowPass) && kelvo::dsp::peakMagnitude (left, numSamples) == 0.0f
           && (right == nullptr || kelvo::dsp::peakMagnitude (right, numSamples) == 0.0f);
}

KELVO_AVX_CLONES void InputFilters::advanceIdleChunk (const float* left, const float* right, int numSamples) noexcept
{
    if (idleChunkKeepsState (left, right, numSamples))
        return;

    using kelvo::dsp::Vec4;
    SvfPair both (highPass, lowPass);
    const auto step = [&] (Vec4 x) noexcept { both.step (x); };

    int i = 0;
    if (right != nullptr)
    {
        // Four stereo frames per step: two loads and a few shuffles give each frame's {l, r, l, r}.
        // __builtin_shufflevector is the form both GCC (12 on) and clang know.
        for (; i + 4 <= numSamples; i += 4)
        {
            const auto l4 = kelvo::dsp::load4 (left + i);
            const auto r4 = kelvo::dsp::load4 (right + i);
            // Indices 0-3 pick from l4 and 4-7 from r4, giving l0, r0, l1, r1.
            const Vec4 frames01 = __builtin_shufflevector (l4, r4, 0, 4, 1, 5);
            const Vec4 frames23 = __builtin_shufflevector (l4, r4, 2, 6, 3, 7);
            // Each step needs the state the previous one left, so the frames go in strictly one by
            // one.
            step (__builtin_shufflevector (frames01, frames01, 0, 1, 0, 1));
            step (__builtin_shufflevector (frames01, frames01, 2, 3, 2, 3));
            step (__builtin_shufflevector (frames23, frames23, 0, 1, 0, 1));
            step (__builtin_shufflevector (frames23, frames23, 2, 3, 2, 3));
        }
    }
    // Takes the frames left over, such as 8 and 9 of 10 in stereo, and the whole chunk in mono.
    for (; i < numSamples; ++i)
    {
        const auto r = right != nullptr ? right[i] : 0.0f;
        step (Vec4 { left[i], r, left[i], r });
    }
    // The pair worked on copies of the states; without this the advance would be lost.
    both.storeInto (highPass, lowPass);
}

void InputFilters::processSteadyChunk (float* left, float* right, int numSamples, const float* highPassAmount, const float* lowPassAmount) noexcept
{
    const auto nothingMore = [] (int) noexcept {};
    if (right != nullptr)
        processSteadyChunkThen<true> (left, right, numSamples, highPassAmount, lowPassAmount, nothingMore);
    else
        processSteadyChunkThen<false> (left, right, numSamples, highPassAmount, lowPassAmount, nothingMore);
}

#pragma once

#include "helpers/MusicLike.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** Signals, control ramps and measurements for driving single stages frame by frame. */
namespace kelvo::test
{
constexpr double stageRate = 48000.0;

/** Seeded, music-like stereo material: detuned partials with plucked envelopes and a little
    noise, peaking near full scale, different on the two channels.
*/
inline juce::AudioBuffer<float> makeMusicLike (int numSamples, double sampleRate = stageRate, float gain = 0.9f, juce::int64 seed = 7)
{
    return makeMusicLike (stageTestRecipe (gain, seed), numSamples, sampleRate);
}

/** A stereo sine, the same on both channels. */
inline juce::AudioBuffer<float> makeStereoSine (int numSamples, double hz, float amplitude, double sampleRate = stageRate)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
        signal.setSample (0, i, v);
        signal.setSample (1, i, v);
    }
    return signal;
}

/** A linear ramp from `from` to `to` over rampSamples starting at `start`, held before and after:
    how a 20-40 ms control lane moves.
*/
inline float rampAt (int i, int start, int rampSamples, float from, float to)
{
    if (i <= start)
        return from;
    if (i >= start + rampSamples)
        return to;
    return from + (to - from) * static_cast<float> (i - start) / static_cast<float> (rampSamples);
}

/** Amplitude of the component at hz on one channel over [start, start + length), from the
    correlation with a sine/cosine pair. Use whole periods for a clean reading.
*/
inline double amplitudeAt (const juce::AudioBuffer<float>& buffer, int channel, double hz, int start, int length, double sampleRate = stageRate)
{
    double s = 0.0, c = 0.0;
    const auto* data = buffer.getReadPointer (channel);
    for (int i = start; i < start + length; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * hz * i / sampleRate;
        s += data[i] * std::sin (phase);
        c += data[i] * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / length;
}

/** Runs a stage over a stereo buffer in place: fn (frame, sampleIndex) for every frame. */
template <typename Fn>
void runFrames (juce::AudioBuffer<float>& buffer, Fn&& fn, int numChannels = 2)
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        float frame[2] = { left[i], right != nullptr ? right[i] : 0.0f };
        fn (frame, i);
        left[i] = frame[0];
        if (right != nullptr && numChannels > 1)
            right[i] = frame[1];
    }
}

/** Gain in dB of a single-frequency sine through a linear stage, measured after it settled. */
template <typename Fn>
double sineGainDb (double hz, float amplitude, Fn&& process, double sampleRate = stageRate)
{
    const auto settle = static_cast<int> (sampleRate * 0.5);
    const auto measure = static_cast<int> (std::round (sampleRate / hz * std::ceil (hz * 0.25)));
    auto buffer = makeStereoSine (settle + measure, hz, amplitude, sampleRate);
    runFrames (buffer, process);
    return 20.0 * std::log10 (amplitudeAt (buffer, 0, hz, settle, measure, sampleRate) / amplitude);
}

inline float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < std::min (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}
} // namespace kelvo::test

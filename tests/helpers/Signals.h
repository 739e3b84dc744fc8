/*
 * Makes repeatable test signals and measures one channel at a time, over a range that a negative
 * length runs to the buffer's end.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

/** Signal makers and measurements shared by the tests. */
namespace kelvo::test
{
// Every channel gets the same samples, starting at phase zero: 1000 Hz at 48000 reaches the
// amplitude at sample 12.
inline juce::AudioBuffer<float> makeSine (int channels, int samples, double sampleRate, double hz, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate)));
    return buffer;
}

/** Seeded white noise, uniform in -amplitude..amplitude, independent per channel. */
inline juce::AudioBuffer<float> makeNoise (int channels, int samples, float amplitude, std::int64_t seed = 1234)
{
    // One generator fills channel 0 before channel 1, so another length changes what the later
    // channels hold.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

inline float peak (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;
    return buffer.getMagnitude (channel, start, length);
}

/** The largest sample-to-sample step on one channel: how a click shows up. */
inline float largestJump (const juce::AudioBuffer<float>& buffer, int channel, int start = 1, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;
    const auto* data = buffer.getReadPointer (channel);
    float jump = 0.0f;
    // Sample 0 has no predecessor; a later start includes the step into it, so start 100 compares
    // samples 99 and 100 first.
    for (int i = std::max (start, 1); i < start + length; ++i)
        jump = std::max (jump, std::abs (data[i] - data[i - 1]));
    return jump;
}

// The floor keeps silence finite: a gain of 0 gives -240 dB, and 0.5 about -6.
inline float toDb (float gain) { return 20.0f * std::log10 (std::max (gain, 1.0e-12f)); }
} // namespace kelvo::test

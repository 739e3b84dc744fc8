#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

/** The seeded, music-like stereo material the tests and the benchmarks feed through the stages
    and the chain: detuned partials with plucked envelopes and a little noise, different on the two
    channels. One generator; the recipes below keep the exact samples each user has always had.
*/
namespace kelvo::test
{
/** The knobs of the music-like signal: sample i of channel ch is
    outerGain * (innerGain * pluck * x + noise) with
    pluck = exp (-pluckDecay * fmod (t + pluckOffset * ch, pluckPeriod)),
    x = sum over p of sin (2 pi f_p (1 + detune * ch) t + p) / (p + 1), t = i / sampleRate,
    and noise 0.05 * uniform (-1, 1) from juce::Random (seed), drawn channel by channel.
*/
struct MusicLikeRecipe
{
    std::vector<double> partialsHz;
    double pluckDecay = 5.0;
    double pluckPeriod = 0.3;
    double pluckOffset = 0.0;
    double detune = 0.0;
    double innerGain = 1.0;
    double outerGain = 1.0;
    juce::int64 seed = 0;
};

inline juce::AudioBuffer<float> makeMusicLike (const MusicLikeRecipe& recipe, int numSamples, double sampleRate)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (recipe.seed);
    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            const auto pluck = std::exp (-recipe.pluckDecay * std::fmod (t + recipe.pluckOffset * ch, recipe.pluckPeriod));
            double x = 0.0;
            for (size_t p = 0; p < recipe.partialsHz.size(); ++p)
                x += std::sin (juce::MathConstants<double>::twoPi * recipe.partialsHz[p] * (1.0 + recipe.detune * ch) * t + static_cast<double> (p)) / static_cast<double> (p + 1);
            const auto noise = 0.05 * (2.0 * random.nextDouble() - 1.0);
            signal.setSample (ch, i, static_cast<float> (recipe.outerGain * (recipe.innerGain * pluck * x + noise)));
        }
    }
    return signal;
}

/** The stage tests' material: wide partials, peaking near full scale times gain. */
inline MusicLikeRecipe stageTestRecipe (float gain = 0.9f, juce::int64 seed = 7)
{
    return { { 55.0, 82.41, 164.81, 246.94, 659.26, 1318.5, 3520.0 }, 5.0, 0.3, 0.1, 0.002, 0.45, static_cast<double> (gain), seed };
}

/** The benchmarks' material: a low chord with a faster pluck, peaking above full scale. */
inline MusicLikeRecipe benchmarkRecipe()
{
    return { { 82.41, 123.47, 164.81, 246.94, 329.63, 493.88 }, 6.0, 0.25, 0.0, 0.001, 0.9, 1.0, 42 };
}
} // namespace kelvo::test

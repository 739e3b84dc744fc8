/*
 * Measures the loudness, loudness range, true peak and sample peak of one signal. The constructor
 * opens a libebur128 state, add() feeds it block after block while tracking the sample peaks
 * itself, and figures() reads both out. When no state could be opened, add() and figures() do
 * without it. Silent levels read as minus infinity, whereas loudness that is not measured reads as
 * NaN.
 */
#include "Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::render
{
namespace
{
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

    // Linear 0.5 gives about -6.02 dB; zero takes the other branch and never reaches the
    // logarithm.
    double toDb (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : minusInfinity; }

    double largest (const std::vector<double>& values)
    {
        // A signal without channels has no peak, and the end iterator max_element returns for an
        // empty range must not be dereferenced.
        return values.empty() ? minusInfinity : *std::max_element (values.begin(), values.end());
    }
} // namespace

double LoudnessFigures::largestTruePeakDbtp() const { return largest (truePeakDbtp); }
double LoudnessFigures::largestSamplePeakDbfs() const { return largest (samplePeakDbfs); }

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate)
    : channels (numChannels),
      measuresLoudness (sampleRate >= lowestLoudnessRateHz),
      samplePeaks (static_cast<size_t> (numChannels), 0.0f)
{
    // For a count or rate outside these limits state stays null, which isValid() reports. Below
    // the lowest loudness rate only the true peak is asked of the library.
    if (numChannels > 0 && sampleRate >= 1.0)
        state = ebur128_init (static_cast<unsigned int> (numChannels),
                              static_cast<unsigned long> (std::lround (sampleRate)),
                              measuresLoudness ? EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_TRUE_PEAK);
}

LoudnessMeter::~LoudnessMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LoudnessMeter::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (state == nullptr || numSamples <= 0)
        return;

    const auto frames = static_cast<size_t> (numSamples);
    const auto stride = static_cast<size_t> (channels);
    interleaved.resize (frames * stride);
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* samples = buffer.getReadPointer (ch);
        auto& peak = samplePeaks[static_cast<size_t> (ch)];
        for (size_t i = 0; i < frames; ++i)
        {
            // The library takes whole frames, not channels: in stereo, frame 3 of channel 1 lands
            // at 3 * 2 + 1 = 7.
            interleaved[i * stride + static_cast<size_t> (ch)] = samples[i];
            peak = std::max (peak, std::abs (samples[i]));
        }
    }
    ebur128_add_frames_float (state, interleaved.data(), frames);
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures result;
    if (state == nullptr)
        return result;

    result.hasLoudness = measuresLoudness;
    if (! measuresLoudness)
        result.integratedLufs = result.rangeLu = std::numeric_limits<double>::quiet_NaN();
    else
    {
        // The library reads silence (no gating block above the absolute gate) as minus infinity.
        if (ebur128_loudness_global (state, &result.integratedLufs) != EBUR128_SUCCESS)
            result.integratedLufs = minusInfinity;
        if (ebur128_loudness_range (state, &result.rangeLu) != EBUR128_SUCCESS)
            result.rangeLu = 0.0;
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        double truePeak = 0.0;
        if (ebur128_true_peak (state, static_cast<unsigned int> (ch), &truePeak) != EBUR128_SUCCESS)
            truePeak = 0.0;
        result.truePeakDbtp.push_back (toDb (truePeak));
        result.samplePeakDbfs.push_back (toDb (samplePeaks[static_cast<size_t> (ch)]));
    }
    return result;
}
} // namespace kelvo::render

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

#include <ebur128.h>

namespace kelvo::render
{
/** Below this rate the loudness weighting cannot be built as it is meant: its high shelf (+4 dB
    from about 1.7 kHz up) needs the band to reach well past it, and at 3.4 kHz its corner reaches
    Nyquist and the filter breaks down. The true peak is measured at any rate.
*/
inline constexpr double lowestLoudnessRateHz = 8000.0;

/** What a render measures of one signal (its input or its output). Levels in dB; a silent
    signal reads minus infinity. Below lowestLoudnessRateHz there is no loudness and no range.
*/
struct LoudnessFigures
{
    bool hasLoudness = true;
    double integratedLufs = 0.0;
    double rangeLu = 0.0;
    std::vector<double> truePeakDbtp; // per channel
    std::vector<double> samplePeakDbfs; // per channel

    double largestTruePeakDbtp() const;
    double largestSamplePeakDbfs() const;
};

/** Integrated loudness, loudness range and true peak of a signal fed to it block by block, as
    EBU R 128 and ITU-R BS.1770 define them (measured by libebur128), plus the sample peak.
    Not for the audio thread: add() allocates when a block is longer than any before.
*/
class LoudnessMeter
{
public:
    LoudnessMeter (int numChannels, double sampleRate);
    ~LoudnessMeter();

    LoudnessMeter (const LoudnessMeter&) = delete;
    LoudnessMeter& operator= (const LoudnessMeter&) = delete;

    /** False when the library refused the channel count or rate. */
    bool isValid() const noexcept { return state != nullptr; }

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);

    LoudnessFigures figures() const;

private:
    ebur128_state* state = nullptr;
    int channels = 0;
    bool measuresLoudness = true;
    std::vector<float> interleaved;
    std::vector<float> samplePeaks;
};
} // namespace kelvo::render

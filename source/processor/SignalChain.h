#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/** Every parameter the chain reads, snapshotted once at the top of a block, in plain units. */
struct ChainSettings
{
    float inGainDb = 0.0f;
    float outGainDb = 0.0f;
    bool bypassOn = false;
    float clampCeilDb = 0.0f;
    float releaseMs = 150.0f;
    float inputHpfHz = 0.0f;
    float inputLpfHz = 20001.0f;
    bool warm = false;
    bool clara = false;
    bool trafo = false;
    bool tube = false;
    bool grit = false;
    bool fx = false;
    int mode = 0;
    int safeLimiterMode = 1;
    int clampLinkMode = 0;
    int clampShape = 0;
    bool inputFiltersBypassed = false;
};

/** What one processed block hands to the meter feed. */
struct MeterReadings
{
    std::array<float, 2> outputLevelDb { -100.0f, -100.0f };
    std::array<float, 2> totalGainReductionDb { 0.0f, 0.0f };
};

/** The per-block signal chain: control lanes, the stages in their fixed order, soft bypass and the
    recall fade, run in place on up to two channels.

    Threads: prepare() and reset() run while processing is stopped; process() runs on the audio
    thread and never allocates, locks or waits.
*/
class SignalChain
{
public:
    /** The smallest block capacity, so hosts that announce tiny blocks still get room. */
    static constexpr int minimumCapacity = 32768;

    void prepare (double sampleRate, int maxBlockSize, const ChainSettings& settings);
    void reset() noexcept;

    /** Processes numSamples of numChannels (1 or 2 are used) in place. Returns false, doing
        nothing, for an empty block.
    */
    bool process (float* const* channels, int numChannels, int numSamples, const ChainSettings& settings, bool recallFade, MeterReadings& meters) noexcept;

    int getBlockCapacity() const noexcept { return capacity; }
    double getSampleRate() const noexcept { return sampleRate; }

private:
    void processChunk (float* const* channels, int numChannels, int start, int numSamples) noexcept;

    double sampleRate = 44100.0;
    int capacity = 0;
    std::vector<float> dryLeft, dryRight;
    std::vector<float> lanes;
};

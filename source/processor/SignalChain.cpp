/*
 * Sizes the chain's buffers in prepare(), then has process() walk the block in chunks no longer
 * than that capacity and measure the block's peaks for the meters. Until prepare() has run, the
 * capacity is 0 and process() returns false.
 */
#include "processor/SignalChain.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numLanes = 22;

float levelDb (float peak) noexcept
{
    return peak > 0.0f ? std::max (20.0f * std::log10 (peak), -100.0f) : -100.0f;
}
} // namespace

void SignalChain::prepare (double newSampleRate, int maxBlockSize, const ChainSettings&)
{
    sampleRate = std::max (newSampleRate, 1.0);
    capacity = std::max (maxBlockSize, minimumCapacity);

    const auto size = static_cast<size_t> (capacity);
    dryLeft.assign (size, 0.0f);
    dryRight.assign (size, 0.0f);
    lanes.assign (size * numLanes, 0.0f);
    reset();
}

void SignalChain::reset() noexcept
{
}

bool SignalChain::process (float* const* channels, int numChannels, int numSamples, const ChainSettings&, bool, MeterReadings& meters) noexcept
{
    // A capacity of 0 would keep the chunk loop below from advancing.
    if (numChannels <= 0 || numSamples <= 0 || capacity <= 0)
        return false;

    const juce::ScopedNoDenormals noDenormals;
    const auto used = std::min (numChannels, 2);

    // At a capacity of 32768, a block of 70000 samples runs as 32768, 32768 and 4464.
    for (int start = 0; start < numSamples; start += capacity)
        processChunk (channels, used, start, std::min (capacity, numSamples - start));

    for (int ch = 0; ch < 2; ++ch)
    {
        // Mono fills both meter sides: with one channel used, index 1 falls back to 0.
        const auto* data = channels[std::min (ch, used - 1)];
        float peak = 0.0f;
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (data[i]));
        meters.outputLevelDb[static_cast<size_t> (ch)] = levelDb (peak);
        meters.totalGainReductionDb[static_cast<size_t> (ch)] = 0.0f;
    }
    return true;
}

void SignalChain::processChunk (float* const*, int, int, int) noexcept
{
}

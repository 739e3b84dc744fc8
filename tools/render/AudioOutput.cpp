#include "AudioOutput.h"

#include <cmath>

namespace kelvo::render
{
namespace
{
    // FLAC's compression level: the reference encoder's default.
    constexpr int flacQualityIndex = 5;
} // namespace

std::optional<OutputFormat> outputFormatFromName (const juce::String& name)
{
    const auto n = name.trim().toLowerCase();
    if (n == "wav")
        return OutputFormat::wav;
    if (n == "aiff" || n == "aif")
        return OutputFormat::aiff;
    if (n == "flac")
        return OutputFormat::flac;
    return std::nullopt;
}

OutputFormat outputFormatForFile (const juce::File& file)
{
    if (file.hasFileExtension ("flac"))
        return OutputFormat::flac;
    if (file.hasFileExtension ("aif;aiff;aifc"))
        return OutputFormat::aiff;
    return OutputFormat::wav;
}

juce::String fileExtension (OutputFormat format)
{
    switch (format)
    {
        case OutputFormat::aiff:
            return ".aiff";
        case OutputFormat::flac:
            return ".flac";
        case OutputFormat::wav:
            break;
    }
    return ".wav";
}

bool holdsBits (OutputFormat format, int bits)
{
    if (bits == 16 || bits == 24)
        return true;
    return bits == 32 && format == OutputFormat::wav;
}

bool AudioOutputWriter::open (OutputFormat format,
                              std::unique_ptr<juce::OutputStream> stream,
                              double sampleRate,
                              int numChannels,
                              int bits,
                              bool dither,
                              juce::String& error)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;
    int quality = 0;
    switch (format)
    {
        case OutputFormat::wav:
            audioFormat = std::make_unique<juce::WavAudioFormat>();
            break;
        case OutputFormat::aiff:
            audioFormat = std::make_unique<juce::AiffAudioFormat>();
            break;
        case OutputFormat::flac:
            audioFormat = std::make_unique<juce::FlacAudioFormat>();
            quality = flacQualityIndex;
            break;
    }

    writer.reset (audioFormat->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bits, {}, quality));
    if (writer == nullptr)
    {
        error = "cannot create a " + juce::String (bits) + "-bit " + audioFormat->getFormatName() + " writer at " + juce::String (sampleRate, 0) + " Hz";
        return false;
    }
    stream.release(); // the writer owns it now

    outputFormat = format;
    bitsPerSample = bits;
    isDithered = dither;
    quantised.assign (static_cast<size_t> (numChannels), {});
    channelPointers.assign (static_cast<size_t> (numChannels) + 1, nullptr);
    return true;
}

bool AudioOutputWriter::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (writer == nullptr)
        return false;
    if (writer->isFloatingPoint())
        return writer->writeFromAudioSampleBuffer (buffer, 0, numSamples);

    // Integer writers take 32-bit samples with the value in the top bits.
    const auto steps = std::ldexp (1.0, bitsPerSample - 1);
    const auto shift = 32 - bitsPerSample;
    const auto lowest = -steps;
    const auto highest = steps - 1.0;
    for (size_t ch = 0; ch < quantised.size(); ++ch)
    {
        auto& out = quantised[ch];
        out.resize (static_cast<size_t> (numSamples));
        const auto* in = buffer.getReadPointer (static_cast<int> (ch));
        for (size_t i = 0; i < out.size(); ++i)
        {
            auto value = static_cast<double> (in[i]) * steps;
            if (isDithered)
                value += random.nextDouble() - random.nextDouble();
            const auto step = juce::jlimit (lowest, highest, std::floor (value + 0.5));
            out[i] = static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int32> (step)) << shift);
        }
        channelPointers[ch] = out.data();
    }
    return writer->write (channelPointers.data(), numSamples);
}

bool AudioOutputWriter::close()
{
    if (writer == nullptr)
        return false;
    // Only the WAV writer can report a failed header write; the others finish in their destructor.
    const auto ok = outputFormat != OutputFormat::wav || writer->flush();
    writer.reset();
    return ok;
}
} // namespace kelvo::render

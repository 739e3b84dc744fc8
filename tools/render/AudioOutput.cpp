/*
 * Turns float audio blocks into a WAV, AIFF or FLAC file and proves at the end that the file is
 * complete. Blocks pass from write() through the format writer into a WatchedStream, which
 * forwards them to the file stream and keeps a record that outlives it. close() judges the file by
 * that record, by its length and, for FLAC, by reading it back through openAudioInput(). Calls go
 * open, write, close; open() does not reset the record or the frame count, so one object serves
 * one file.
 */
#include "AudioOutput.h"

#include "AudioInput.h"

#include <algorithm>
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
    // The extension test ignores case, so "Mix.FLAC" counts as FLAC.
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
    // At 32 bits write() takes its floating-point path, which only WAV offers here.
    return bits == 32 && format == OutputFormat::wav;
}

/** Hands everything to the file stream, noting in the record any write or seek that failed and
    the furthest byte written. The format writer owns it; the file stream outlives both.
*/
class AudioOutputWriter::WatchedStream : public juce::OutputStream
{
public:
    WatchedStream (juce::FileOutputStream& stream, StreamRecord& streamRecord)
        : target (stream),
          record (streamRecord)
    {}

    void flush() override { target.flush(); }

    bool setPosition (juce::int64 newPosition) override
    {
        const auto ok = target.setPosition (newPosition);
        // A failure stays recorded even if later calls succeed, since the format writer may not
        // pass it on.
        record.hasFailed = record.hasFailed || ! ok;
        return ok;
    }

    juce::int64 getPosition() override { return target.getPosition(); }

    bool write (const void* data, size_t numBytes) override
    {
        const auto ok = target.write (data, numBytes);
        record.hasFailed = record.hasFailed || ! ok;
        // A maximum, because the writer seeks back to rewrite its header: after samples up to byte
        // 1044, a header rewrite ending at byte 44 must leave the extent at 1044.
        record.extent = std::max (record.extent, target.getPosition());
        return ok;
    }

private:
    juce::FileOutputStream& target;
    StreamRecord& record;
};

bool AudioOutputWriter::open (OutputFormat format,
                              const juce::File& file,
                              double sampleRate,
                              int numChannels,
                              int bits,
                              bool dither,
                              juce::String& error)
{
    fileStream = file.createOutputStream();
    // The stream opens an existing file at its end, so a position other than 0 means there is
    // content already, which is refused rather than appended to.
    if (fileStream == nullptr || fileStream->getPosition() != 0)
    {
        fileStream.reset();
        error = "cannot write beside the output file: cannot create " + file.getFullPathName();
        return false;
    }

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

    auto stream = std::make_unique<WatchedStream> (*fileStream, record);
    writer.reset (audioFormat->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), bits, {}, quality));
    if (writer == nullptr)
    {
        fileStream.reset();
        error = "cannot create a " + juce::String (bits) + "-bit " + audioFormat->getFormatName() + " writer at " + juce::String (sampleRate, 0) + " Hz";
        return false;
    }
    stream.release(); // the writer owns it now

    outputFile = file;
    outputFormat = format;
    channels = numChannels;
    bitsPerSample = bits;
    isDithered = dither;
    // The WAV and AIFF writers put out a header on creation, so the position now is where samples
    // begin; close() builds its expected length on it.
    headerBytes = fileStream->getPosition();
    quantised.assign (static_cast<size_t> (numChannels), {});
    // The extra entry stays null: the writer's channel array must end with a null pointer.
    channelPointers.assign (static_cast<size_t> (numChannels) + 1, nullptr);
    return true;
}

bool AudioOutputWriter::write (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (writer == nullptr)
        return false;
    if (writer->isFloatingPoint())
    {
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, numSamples))
            return false;
        framesWritten += numSamples;
        return true;
    }

    // Integer writers take 32-bit samples with the value in the top bits.
    const auto steps = std::ldexp (1.0, bitsPerSample - 1);
    // For 16 bits, steps is 32768 and shift 16: a sample of 0.5 becomes 16384, stored as
    // 0x40000000.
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
            // Draws run channel by channel within a block, so with several channels the same noise
            // needs the same block sizes too.
            if (isDithered)
                value += random.nextDouble() - random.nextDouble();
            // Limited after the dither, which can push a sample out of range: at 16 bits 1.0 gives
            // 32768 and is held at 32767.
            const auto step = juce::jlimit (lowest, highest, std::floor (value + 0.5));
            // The shift is done unsigned so that negative steps keep their bit pattern: -1 at 16
            // bits becomes 0xffff0000.
            out[i] = static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int32> (step)) << shift);
        }
        channelPointers[ch] = out.data();
    }
    if (! writer->write (channelPointers.data(), numSamples))
        return false;
    framesWritten += numSamples;
    return true;
}

bool AudioOutputWriter::close()
{
    if (writer == nullptr || fileStream == nullptr)
        return false;

    // Must come before the record is read, as these last writes can fail too, and before the file
    // stream they go into is closed.
    writer.reset(); // its last bytes, then the header or the stream information
    fileStream->flush();
    const auto isStreamOk = ! record.hasFailed && fileStream->getStatus().wasOk();
    fileStream.reset();

    // A write cut short (a full disk, a file size limit) need not leave an error status: the
    // file's length shows it.
    if (! isStreamOk || outputFile.getSize() != record.extent)
        return false;

    if (outputFormat != OutputFormat::flac)
    {
        // Both write the samples after a header of fixed length, padded to an even length.
        const auto sampleBytes = framesWritten * channels * (bitsPerSample / 8);
        // Three mono 24-bit frames take 9 bytes, so one pad byte is expected.
        return record.extent == headerBytes + sampleBytes + (sampleBytes & 1);
    }

    AudioInput decoded;
    juce::String ignored;
    // Both counts are needed: frames is the smaller of held and announced, so 1000 frames under a
    // header announcing 1200 would pass on frames alone.
    return openAudioInput (outputFile, decoded, ignored) && decoded.frames == framesWritten && decoded.announcedFrames == framesWritten;
}
} // namespace kelvo::render

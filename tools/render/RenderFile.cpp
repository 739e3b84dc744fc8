#include "RenderFile.h"

#include "AudioInput.h"
#include "AudioOutput.h"

#include "processor/PluginProcessor.h"

namespace kelvo::render
{
namespace
{
    class ProgressBar
    {
    public:
        ProgressBar (std::ostream& stream, bool isQuiet)
            : err (stream),
              quiet (isQuiet)
        {}

        void update (juce::int64 done, juce::int64 total)
        {
            if (quiet || total <= 0)
                return;

            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (now - startMs < 1000.0 || now - lastDrawMs < 100.0)
                return;

            lastDrawMs = now;
            shown = true;
            const auto fraction = static_cast<double> (done) / static_cast<double> (total);
            const auto filled = static_cast<int> (fraction * width);
            err << "\r[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (" ", width - filled) << "] "
                << juce::String (juce::roundToInt (fraction * 100.0)) << "%" << std::flush;
        }

        void finish()
        {
            if (shown)
                err << "\r[" << juce::String::repeatedString ("#", width) << "] 100%\n"
                    << std::flush;
        }

    private:
        static constexpr int width = 40;
        std::ostream& err;
        bool quiet;
        bool shown = false;
        double startMs = juce::Time::getMillisecondCounterHiRes();
        double lastDrawMs = 0.0;
    };
} // namespace

std::optional<Failure> render (const Options& options,
                               juce::AudioProcessor& processor,
                               const juce::File& inputFile,
                               const juce::File& outputFile,
                               RenderFigures& figures,
                               std::ostream& err,
                               std::unique_ptr<LevelTrace>* trace)
{
    if (! inputFile.existsAsFile())
        return Failure { exitFailed, "input file not found: " + inputFile.getFullPathName() };
    if (outputFile.isDirectory())
        return Failure { exitFailed, "the output path is a folder: " + outputFile.getFullPathName() };
    if (! outputFile.getParentDirectory().isDirectory())
        return Failure { exitFailed, "the output folder does not exist: " + outputFile.getParentDirectory().getFullPathName() };

    // AIFF and FLAC hold integer samples only.
    const auto format = options.format.value_or (outputFormatForFile (outputFile));
    const auto bits = options.bits.value_or (format == OutputFormat::wav ? 32 : 24);
    if (! holdsBits (format, bits))
        return Failure { exitUsage, "--bits 32 (float) is written as WAV only; AIFF and FLAC take --bits 16 or 24" };

    AudioInput input;
    juce::String inputError;
    if (! openAudioInput (inputFile, input, inputError))
        return Failure { exitFailed, inputError };

    auto& reader = input.reader;
    const auto numChannels = static_cast<int> (reader->numChannels);
    const auto sampleRate = reader->sampleRate;
    const auto totalSamples = input.frames;
    if (numChannels < 1 || numChannels > 2)
        return Failure { exitFailed, "Kelvo renders mono or stereo files; this one has " + juce::String (numChannels) + " channels" };
    if (! (sampleRate >= 1000.0 && sampleRate <= 1536000.0))
        return Failure { exitFailed, "unsupported sample rate " + juce::String (sampleRate) };
    if (input.isTruncated())
        err << "kelvo-render: warning: the input file is truncated: its header announces " << input.announcedFrames
            << " frames, it holds " << input.frames << "; rendering those\n";

    const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    if (! processor.setBusesLayout (buses))
        return Failure { exitFailed, "the processor refused a " + juce::String (numChannels) + "-channel layout" };

    // The temporary file goes when this returns, after the writer has closed it.
    juce::TemporaryFile temp (outputFile);
    {
        AudioOutputWriter writer;
        juce::String writerError;
        if (! writer.open (format, temp.getFile(), sampleRate, numChannels, bits, options.dither, writerError))
            return Failure { exitFailed, writerError };

        LoudnessMeter inputMeter (numChannels, sampleRate), outputMeter (numChannels, sampleRate);
        if (! inputMeter.isValid() || ! outputMeter.isValid())
            return Failure { exitFailed, "cannot measure loudness at " + juce::String (sampleRate) + " Hz" };

        processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
        processor.prepareToPlay (sampleRate, options.blockSize);

        auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (&processor);
        juce::AudioBuffer<float> buffer (numChannels, options.blockSize);
        juce::MidiBuffer midi;
        ProgressBar progress (err, options.quiet);
        float maxReductionDb = 0.0f;
        if (trace != nullptr)
            *trace = std::make_unique<LevelTrace> (totalSamples, sampleRate);

        for (juce::int64 position = 0; position < totalSamples; position += options.blockSize)
        {
            const auto n = static_cast<int> (std::min<juce::int64> (options.blockSize, totalSamples - position));
            buffer.setSize (numChannels, n, false, false, true);
            if (! reader->read (&buffer, 0, n, position, true, true))
            {
                processor.releaseResources();
                return Failure { exitFailed, "read error in the input file at sample " + juce::String (position) };
            }

            inputMeter.add (buffer, n);
            if (trace != nullptr)
                (*trace)->addInput (position, buffer, n);
            processor.processBlock (buffer, midi);
            outputMeter.add (buffer, n);

            auto blockReductionDb = 0.0f;
            if (kelvo != nullptr)
                for (auto& reduction : kelvo->totalGainReductionDb)
                    blockReductionDb = std::min (blockReductionDb, reduction.load());
            maxReductionDb = std::min (maxReductionDb, blockReductionDb);
            if (trace != nullptr)
                (*trace)->addOutput (position, buffer, n, blockReductionDb);

            if (! writer.write (buffer, n))
            {
                processor.releaseResources();
                return Failure { exitFailed, "write error (disk full?) writing " + outputFile.getFullPathName() + "; it was left as it was" };
            }

            progress.update (position + n, totalSamples);
        }

        processor.releaseResources();
        progress.finish();

        if (! writer.close())
            return Failure { exitFailed, "write error (disk full?) writing " + outputFile.getFullPathName() + "; it was left as it was" };

        if (! temp.overwriteTargetFileWithTemporary())
            return Failure { exitFailed, "cannot move the rendered file into place: " + outputFile.getFullPathName() };

        figures.input = inputMeter.figures();
        figures.output = outputMeter.figures();
        figures.largestReductionDb = maxReductionDb;
        figures.frames = totalSamples;
        figures.sampleRate = sampleRate;
        figures.channels = numChannels;
    }
    return std::nullopt;
}
} // namespace kelvo::render

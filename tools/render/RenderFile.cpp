/*
 * Renders one audio file through the plug-in, and searches for the gain and ceiling that bring it
 * to a loudness target. Both render() and reachTarget() open the input with openForRender() and
 * push it through runThrough() block by block; render() meters and writes the blocks,
 * reachTarget() only meters them, trial after trial. The search leaves its result in the
 * processor's parameters, so it has to run before render() on the same processor. Output goes to a
 * temporary file that replaces the target once it has been written and closed.
 */
#include "RenderFile.h"

#include "AudioInput.h"
#include "AudioOutput.h"

#include "LoudnessTarget.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <limits>

namespace kelvo::render
{
namespace
{
    // Draws a text bar for renders that take longer than a second. finish() is reached once all
    // blocks have gone through, and completes the bar only if one was drawn, so short or quiet
    // renders show none.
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
            // Nothing in the first second, then at most ten redraws a second, since update() is
            // called for each block.
            if (now - startMs < 1000.0 || now - lastDrawMs < 100.0)
                return;

            lastDrawMs = now;
            shown = true;
            const auto fraction = static_cast<double> (done) / static_cast<double> (total);
            // Half way, 0.5 * 40 gives 20 marks and 20 blanks; the carriage return puts the next
            // bar over this one.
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

    /** The input, opened and checked, and the processor set to its channel layout. */
    std::optional<Failure> openForRender (juce::AudioProcessor& processor, const juce::File& inputFile, AudioInput& input, std::ostream* warnings)
    {
        if (! inputFile.existsAsFile())
            return Failure { exitFailed, "input file not found: " + inputFile.getFullPathName() };

        juce::String inputError;
        if (! openAudioInput (inputFile, input, inputError))
            return Failure { exitFailed, inputError };

        const auto numChannels = static_cast<int> (input.reader->numChannels);
        const auto sampleRate = input.reader->sampleRate;
        if (numChannels < 1 || numChannels > 2)
            return Failure { exitFailed, "Kelvo renders mono or stereo files; this one has " + juce::String (numChannels) + " channels" };
        // Written as a negated range so that a NaN rate, for which both comparisons are false, is
        // refused too.
        if (! (sampleRate >= 1000.0 && sampleRate <= 1536000.0))
            return Failure { exitFailed, "unsupported sample rate " + juce::String (sampleRate) };
        // Only a warning: runThrough() counts up to input.frames, the frames actually held, not
        // the announced number. reachTarget() passes no stream, so the warning comes once, from
        // the render that follows it.
        if (input.isTruncated() && warnings != nullptr)
            *warnings << "kelvo-render: warning: the input file is truncated: its header announces " << input.announcedFrames
                      << " frames, it holds " << input.frames << "; rendering those\n";

        // Input and output get the same layout. It is set here because it has to stand before
        // runThrough() calls prepareToPlay().
        const auto layout = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (layout);
        buses.outputBuses.add (layout);
        if (! processor.setBusesLayout (buses))
            return Failure { exitFailed, "the processor refused a " + juce::String (numChannels) + "-channel layout" };
        return std::nullopt;
    }

    /** Runs the whole input through the processor in host-sized blocks, as a host does, from a
        fresh prepare. Each processed block goes to afterBlock (position, input copy, output, n),
        which returns a failure to stop there.
    */
    template <typename AfterBlock>
    std::optional<Failure> runThrough (juce::AudioProcessor& processor, const AudioInput& input, int blockSize, AfterBlock&& afterBlock)
    {
        auto& reader = *input.reader;
        const auto numChannels = static_cast<int> (reader.numChannels);
        processor.setRateAndBufferSizeDetails (reader.sampleRate, blockSize);
        processor.prepareToPlay (reader.sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        std::optional<Failure> failure;
        for (juce::int64 position = 0; position < input.frames && ! failure; position += blockSize)
        {
            const auto n = static_cast<int> (std::min<juce::int64> (blockSize, input.frames - position));
            // The last block may be short: 1000 frames in blocks of 512 give 512 and then 488. The
            // final argument keeps the allocation, and the buffer's length tells the processor how
            // many samples to take.
            buffer.setSize (numChannels, n, false, false, true);
            if (! reader.read (&buffer, 0, n, position, true, true))
            {
                // Leaves the loop rather than the function, so releaseResources() is still called;
                // a failure from afterBlock ends the loop through its condition, to the same
                // effect.
                failure = Failure { exitFailed, "read error in the input file at sample " + juce::String (position) };
                break;
            }
            // The buffer still holds the input when afterBlock starts. Calling the function it is
            // given overwrites that buffer in place, so whatever needs the input has to read it
            // before that call, and a callback that leaves the call out gets no processing.
            failure = afterBlock (position, buffer, n, [&] { processor.processBlock (buffer, midi); });
        }
        processor.releaseResources();
        return failure;
    }

    void setPlainValue (juce::AudioProcessor& processor, const char* id, double plainValue)
    {
        auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (&processor);
        if (kelvo == nullptr)
            return;
        auto* parameter = kelvo->getValueTreeState().getParameter (id);
        // setValueNotifyingHost() takes a value from 0 to 1, so the dB value goes through the
        // parameter's own range first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (plainValue)));
    }

    double plainValue (juce::AudioProcessor& processor, const char* id)
    {
        auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (&processor);
        // Without the plug-in's own type there is no parameter to read, and the search would start
        // from 0 dB.
        if (kelvo == nullptr)
            return 0.0;
        auto* parameter = kelvo->getValueTreeState().getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    std::optional<Failure> writeError (const juce::File& outputFile)
    {
        return Failure { exitFailed, "write error (disk full?) writing " + outputFile.getFullPathName() + "; it was left as it was" };
    }
} // namespace

std::optional<Failure> render (const Options& options,
                               juce::AudioProcessor& processor,
                               const juce::File& inputFile,
                               const juce::File& outputFile,
                               RenderFigures& figures,
                               std::ostream& err,
                               std::unique_ptr<LevelTrace>* trace)
{
    if (outputFile.isDirectory())
        return Failure { exitFailed, "the output path is a folder: " + outputFile.getFullPathName() };
    if (! outputFile.getParentDirectory().isDirectory())
        return Failure { exitFailed, "the output folder does not exist: " + outputFile.getParentDirectory().getFullPathName() };

    // AIFF and FLAC hold integer samples only.
    const auto format = options.format.value_or (outputFormatForFile (outputFile));
    // 32 means float samples and is the default for WAV; the integer formats default to 24. The
    // check waits until the format is settled, since that may come from the file name: --bits 32
    // with an AIFF output is a usage error.
    const auto bits = options.bits.value_or (format == OutputFormat::wav ? 32 : 24);
    if (! holdsBits (format, bits))
        return Failure { exitUsage, "--bits 32 (float) is written as WAV only; AIFF and FLAC take --bits 16 or 24" };

    AudioInput input;
    if (auto failure = openForRender (processor, inputFile, input, &err))
        return failure;
    const auto numChannels = static_cast<int> (input.reader->numChannels);
    const auto sampleRate = input.reader->sampleRate;

    // The temporary file goes when this returns, after the writer has closed it.
    juce::TemporaryFile temp (outputFile);
    AudioOutputWriter writer;
    juce::String writerError;
    if (! writer.open (format, temp.getFile(), sampleRate, numChannels, bits, options.dither, writerError))
        return Failure { exitFailed, writerError };

    LoudnessMeter inputMeter (numChannels, sampleRate), outputMeter (numChannels, sampleRate);
    if (! inputMeter.isValid() || ! outputMeter.isValid())
        return Failure { exitFailed, "cannot measure loudness at " + juce::String (sampleRate) + " Hz" };

    auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (&processor);
    ProgressBar progress (err, options.quiet);
    float maxReductionDb = 0.0f;
    if (trace != nullptr)
        *trace = std::make_unique<LevelTrace> (input.frames, sampleRate);

    const auto failure = runThrough (processor, input, options.blockSize, [&] (juce::int64 position, juce::AudioBuffer<float>& buffer, int n, auto&& process) -> std::optional<Failure> {
        // Metered before process(), which replaces the buffer's content with the output.
        inputMeter.add (buffer, n);
        if (trace != nullptr)
            (*trace)->addInput (position, buffer, n);
        process();
        outputMeter.add (buffer, n);

        // Reductions count as negative dB, so the minimum is the deepest: -2 and -5 in one block
        // give -5. They are read once per block, after processing, and the starting 0 stands for
        // no reduction.
        auto blockReductionDb = 0.0f;
        if (kelvo != nullptr)
            for (auto& reduction : kelvo->totalGainReductionDb)
                blockReductionDb = std::min (blockReductionDb, reduction.load());
        maxReductionDb = std::min (maxReductionDb, blockReductionDb);
        if (trace != nullptr)
            (*trace)->addOutput (position, buffer, n, blockReductionDb);

        if (! writer.write (buffer, n))
            return writeError (outputFile);
        progress.update (position + n, input.frames);
        return std::nullopt;
    });
    if (failure)
        return failure;
    progress.finish();

    // Closed explicitly before the move, so that a failure while finishing the file is still
    // reported and the old target survives it.
    if (! writer.close())
        return writeError (outputFile);
    if (! temp.overwriteTargetFileWithTemporary())
        return Failure { exitFailed, "cannot move the rendered file into place: " + outputFile.getFullPathName() };

    // Filled once the file is in place; on an earlier return the caller's figures stay as they
    // were.
    figures.input = inputMeter.figures();
    figures.output = outputMeter.figures();
    figures.largestReductionDb = maxReductionDb;
    figures.frames = input.frames;
    figures.sampleRate = sampleRate;
    figures.channels = numChannels;
    return std::nullopt;
}

std::optional<Failure> reachTarget (const Options& options, juce::AudioProcessor& processor, const juce::File& inputFile, TargetChoice& choice)
{
    // The caller has to make sure of this: the optional is dereferenced below, and the assertion
    // acts in debug builds only.
    jassert (options.targetLufs.has_value());
    const auto cannot = [&options] (const juce::String& why) {
        return Failure { exitFailed, "cannot reach " + juce::String (*options.targetLufs, 1) + " LUFS: " + why };
    };

    AudioInput input;
    if (auto failure = openForRender (processor, inputFile, input, nullptr))
        return failure;
    const auto numChannels = static_cast<int> (input.reader->numChannels);
    const auto sampleRate = input.reader->sampleRate;
    if (sampleRate < lowestLoudnessRateHz)
        return cannot ("loudness is not measured below " + juce::String (lowestLoudnessRateHz, 0) + " Hz");

    // Gain and ceiling ranges keep the defaults of TargetRequest, -30 to 30 dB and -30 to 0 dB;
    // the search starts from what the processor is set to now.
    TargetRequest request;
    request.lufs = *options.targetLufs;
    request.truePeakDbtp = options.targetTruePeak;
    request.startGainDb = plainValue (processor, params::ids::inGainDb);
    request.startCeilingDb = plainValue (processor, params::ids::clampCeilDb);

    std::optional<Failure> failure;
    const auto outcome = findLoudnessTarget (request, [&] (double gainDb, double ceilingDb) {
        // After a failed read the search gets nothing to go on, and stops soon after.
        if (failure)
            return TargetMeasurement { -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
        setPlainValue (processor, params::ids::inGainDb, gainDb);
        setPlainValue (processor, params::ids::clampCeilDb, ceilingDb);
        // A meter accumulates, so each trial needs a new one. The input is opened just once, as
        // runThrough() reads by position, starting from 0 each time.
        LoudnessMeter meter (numChannels, sampleRate);
        if (auto passFailure = runThrough (processor, input, options.blockSize, [&meter] (juce::int64, juce::AudioBuffer<float>& buffer, int n, auto&& process) -> std::optional<Failure> {
                process();
                meter.add (buffer, n);
                return std::nullopt;
            }))
            failure = passFailure;
        const auto measured = meter.figures();
        return TargetMeasurement { measured.integratedLufs, measured.largestTruePeakDbtp() };
    });
    // Checked before the outcome: after a read error the search ends with a reason drawn from the
    // silence it was handed, which would hide the real cause.
    if (failure)
        return failure;
    if (! outcome.reached)
        return cannot (outcome.reason);

    // The processor keeps the chosen settings for the render and for a saved session.
    setPlainValue (processor, params::ids::inGainDb, outcome.gainDb);
    setPlainValue (processor, params::ids::clampCeilDb, outcome.ceilingDb);

    choice.lufs = request.lufs;
    choice.truePeakDbtp = request.truePeakDbtp;
    choice.gainDb = outcome.gainDb;
    choice.ceilingDb = outcome.ceilingDb;
    choice.trialRenders = outcome.passes;
    return std::nullopt;
}
} // namespace kelvo::render

#include "RenderCommand.h"

#include "AudioInput.h"
#include "AudioOutput.h"
#include "FilePlan.h"
#include "Loudness.h"
#include "RenderPlot.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "state/AtomicFile.h"
#include "state/StateFormat.h"
#include "state/XmlSafety.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace kelvo::render
{
namespace
{
    constexpr int exitFailed = 1;
    constexpr int exitUsage = 2;
    constexpr int defaultBlockSize = 512;
    constexpr int maxBlockSize = 1 << 20;
    constexpr juce::int64 maxStateFileBytes = 16 << 20;
    // Trafo's drift is random in the plug-in; a render seeds it so the same command gives the same file.
    constexpr int defaultSeed = 1;

    const char* const usageText =
        "usage: kelvo-render [options] INPUT OUTPUT\n"
        "       kelvo-render [options] --out-dir DIR INPUT...\n"
        "       kelvo-render --list-params [--preset KEY] [--set ID=VALUE ...]\n"
        "       kelvo-render --list-presets\n"
        "\n"
        "Renders INPUT (WAV, AIFF or FLAC, mono or stereo) through Kelvo into OUTPUT (WAV, AIFF or FLAC,\n"
        "by its extension: .aif/.aiff and .flac, WAV otherwise).\n"
        "\n"
        "With --out-dir, every INPUT is rendered with the same settings into DIR under its own name\n"
        "(.wav, or the extension of --format), several at once; one summary line per file.\n"
        "\n"
        "options:\n"
        "  --state-in FILE  start from a saved session state (both A/B slots), as a host restores it\n"
        "  --preset KEY     start from a factory or user preset, e.g. \"Factory/Drum Bus\" (after --state-in, before any --set)\n"
        "  --set ID=VALUE   set a parameter in plain units, e.g. clampCeilDb=-6, mode=Vintage, inputHpf=off\n"
        "  --block N        host block size in samples (default 512)\n"
        "  --format F       output format wav, aiff or flac, whatever OUTPUT's extension\n"
        "  --bits 16|24|32  output sample format; 32 is float, WAV only (default 32 for WAV, 24 for AIFF and FLAC)\n"
        "  --no-dither      16 and 24-bit output without TPDF dither (rounded only)\n"
        "  --seed N         seed of trafo's random drift, 0 to 999999999 (default 1): renders repeat exactly\n"
        "  --list-params    print every parameter with its range, default and current value\n"
        "  --list-presets   print the key of every factory and user preset\n"
        "  --state-out FILE save the session state after a successful render or --list-params\n"
        "  --report FILE    write every figure of the render (peaks, loudness, range) as JSON;\n"
        "                   with --out-dir, a list with one entry per input\n"
        "  --out-dir DIR    render every INPUT into DIR\n"
        "  --plot FILE.png  draw input and output level and gain reduction over time (1200 x 600 pixels)\n"
        "  --quiet          no progress bar\n"
        "  --help           this text\n";

    struct Options
    {
        juce::String inputPath, outputPath;
        juce::String outDir;
        juce::StringArray inputPaths; // with --out-dir
        juce::StringArray settings;
        std::optional<juce::String> presetKey;
        juce::String stateInPath, stateOutPath, reportPath, plotPath;
        int blockSize = defaultBlockSize;
        int seed = defaultSeed;
        std::optional<int> bits;
        std::optional<OutputFormat> format;
        bool dither = true;
        bool listParams = false;
        bool listPresets = false;
        bool quiet = false;
        bool help = false;
    };

    /** A failed step: the exit code and its one-line message. */
    struct Failure
    {
        int code = 0;
        juce::String message;
    };

    std::optional<int> parseInt (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789"))
            return std::nullopt;
        if (t.length() > 9)
            return std::nullopt;
        return t.getIntValue();
    }

    std::optional<double> parseNumber (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.isEmpty())
            return std::nullopt;

        const auto utf8 = t.toStdString();
        char* end = nullptr;
        const auto value = std::strtod (utf8.c_str(), &end);
        if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
            return std::nullopt;
        return value;
    }

    std::optional<Failure> parseArgs (const juce::StringArray& args, Options& options)
    {
        juce::StringArray positional;
        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];
            auto needValue = [&] (juce::String& value) -> std::optional<Failure> {
                if (i + 1 >= args.size())
                    return Failure { exitUsage, arg + " needs a value" };
                value = args[++i];
                return std::nullopt;
            };

            juce::String value;
            if (arg == "--help" || arg == "-h")
                options.help = true;
            else if (arg == "--quiet" || arg == "-q")
                options.quiet = true;
            else if (arg == "--list-params")
                options.listParams = true;
            else if (arg == "--list-presets")
                options.listPresets = true;
            else if (arg == "--no-dither")
                options.dither = false;
            else if (arg == "--format")
            {
                if (auto f = needValue (value))
                    return f;
                options.format = outputFormatFromName (value);
                if (! options.format)
                    return Failure { exitUsage, "--format takes wav, aiff or flac, not '" + value + "'" };
            }
            else if (arg == "--state-in" || arg == "--state-out" || arg == "--report" || arg == "--out-dir" || arg == "--plot")
            {
                if (auto f = needValue (value))
                    return f;
                if (value.isEmpty())
                    return Failure { exitUsage, arg + " needs a value" };
                if (arg == "--state-in")
                    options.stateInPath = value;
                else if (arg == "--state-out")
                    options.stateOutPath = value;
                else if (arg == "--report")
                    options.reportPath = value;
                else if (arg == "--plot")
                    options.plotPath = value;
                else
                    options.outDir = value;
            }
            else if (arg == "--preset")
            {
                if (auto f = needValue (value))
                    return f;
                options.presetKey = value;
            }
            else if (arg == "--set")
            {
                if (auto f = needValue (value))
                    return f;
                options.settings.add (value);
            }
            else if (arg == "--block")
            {
                if (auto f = needValue (value))
                    return f;
                const auto n = parseInt (value);
                if (! n || *n < 1 || *n > maxBlockSize)
                    return Failure { exitUsage, "--block takes a whole number from 1 to " + juce::String (maxBlockSize) + ", not '" + value + "'" };
                options.blockSize = *n;
            }
            else if (arg == "--seed")
            {
                if (auto f = needValue (value))
                    return f;
                const auto n = parseInt (value);
                if (! n)
                    return Failure { exitUsage, "--seed takes a whole number from 0 to 999999999, not '" + value + "'" };
                options.seed = *n;
            }
            else if (arg == "--bits")
            {
                if (auto f = needValue (value))
                    return f;
                const auto n = parseInt (value);
                if (! n || (*n != 16 && *n != 24 && *n != 32))
                    return Failure { exitUsage, "--bits takes 16, 24 or 32, not '" + value + "'" };
                options.bits = *n;
            }
            else if (arg.startsWith ("-") && arg.length() > 1)
                return Failure { exitUsage, "unknown option '" + arg + "'" };
            else
                positional.add (arg);
        }

        if (options.help)
            return std::nullopt;

        if (options.listParams || options.listPresets)
        {
            if (! positional.isEmpty())
                return Failure { exitUsage, juce::String (options.listParams ? "--list-params" : "--list-presets") + " takes no files" };
            return std::nullopt;
        }

        if (options.outDir.isNotEmpty())
        {
            if (positional.isEmpty())
                return Failure { exitUsage, "--out-dir needs at least one input file" };
            if (options.stateOutPath.isNotEmpty())
                return Failure { exitUsage, "--state-out saves the state of one render; it does not go with --out-dir" };
            if (options.plotPath.isNotEmpty())
                return Failure { exitUsage, "--plot draws one render; it does not go with --out-dir" };
            options.inputPaths = positional;
            return std::nullopt;
        }

        if (positional.size() != 2)
            return Failure { exitUsage, "expected an input and an output file" };

        options.inputPath = positional[0];
        options.outputPath = positional[1];
        return std::nullopt;
    }

    std::optional<bool> parseSwitch (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        if (t == "on" || t == "true" || t == "1" || t == "yes")
            return true;
        if (t == "off" || t == "false" || t == "0" || t == "no")
            return false;
        return std::nullopt;
    }

    /** Reads VALUE in the parameter's plain units, through its own text parsing where it has one,
        and returns the normalised value to set.
    */
    std::optional<Failure> applySetting (juce::AudioProcessorValueTreeState& state, const juce::String& setting)
    {
        const auto eq = setting.indexOfChar ('=');
        if (eq <= 0)
            return Failure { exitUsage, "--set expects ID=VALUE, not '" + setting + "'" };

        const auto id = setting.substring (0, eq).trim();
        const auto text = setting.substring (eq + 1).trim();
        auto* parameter = state.getParameter (id);
        if (parameter == nullptr)
            return Failure { exitUsage, "unknown parameter '" + id + "' (see --list-params)" };

        const auto unparsable = [&] (const juce::String& expected) {
            return Failure { exitUsage, "cannot read '" + text + "' as a value of " + id + ": expected " + expected };
        };

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            auto index = choice->choices.indexOf (text, true);
            if (index < 0)
            {
                const auto n = parseInt (text);
                if (n && *n < choice->choices.size())
                    index = *n;
            }
            if (index < 0)
                return unparsable (choice->choices.joinIntoString (", "));
            parameter->setValueNotifyingHost (choice->convertTo0to1 (static_cast<float> (index)));
            return std::nullopt;
        }

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            const auto on = parseSwitch (text);
            if (! on)
                return unparsable ("on or off");
            parameter->setValueNotifyingHost (*on ? 1.0f : 0.0f);
            return std::nullopt;
        }

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        jassert (ranged != nullptr);
        const auto range = ranged->getNormalisableRange().getRange();
        const auto isFilter = id == params::ids::inputHpf || id == params::ids::inputLpf;

        float plainValue = 0.0f;
        if (isFilter)
        {
            if (! text.equalsIgnoreCase ("off") && ! params::tryParseFrequencyText (text))
                return unparsable ("a frequency in Hz or off");
            plainValue = id == params::ids::inputHpf ? params::hpfFromText (text) : params::lpfFromText (text);
        }
        else
        {
            const auto number = parseNumber (text);
            if (! number)
                return unparsable ("a number from " + juce::String (range.getStart()) + " to " + juce::String (range.getEnd()));
            if (*number < range.getStart() || *number > range.getEnd())
                return Failure { exitUsage, id + "=" + text + " is outside " + juce::String (range.getStart()) + " to " + juce::String (range.getEnd()) };
            plainValue = static_cast<float> (*number);
        }

        parameter->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
        return std::nullopt;
    }

    /** One warning line per part of a restored session that was damaged, saying what took its
        place. The processor was fresh, so its live parameters were the default settings.
    */
    void warnAboutDamage (const state::SessionRestoreResult& restored, const juce::String& activeSlotName, const juce::File& file, std::ostream& err)
    {
        const juce::String names[] = { "A", "B" };
        const auto warn = [&] (const juce::String& text) {
            err << "kelvo-render: warning: " << file.getFileName() << ": " << text << "\n";
        };
        for (size_t i = 0; i < 2; ++i)
        {
            if (! restored.isSlotDamaged[i])
                continue;
            if (names[i] == activeSlotName)
                warn ("slot " + names[i] + " was damaged and replaced by the default settings");
            else
                warn ("slot " + names[i] + " was damaged and left empty; switching to it keeps slot " + activeSlotName + "'s settings");
        }
        if (restored.isBaselineDamaged[0])
            warn ("the baseline of slot A was damaged and replaced by slot " + activeSlotName + "'s settings");
        if (restored.isBaselineDamaged[1])
            warn ("the baseline of slot B was damaged and replaced by slot A's baseline");
    }

    /** Restores a session state file as a host restores its project; a file that is not a Kelvo
        state is refused before anything changes. Damaged parts are named on warnings, when given.
    */
    std::optional<Failure> loadState (KelvoAudioProcessor& processor, const juce::String& path, std::ostream* warnings)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (! file.existsAsFile())
            return Failure { exitFailed, "state file not found: " + file.getFullPathName() };
        if (file.getSize() > maxStateFileBytes)
            return Failure { exitFailed, "not a Kelvo state file (too large): " + file.getFullPathName() };

        juce::MemoryBlock blob;
        if (! file.loadFileAsData (blob))
            return Failure { exitFailed, "cannot read the state file: " + file.getFullPathName() };

        const auto xml = kelvo::state::parseXmlBlob (blob.getData(), blob.getSize());
        if (xml == nullptr || ! (xml->hasTagName (state::format::sessionTag) || xml->hasTagName (state::format::paramsTag)))
            return Failure { exitFailed, "not a Kelvo state file: " + file.getFullPathName() };

        const auto restored = processor.restoreState (blob.getData(), static_cast<int> (blob.getSize()));
        if (warnings != nullptr)
            warnAboutDamage (restored, processor.activeSlotIndex.load() == 0 ? "A" : "B", file, *warnings);
        return std::nullopt;
    }

    /** Writes the session state beside the target first, so a failure leaves any old file alone. */
    std::optional<Failure> saveState (KelvoAudioProcessor& processor, const juce::String& path)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        if (state::writeFileAtomically (file, blob.getData(), blob.getSize()) != state::AtomicWriteResult::ok)
            return Failure { exitFailed, "cannot write the state file: " + file.getFullPathName() };
        return std::nullopt;
    }

    /** Loads a preset the way the plug-in's own load command does: by key, keeping bypass as it
        was, and recorded as the active slot's preset.
    */
    std::optional<Failure> applyPreset (KelvoAudioProcessor& processor, const juce::String& key)
    {
        const auto file = processor.getPresetStore().resolvePresetFile (key);
        switch (processor.loadPresetByKey (key))
        {
            case PresetLoadResult::loaded:
                return std::nullopt;
            case PresetLoadResult::notFound:
                return Failure { exitUsage, "unknown preset '" + key + "' (see --list-presets)" };
            case PresetLoadResult::tooLarge:
                return Failure { exitFailed, "the preset file is unreadable or too large: " + file.getFullPathName() };
            case PresetLoadResult::malformed:
                return Failure { exitFailed, "damaged preset file: " + file.getFullPathName() };
        }
        return std::nullopt;
    }

    void listParameters (juce::AudioProcessor& processor, std::ostream& out)
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
            if (withId == nullptr)
                continue;

            juce::String range;
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
                range = choice->choices.joinIntoString (" | ");
            else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
                range = "off | on";
            else if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                range = juce::String (ranged->getNormalisableRange().start) + " .. " + juce::String (ranged->getNormalisableRange().end);

            out << withId->paramID.paddedRight (' ', 16) << "  " << range.paddedRight (' ', 22)
                << "  default " << parameter->getText (parameter->getDefaultValue(), 32).paddedRight (' ', 8)
                << "  current " << parameter->getCurrentValueAsText() << "\n";
        }
    }

    juce::String formatDb (double db, int decimals = 2)
    {
        return std::isfinite (db) ? juce::String (db, decimals) : juce::String (db > 0.0 ? "inf" : "-inf");
    }

    /** Everything one render measured. */
    struct RenderFigures
    {
        LoudnessFigures input, output;
        float largestReductionDb = 0.0f;
        juce::int64 frames = 0;
        double sampleRate = 0.0;
        int channels = 0;

        double durationSeconds() const { return sampleRate > 0.0 ? static_cast<double> (frames) / sampleRate : 0.0; }
    };

    /** A loudness figure of the summary line with its unit, or "n/a" where loudness is not measured. */
    juce::String loudnessText (const LoudnessFigures& side, double value, const char* unit = "")
    {
        return side.hasLoudness ? formatDb (value, 1) + unit : juce::String ("n/a");
    }

    /** The summary line: the output's figures with the input's beside them. */
    juce::String summaryLine (const RenderFigures& f)
    {
        return "input peak " + formatDb (f.input.largestSamplePeakDbfs()) + " dBFS, output peak " + formatDb (f.output.largestSamplePeakDbfs())
               + " dBFS, largest gain reduction " + juce::String (f.largestReductionDb, 2) + " dB, "
               + "loudness " + loudnessText (f.output, f.output.integratedLufs, " LUFS") + " (input " + loudnessText (f.input, f.input.integratedLufs) + "), "
               + "range " + loudnessText (f.output, f.output.rangeLu, " LU") + " (input " + loudnessText (f.input, f.input.rangeLu) + "), "
               + "true peak " + formatDb (f.output.largestTruePeakDbtp()) + " dBTP (input " + formatDb (f.input.largestTruePeakDbtp()) + "), "
               + juce::String (f.durationSeconds(), 2) + " s at " + juce::String (f.sampleRate, 0) + " Hz, "
               + juce::String (f.channels) + (f.channels == 1 ? " channel" : " channels");
    }

    /** JSON has no infinity: a silent signal's levels are written as null. */
    juce::var jsonNumber (double value)
    {
        return std::isfinite (value) ? juce::var (value) : juce::var();
    }

    juce::var jsonSignal (const juce::File& file, const LoudnessFigures& figures)
    {
        auto perChannel = [] (const std::vector<double>& values) {
            juce::Array<juce::var> list;
            for (auto v : values)
                list.add (jsonNumber (v));
            return juce::var (list);
        };

        auto* signal = new juce::DynamicObject();
        signal->setProperty ("file", file.getFullPathName());
        signal->setProperty ("samplePeakDbfs", perChannel (figures.samplePeakDbfs));
        signal->setProperty ("truePeakDbtp", perChannel (figures.truePeakDbtp));
        // Where loudness is not measured it says so: null already means silence.
        const juce::var unavailable ("unavailable");
        signal->setProperty ("integratedLufs", figures.hasLoudness ? jsonNumber (figures.integratedLufs) : unavailable);
        signal->setProperty ("loudnessRangeLu", figures.hasLoudness ? jsonNumber (figures.rangeLu) : unavailable);
        return juce::var (signal);
    }

    juce::var jsonReport (const juce::File& inputFile, const juce::File& outputFile, const RenderFigures& f)
    {
        auto* report = new juce::DynamicObject();
        report->setProperty ("input", jsonSignal (inputFile, f.input));
        report->setProperty ("output", jsonSignal (outputFile, f.output));
        report->setProperty ("largestGainReductionDb", jsonNumber (f.largestReductionDb));
        report->setProperty ("durationSeconds", jsonNumber (f.durationSeconds()));
        report->setProperty ("sampleRate", f.sampleRate);
        report->setProperty ("channels", f.channels);
        return juce::var (report);
    }

    /** The report as JSON text, numbers to three decimals (the framework's writer prints every
        digit of a double, so -0.564 would read -0.5639999999999999).
    */
    juce::String jsonText (const juce::var& value, int indent = 0)
    {
        const auto pad = juce::String::repeatedString (" ", indent + 2);
        if (auto* object = value.getDynamicObject())
        {
            juce::StringArray members;
            for (const auto& property : object->getProperties())
                members.add (pad + juce::JSON::toString (property.name.toString()) + ": " + jsonText (property.value, indent + 2));
            return "{\n" + members.joinIntoString (",\n") + "\n" + juce::String::repeatedString (" ", indent) + "}";
        }
        if (auto* array = value.getArray())
        {
            juce::StringArray items;
            for (const auto& item : *array)
                items.add (pad + jsonText (item, indent + 2));
            return items.isEmpty() ? juce::String ("[]") : "[\n" + items.joinIntoString (",\n") + "\n" + juce::String::repeatedString (" ", indent) + "]";
        }
        if (value.isDouble())
        {
            auto text = juce::String (static_cast<double> (value), 3);
            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
            return text == "-0" ? juce::String ("0") : text;
        }
        return juce::JSON::toString (value, true);
    }

    std::optional<Failure> writeReport (const juce::String& path, const juce::var& report)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        const auto text = jsonText (report) + "\n";
        const auto utf8 = text.toStdString();
        if (state::writeFileAtomically (file, utf8.data(), utf8.size()) != state::AtomicWriteResult::ok)
            return Failure { exitFailed, "cannot write the report: " + file.getFullPathName() };
        return std::nullopt;
    }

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

    /** Renders one file through the processor into outputFile and measures both sides. */
    std::optional<Failure> render (const Options& options,
                                   juce::AudioProcessor& processor,
                                   const juce::File& inputFile,
                                   const juce::File& outputFile,
                                   RenderFigures& figures,
                                   std::ostream& err,
                                   std::unique_ptr<LevelTrace>* trace = nullptr)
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

    std::optional<Failure> writePlot (const juce::String& path, const juce::Image& image)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        if (! format.writeImageToStream (image, png)
            || state::writeFileAtomically (file, png.getData(), png.getDataSize()) != state::AtomicWriteResult::ok)
            return Failure { exitFailed, "cannot write the plot: " + file.getFullPathName() };
        return std::nullopt;
    }

    /** The folders of the report and the picture, checked before a render that may be long. */
    std::optional<Failure> checkSideFiles (const Options& options)
    {
        for (const auto& path : { options.reportPath, options.plotPath })
        {
            if (path.isEmpty())
                continue;
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            if (file.isDirectory())
                return Failure { exitFailed, "the path is a folder: " + file.getFullPathName() };
            if (! file.getParentDirectory().isDirectory())
                return Failure { exitFailed, "the folder does not exist: " + file.getParentDirectory().getFullPathName() };
        }
        return std::nullopt;
    }

    /** Why a render's output must not be written, or nothing when it may. */
    std::optional<juce::String> outputClash (const FilePlan::Clash& clash, const juce::File& output)
    {
        switch (clash.kind)
        {
            case FilePlan::Clash::Kind::none:
                return std::nullopt;
            case FilePlan::Clash::Kind::ownInput:
                return "the output file must not be the input file: " + output.getFullPathName();
            case FilePlan::Clash::Kind::input:
                return "the output would overwrite the input file " + clash.with;
            case FilePlan::Clash::Kind::output:
                return "renders to the same file as " + clash.with + ": " + output.getFullPathName();
        }
        return std::nullopt;
    }

    /** Checks a side file (--report, --plot, --state-out) against the plan and claims it. The
        saved session may replace the one read: it is the same document, written atomically.
    */
    std::optional<Failure> claimSideFile (FilePlan& plan, const char* option, const juce::String& path, const Options& options)
    {
        if (path.isEmpty())
            return std::nullopt;
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto isStateOut = juce::String (option) == "--state-out" && options.stateInPath.isNotEmpty();
        const auto clash = plan.claimOutput (cwd.getChildFile (path), option, isStateOut ? cwd.getChildFile (options.stateInPath) : juce::File());
        switch (clash.kind)
        {
            case FilePlan::Clash::Kind::none:
            case FilePlan::Clash::Kind::ownInput:
                return std::nullopt;
            case FilePlan::Clash::Kind::input:
                return Failure { exitFailed, juce::String (option) + " would overwrite the input file " + clash.with };
            case FilePlan::Clash::Kind::output:
                return Failure { exitFailed, juce::String (option) + " would write the same file as " + clash.with };
        }
        return std::nullopt;
    }

    /** One render with its summary line and, when asked for, its report and picture. Nothing
        is written before every file it writes has been checked against every file it reads
        (readFiles: the session and the preset besides INPUT) and against each other.
    */
    std::optional<Failure> renderOne (const Options& options, const juce::Array<juce::File>& readFiles, juce::AudioProcessor& processor, std::ostream& out, std::ostream& err)
    {
        const auto inputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath);
        const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile (options.outputPath);
        if (auto failure = checkSideFiles (options))
            return failure;

        FilePlan plan;
        plan.addInput (inputFile);
        for (const auto& file : readFiles)
            plan.addInput (file);
        if (const auto clash = outputClash (plan.claimOutput (outputFile, "the output " + outputFile.getFullPathName(), inputFile), outputFile))
            return Failure { exitFailed, *clash };
        if (auto failure = claimSideFile (plan, "--report", options.reportPath, options))
            return failure;
        if (auto failure = claimSideFile (plan, "--plot", options.plotPath, options))
            return failure;
        if (auto failure = claimSideFile (plan, "--state-out", options.stateOutPath, options))
            return failure;

        RenderFigures figures;
        std::unique_ptr<LevelTrace> trace;
        if (auto failure = render (options, processor, inputFile, outputFile, figures, err, options.plotPath.isNotEmpty() ? &trace : nullptr))
            return failure;

        out << summaryLine (figures) << "\n";
        if (options.reportPath.isNotEmpty())
            if (auto failure = writeReport (options.reportPath, jsonReport (inputFile, outputFile, figures)))
                return failure;
        if (trace != nullptr)
            return writePlot (options.plotPath, drawLevelPlot (*trace, inputFile.getFileName() + " through Kelvo"));
        return std::nullopt;
    }
    /** Starts from the state file, then the preset, then the settings, as the options say.
        Warnings about the state file go to warnings, when given.
    */
    std::optional<Failure> configure (KelvoAudioProcessor& kelvo, const Options& options, std::ostream* warnings)
    {
        kelvo.setTrafoDriftSeed (options.seed);

        if (options.stateInPath.isNotEmpty())
            if (auto failure = loadState (kelvo, options.stateInPath, warnings))
                return failure;

        if (options.presetKey)
            if (auto failure = applyPreset (kelvo, *options.presetKey))
                return failure;

        for (const auto& setting : options.settings)
            if (auto failure = applySetting (kelvo.getValueTreeState(), setting))
                return failure;

        // The settings count as changes to the preset however soon after loading they came.
        if (! options.settings.isEmpty())
            kelvo.recomputeDirtyMask (kelvo.activeSlotIndex.load());
        return std::nullopt;
    }

    /** One input of a batch and how it went. */
    struct BatchJob
    {
        juce::File input, output;
        std::optional<Failure> failure;
        RenderFigures figures;
        std::ostringstream log; // warnings, written out with the job's line
        bool isDone = false;
    };

    /** Renders every input into the output folder, as many at once as there are cores, each
        through its own processor. Lines come out in the order of the inputs; a failed file is
        reported and the others go on. Before anything is written, a file whose output would be
        an input of the batch (its own, another's, or one of readFiles) or the output of an
        earlier file is refused. Returns 0 when every file rendered, 1 otherwise.
    */
    int renderBatch (const Options& options, const juce::Array<juce::File>& readFiles, std::ostream& out, std::ostream& err)
    {
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (options.outDir);
        if (! folder.isDirectory())
        {
            err << "kelvo-render: the output folder does not exist: " << folder.getFullPathName() << "\n";
            return exitFailed;
        }
        if (auto failure = checkSideFiles (options))
        {
            err << "kelvo-render: " << failure->message << "\n";
            return failure->code;
        }

        const auto extension = fileExtension (options.format.value_or (OutputFormat::wav));
        std::vector<std::unique_ptr<BatchJob>> jobs;
        FilePlan plan;
        for (const auto& file : readFiles)
            plan.addInput (file);
        for (const auto& path : options.inputPaths)
        {
            auto job = std::make_unique<BatchJob>();
            job->input = juce::File::getCurrentWorkingDirectory().getChildFile (path);
            job->output = folder.getChildFile (job->input.getFileNameWithoutExtension() + extension);
            plan.addInput (job->input);
            jobs.push_back (std::move (job));
        }
        for (auto& job : jobs)
            if (const auto clash = outputClash (plan.claimOutput (job->output, job->input.getFullPathName(), job->input), job->output))
                job->failure = Failure { exitFailed, *clash };
        if (auto failure = claimSideFile (plan, "--report", options.reportPath, options))
        {
            err << "kelvo-render: " << failure->message << "\n";
            return failure->code;
        }

        auto fileOptions = options;
        fileOptions.quiet = true; // progress bars of several files would overwrite each other

        std::mutex setupLock; // processors are created, set up and destroyed one at a time
        std::mutex printLock;
        std::atomic<size_t> nextJob { 0 };
        size_t nextToPrint = 0;

        auto printFinished = [&] {
            for (; nextToPrint < jobs.size() && jobs[nextToPrint]->isDone; ++nextToPrint)
            {
                auto& job = *jobs[nextToPrint];
                const auto name = job.input.getFileName();
                err << job.log.str();
                if (job.failure)
                    err << "kelvo-render: " << name << ": " << job.failure->message << "\n";
                else
                    out << name << ": " << summaryLine (job.figures) << "\n";
                out << std::flush;
                err << std::flush;
            }
        };

        auto worker = [&] {
            for (auto index = nextJob++; index < jobs.size(); index = nextJob++)
            {
                auto& job = *jobs[index];
                if (! job.failure)
                {
                    std::unique_ptr<juce::AudioProcessor> processor;
                    {
                        const std::lock_guard<std::mutex> lock (setupLock);
                        processor.reset (createPluginFilter());
                        auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (processor.get());
                        if (kelvo == nullptr)
                            job.failure = Failure { exitFailed, "the plug-in could not be created" };
                        else
                            job.failure = configure (*kelvo, fileOptions, nullptr); // warned once, by run()
                    }
                    if (! job.failure)
                        job.failure = render (fileOptions, *processor, job.input, job.output, job.figures, job.log);

                    const std::lock_guard<std::mutex> lock (setupLock);
                    processor.reset();
                }

                const std::lock_guard<std::mutex> lock (printLock);
                job.isDone = true;
                printFinished();
            }
        };

        const auto cores = static_cast<size_t> (std::max (1u, std::thread::hardware_concurrency()));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < std::min (cores, jobs.size()); ++i)
            threads.emplace_back (worker);
        for (auto& thread : threads)
            thread.join();

        auto allRendered = true;
        juce::Array<juce::var> reports;
        for (const auto& job : jobs)
        {
            allRendered = allRendered && ! job->failure;
            if (job->failure)
            {
                auto* input = new juce::DynamicObject();
                input->setProperty ("file", job->input.getFullPathName());
                auto* failed = new juce::DynamicObject();
                failed->setProperty ("input", juce::var (input));
                failed->setProperty ("error", job->failure->message);
                reports.add (juce::var (failed));
            }
            else
                reports.add (jsonReport (job->input, job->output, job->figures));
        }

        if (options.reportPath.isNotEmpty())
        {
            if (auto failure = writeReport (options.reportPath, juce::var (reports)))
            {
                err << "kelvo-render: " << failure->message << "\n";
                return exitFailed;
            }
        }
        return allRendered ? 0 : exitFailed;
    }
} // namespace

int run (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    Options options;
    if (auto failure = parseArgs (args, options))
    {
        err << "kelvo-render: " << failure->message << "\n"
            << usageText;
        return failure->code;
    }

    if (options.help)
    {
        out << usageText;
        return 0;
    }

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (processor.get());
    if (kelvo == nullptr)
    {
        err << "kelvo-render: the plug-in could not be created\n";
        return exitFailed;
    }

    if (options.listPresets)
    {
        for (const auto& key : kelvo->getPresetStore().listPresetKeys())
            out << key << "\n";
        return 0;
    }

    if (auto failure = configure (*kelvo, options, &err))
    {
        err << "kelvo-render: " << failure->message << "\n";
        return failure->code;
    }

    // Files the render reads besides its audio: no output may replace them.
    juce::Array<juce::File> readFiles;
    if (options.stateInPath.isNotEmpty())
        readFiles.add (juce::File::getCurrentWorkingDirectory().getChildFile (options.stateInPath));
    if (options.presetKey)
        readFiles.add (kelvo->getPresetStore().resolvePresetFile (*options.presetKey));

    // The settings were checked on this processor; each file gets its own, set up the same way.
    if (options.outDir.isNotEmpty())
    {
        processor.reset();
        return renderBatch (options, readFiles, out, err);
    }

    if (options.listParams)
        listParameters (*processor, out);
    else if (auto failure = renderOne (options, readFiles, *processor, out, err))
    {
        err << "kelvo-render: " << failure->message << "\n";
        return failure->code;
    }

    if (options.stateOutPath.isNotEmpty())
    {
        if (auto failure = saveState (*kelvo, options.stateOutPath))
        {
            err << "kelvo-render: " << failure->message << "\n";
            return failure->code;
        }
    }
    return 0;
}
} // namespace kelvo::render

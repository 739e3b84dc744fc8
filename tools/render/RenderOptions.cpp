/*
 * Turns the argument list into an Options struct in one pass from left to right, then checks how
 * the options fit together and hands the remaining arguments out as file paths. parseInt and
 * parseNumber give nothing unless the whole text is a number, and parseArgs turns that into a
 * usage failure naming the option. The first failure ends the parse with options partly filled, so
 * a caller looks at the result before using them. Paths, the preset key and the settings are
 * stored as plain text here; no file is opened.
 */
#include "RenderOptions.h"

#include <cmath>

namespace kelvo::render
{
// The defaults 512 and 1 and the seed range are written out by hand, so a change to
// defaultBlockSize, defaultSeed or the digit limit of parseInt has to be repeated in this text.
const char* const usageText =
    "usage: kelvo-render [options] INPUT OUTPUT\n"
    "       kelvo-render [options] --out-dir DIR INPUT...\n"
    "       kelvo-render --list-params [--preset KEY] [--set ID=VALUE ...]\n"
    "       kelvo-render --list-presets\n"
    "       kelvo-render --version\n"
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
    "  --target-lufs L  find the input gain (and, for --target-tp, a lower ceiling where needed) that\n"
    "                   brings the output's integrated loudness to L LUFS, within 0.2 LU, in at most\n"
    "                   16 trial renders before the one written; each --out-dir file to the target\n"
    "  --target-tp T    with --target-lufs: the output's true peak at most T dBTP\n"
    "  --list-params    print every parameter with its range, default and current value\n"
    "  --list-presets   print the key of every factory and user preset\n"
    "  --state-out FILE save the session state after a successful render or --list-params\n"
    "  --report FILE    write every figure of the render (peaks, loudness, range) as JSON;\n"
    "                   with --out-dir, a list with one entry per input\n"
    "  --out-dir DIR    render every INPUT into DIR\n"
    "  --plot FILE.png  draw input and output level and gain reduction over time (1200 x 600 pixels)\n"
    "  --quiet          no progress bar\n"
    "  --version        the version\n"
    "  --help           this text\n";

// Accepts digits only, so "-5", "+5" and "5.0" give nothing, while " 007 " gives 7.
std::optional<int> parseInt (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789"))
        return std::nullopt;
    // Nine digits reach 999999999, which fits a 32-bit int; ten could exceed 2147483647. Leading
    // zeros count towards the limit.
    if (t.length() > 9)
        return std::nullopt;
    return t.getIntValue();
}

// Lets strtod read as far as it can and then checks where it stopped: "-14.5" is read to its end,
// "-14dB" stops at the d and gives nothing.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return std::nullopt;

    // The copy has to stay alive until the check below, because end points into its buffer.
    const auto utf8 = t.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // Three cases are refused: no number was read at all, text is left over, or the value is not
    // finite, as with "inf", "nan" or the overflowing "1e999".
    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// A repeated option overwrites its earlier value, except --set, which accumulates. Conditions that
// involve several options are tested after the loop, so their order on the command line is free.
std::optional<Failure> parseArgs (const juce::StringArray& args, Options& options)
{
    // Collects what is not an option. A lone "-" lands here too, while a file name such as
    // "-a.wav" is taken for an unknown option unless written "./-a.wav".
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Moves i on to the value, so the loop goes on behind it. The value may itself begin with
        // a dash, which "--target-lufs -14" needs. arg still refers to the option afterwards, so
        // later messages name it correctly.
        auto needValue = [&] (juce::String& value) -> std::optional<Failure> {
            if (i + 1 >= args.size())
                return Failure { exitUsage, arg + " needs a value" };
            value = args[++i];
            return std::nullopt;
        };

        juce::String value;
        if (arg == "--version")
            options.version = true;
        else if (arg == "--help" || arg == "-h")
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
            // An empty path is refused because these fields use the empty string for "not given",
            // as the tests of outDir, stateOutPath and plotPath below do.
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
            // Settings keep their command line order and are not split into ID and value here.
            options.settings.add (value);
        }
        else if (arg == "--block")
        {
            if (auto f = needValue (value))
                return f;
            const auto n = parseInt (value);
            // The empty result is tested first, so *n is read only when a number exists. The upper
            // end is 1048576.
            if (! n || *n < 1 || *n > maxBlockSize)
                return Failure { exitUsage, "--block takes a whole number from 1 to " + juce::String (maxBlockSize) + ", not '" + value + "'" };
            options.blockSize = *n;
        }
        else if (arg == "--seed")
        {
            if (auto f = needValue (value))
                return f;
            const auto n = parseInt (value);
            // No range check is needed: what parseInt accepts already lies between 0 and
            // 999999999.
            if (! n)
                return Failure { exitUsage, "--seed takes a whole number from 0 to 999999999, not '" + value + "'" };
            options.seed = *n;
        }
        else if (arg == "--target-lufs" || arg == "--target-tp")
        {
            if (auto f = needValue (value))
                return f;
            const auto number = parseNumber (value);
            const auto isLoudness = arg == "--target-lufs";
            // Both targets share this branch and differ in their range, ends included: -60 to 0
            // for loudness, -30 to 3 for true peak.
            const auto low = isLoudness ? lowestTargetLufs : lowestTargetTruePeak;
            const auto high = isLoudness ? highestTargetLufs : highestTargetTruePeak;
            if (! number || *number < low || *number > high)
                return Failure { exitUsage, arg + " takes a number from " + juce::String (low) + " to " + juce::String (high) + ", not '" + value + "'" };
            (isLoudness ? options.targetLufs : options.targetTruePeak) = *number;
        }
        else if (arg == "--bits")
        {
            if (auto f = needValue (value))
                return f;
            const auto n = parseInt (value);
            // Only the depth itself is checked; --format may still follow, so the pairing of the
            // two is not judged at this point.
            if (! n || (*n != 16 && *n != 24 && *n != 32))
                return Failure { exitUsage, "--bits takes 16, 24 or 32, not '" + value + "'" };
            options.bits = *n;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return Failure { exitUsage, "unknown option '" + arg + "'" };
        else
            positional.add (arg);
    }

    // Help and version skip the checks below and so need no files. A bad argument still wins:
    // "--help --bits 8" fails inside the loop.
    if (options.help || options.version)
        return std::nullopt;

    if (options.targetTruePeak && ! options.targetLufs)
        return Failure { exitUsage, "--target-tp goes with --target-lufs" };

    // Listing returns before files are counted, since it takes none.
    if (options.listParams || options.listPresets)
    {
        if (! positional.isEmpty())
            return Failure { exitUsage, juce::String (options.listParams ? "--list-params" : "--list-presets") + " takes no files" };
        return std::nullopt;
    }

    // Here every positional argument is an input: "a.wav b.wav" means two inputs, whereas without
    // --out-dir b.wav would be the output.
    if (options.outDir.isNotEmpty())
    {
        if (positional.isEmpty())
            return Failure { exitUsage, "--out-dir needs at least one input file" };
        // One state file or plot cannot stand for several renders, so both are refused even with a
        // single input. --report passes, as it can hold a list.
        if (options.stateOutPath.isNotEmpty())
            return Failure { exitUsage, "--state-out saves the state of one render; it does not go with --out-dir" };
        if (options.plotPath.isNotEmpty())
            return Failure { exitUsage, "--plot draws one render; it does not go with --out-dir" };
        options.inputPaths = positional;
        return std::nullopt;
    }

    // Exactly two are required, which also stops a forgotten output name.
    if (positional.size() != 2)
        return Failure { exitUsage, "expected an input and an output file" };

    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return std::nullopt;
}
} // namespace kelvo::render

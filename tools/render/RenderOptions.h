#pragma once

#include "AudioOutput.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The command line of kelvo-render: its options, read into one struct, and the failure every step
    reports as an exit code with a one-line message.
*/
namespace kelvo::render
{
inline constexpr int exitFailed = 1;
inline constexpr int exitUsage = 2;
inline constexpr int defaultBlockSize = 512;
inline constexpr int maxBlockSize = 1 << 20;
inline constexpr juce::int64 maxStateFileBytes = 16 << 20;
// Trafo's drift is random in the plug-in; a render seeds it so the same command gives the same file.
inline constexpr int defaultSeed = 1;
// What --target-lufs and --target-tp accept: loudness above the gate, true peaks a delivery asks for.
inline constexpr double lowestTargetLufs = -60.0, highestTargetLufs = 0.0;
inline constexpr double lowestTargetTruePeak = -30.0, highestTargetTruePeak = 3.0;

/** The text of --help and of a usage error. */
extern const char* const usageText;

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
    std::optional<double> targetLufs, targetTruePeak;
    bool dither = true;
    bool listParams = false;
    bool listPresets = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

/** A failed step: the exit code and its one-line message. */
struct Failure
{
    int code = 0;
    juce::String message;
};

/** A whole number of at most nine digits, or nothing. */
std::optional<int> parseInt (const juce::String& text);

/** A finite number, the whole text, or nothing. */
std::optional<double> parseNumber (const juce::String& text);

/** Reads the arguments into options, or says what is wrong with them. */
std::optional<Failure> parseArgs (const juce::StringArray& args, Options& options);
} // namespace kelvo::render

/*
 * Runs the built command-line renderer as a child process and checks what comes out of it: the
 * exit code, the printed lines, the rendered audio, the JSON report, the plot and the saved
 * session. The fixture gives a test a fresh temporary folder; the test writes its inputs there,
 * passes their full paths to one of the two run helpers, then reads the results back from disk.
 * Arguments, files and text are what the two processes share, so inputs have to be complete and
 * closed before a run starts. Inside loops the same file names are used again, so the exit code is
 * asserted before a report or render is read; otherwise a failed run would leave the previous
 * pass's file to be taken for its own.
 */
#include "helpers/AudioFiles.h"
#include "helpers/BuiltPaths.h"
#include "helpers/MusicLike.h"
#include "helpers/Signals.h"
#include "state/PresetStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// What one run left behind. When the process could not be started, the helpers return this with
// its defaults: code -1 and no text. A test that expects a failure therefore looks for a message
// or one certain code as well, since -1 also counts as "not 0".
struct RunResult
{
    // -1 lies outside the 0 to 255 that a process can exit with, so it cannot be mistaken for the
    // renderer's own answer.
    int exitCode = -1;
    juce::String output;
};

/** Runs the built renderer with the given arguments; stdout and stderr come back together. */
RunResult runRender (const juce::StringArray& args)
{
    // The arguments stay separate strings and no shell splits them, so a preset key such as
    // "Factory/Smash N Grab" or a path with spaces arrives as one argument without quoting.
    juce::StringArray command;
    command.add (kelvo::test::built::renderPath);
    command.addArray (args);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return {};

    RunResult result;
    // The output is read to its end before the wait. A pipe holds a limited amount, so a renderer
    // that printed more than that would block on its write while this side waited for it to
    // finish, until the 60 seconds ran out.
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = static_cast<int> (process.getExitCode());
    return result;
}

/** Runs the built renderer as runRender() does, with files limited to maxFileBytes (as
    `ulimit -f` limits them) and SIGXFSZ ignored, so a write past the limit fails with EFBIG
    instead of ending the process.
*/
RunResult runRenderWithFileSizeLimit (const juce::StringArray& args, rlim_t maxFileBytes)
{
    // Everything the child needs is made before the fork: after it, only async-signal-safe calls.
    std::vector<std::string> strings { kelvo::test::built::renderPath };
    for (const auto& arg : args)
        strings.push_back (arg.toStdString());
    // The pointers are taken in a second loop, after the vector of strings has stopped growing. A
    // push_back can move the strings to new memory, and a short string keeps its characters inside
    // itself, so a pointer taken earlier could dangle. The array ends with a null pointer because
    // execv finds its length by that.
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // O_CLOEXEC closes both original pipe ends when the child becomes the renderer. The copies
    // that dup2 makes on stdout and stderr do not inherit the flag, so those stay open and carry
    // the text.
    int pipeEnds[2] {};
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return {};

    const auto pid = fork();
    if (pid < 0)
    {
        // No child exists on this path, so both ends are still this process's to close; the caller
        // gets the default result.
        close (pipeEnds[0]);
        close (pipeEnds[1]);
        return {};
    }
    if (pid == 0)
    {
        dup2 (pipeEnds[1], STDOUT_FILENO);
        dup2 (pipeEnds[1], STDERR_FILENO);
        // An ignored signal stays ignored across execv, while a handler function would be reset,
        // because the new program no longer contains it. This is why SIG_IGN can be set here on
        // the renderer's behalf.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction (SIGXFSZ, &ignore, nullptr);
        // Both the soft and the hard limit are set, and both carry over into the renderer. They
        // are set after the fork, so the test process keeps its own limit and can go on writing
        // large files. The limit counts for regular files, not for the pipe, so messages still get
        // through.
        const rlimit limit { maxFileBytes, maxFileBytes };
        if (setrlimit (RLIMIT_FSIZE, &limit) == 0)
            execv (argv[0], argv.data());
        // Reached when the limit could not be set or when execv returned, which it does only on
        // failure. _exit leaves without flushing the stdio buffers copied from the parent, which
        // would print pending test output a second time. The parent sees code 127 and no text.
        _exit (127);
    }

    // The parent has to drop its own write end. A read reports the end of the pipe once no write
    // end is open anywhere, so with this one left open the loop below would wait forever after the
    // renderer had ended.
    close (pipeEnds[1]);
    juce::MemoryOutputStream text;
    char chunk[4096];
    for (;;)
    {
        // 0 means that the renderer has closed its output, a negative value that the read failed;
        // both end the loop with the text gathered so far.
        const auto n = read (pipeEnds[0], chunk, sizeof (chunk));
        if (n <= 0)
            break;
        text.write (chunk, static_cast<size_t> (n));
    }
    close (pipeEnds[0]);

    int status = 0;
    RunResult result;
    result.output = text.toString();
    // A normal end gives the renderer's own code. Death by a signal becomes 128 plus the signal
    // number, as shells report it: signal 9 reads as 137, so a crash still counts as a failure. If
    // waitpid does not return this child, the code stays -1. The wait comes after the reading for
    // the same reason as in runRender().
    if (waitpid (pid, &status, 0) == pid)
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return result;
}

// Gives a test a folder of its own and builds paths in it. Preset files are the exception: they go
// into the preset root outside this folder, so the tests that write them also delete them.
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The name gets a number appended when it is taken, so a folder left by an interrupted run
        // does not mix its files into this test; several tests count the files they find. A failed
        // assertion in SetUp keeps the test body from running.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvo-render-test", "");
        ASSERT_TRUE (folder.createDirectory());
    }

    // The framework calls this after a failed assertion too, so a test can return early without
    // leaving its renders behind.
    void TearDown() override { folder.deleteRecursively(); }

    // Returns a full path, so that the renderer finds the file whatever its working directory is.
    // It creates and checks nothing, which lets tests use it for files that are meant to be
    // missing.
    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder;
};

// Checks that the default settings change nothing. The block size of 333 does not divide the 48000
// samples: 144 full blocks cover 47952 and a last one of 48 remains, so a renderer that dropped or
// padded the short block would fail the length check or the sample check.
TEST_F (RenderTest, DefaultSettingsPassAudioThroughSampleForSample)
{
    const auto input = kelvo::test::makeNoise (2, 48000, 0.5f);
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), input, 48000.0));

    const auto result = runRender ({ "--quiet", "--block", "333", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("input peak")) << result.output;
    EXPECT_TRUE (result.output.contains ("output peak")) << result.output;

    const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
    ASSERT_NE (rendered, nullptr);
    // The output has to be 32-bit float for the comparison below to be exact, since an integer
    // file would round the samples. With equal length and equal values at equal positions, a
    // processing delay, a gain change or dither would show at once.
    EXPECT_TRUE (rendered->isFloat);
    EXPECT_EQ (rendered->bitsPerSample, 32);
    EXPECT_EQ (rendered->sampleRate, 48000.0);
    ASSERT_EQ (rendered->buffer.getNumChannels(), 2);
    ASSERT_EQ (rendered->buffer.getNumSamples(), input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (rendered->buffer.getSample (ch, i), input.getSample (ch, i)) << "channel " << ch << " sample " << i;
}

/** A sine at the given fraction of the sample rate, at a phase in degrees, faded in over its
    first 4800 samples: an abrupt start rings in a true-peak meter's interpolator and reads up to
    0.7 dB over the steady sine's peak.
*/
juce::AudioBuffer<float> phasedSine (int channels, int samples, double cyclesPerSample, double phaseDegrees, float amplitude)
{
    // The fade is half a cosine wave: 0 at sample 0, 0.5 at sample 2400 and 1 from sample 4800 on.
    // Signals therefore have to be longer than this to reach their full amplitude; the ones made
    // here have 96000 samples. The angle is computed in double from the sample index, not by
    // adding up steps, so the phase does not drift towards the end.
    constexpr int fadeSamples = 4800;
    juce::AudioBuffer<float> buffer (channels, samples);
    const auto pi = juce::MathConstants<double>::pi;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
        {
            const auto fade = i < fadeSamples ? 0.5 - 0.5 * std::cos (pi * i / fadeSamples) : 1.0;
            buffer.setSample (ch, i, amplitude * static_cast<float> (fade * std::sin (2.0 * pi * cyclesPerSample * i + phaseDegrees * pi / 180.0)));
        }
    return buffer;
}

// A file that is missing or is not valid JSON gives a void value, not an error. Looking up a key
// in it gives void again, and void converts to the number 0, so tests check the size of an array
// before they use its entries.
juce::var readJson (const juce::File& file) { return juce::JSON::parse (file.loadFileAsString()); }

// Compares the report with figures that can be worked out by hand. At a quarter of the sample rate
// and 45 degrees, samples fall at 45, 135, 225 and 315 degrees, where the sine is 0.707 in size:
// the sample peak is -9.01 dBFS though the wave reaches -6. The other two cases give -7.25 and
// -6.69. For the 1 kHz tone, two channels at -23 dBFS add up to -23 LUFS; one channel alone would
// read 3 LU less.
TEST_F (RenderTest, MeasuresLoudnessRangeAndTruePeakOfSignalsWithKnownFigures)
{
    // At the default settings the render passes audio unchanged, so input and output read alike.
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> signal;
        double lufs; // NaN: not a figure of this signal
        double truePeakDbtp;
        double samplePeakDbfs;
    };
    // Marks a case without a loudness figure. It has to be tested with std::isnan, because NaN
    // compares unequal even to itself.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto minus6 = static_cast<float> (std::pow (10.0, -6.0 / 20.0));
    // A sine whose samples straddle its crests: the true peak is the amplitude, the sample peak
    // falls short by the sine of the phase at which the samples sit.
    const std::vector<Case> cases {
        { "sine 1 kHz at -23 dBFS", kelvo::test::makeSine (2, 5 * 48000, 48000.0, 1000.0, static_cast<float> (std::pow (10.0, -23.0 / 20.0))), -23.0, -23.0, -23.0 },
        { "fs/4 at 45 degrees", phasedSine (2, 2 * 48000, 1.0 / 4.0, 45.0, minus6), nan, -6.0, -6.0 + 20.0 * std::log10 (std::sin (juce::MathConstants<double>::pi / 4.0)) },
        { "fs/6 at 60 degrees", phasedSine (2, 2 * 48000, 1.0 / 6.0, 60.0, minus6), nan, -6.0, -6.0 + 20.0 * std::log10 (std::sin (juce::MathConstants<double>::pi / 3.0)) },
        { "fs/8 at 67.5 degrees", phasedSine (2, 2 * 48000, 1.0 / 8.0, 67.5, minus6), nan, -6.0, -6.0 + 20.0 * std::log10 (std::sin (juce::MathConstants<double>::pi * 3.0 / 8.0)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), c.signal, 48000.0));
        const auto result = runRender ({ "--quiet", "--report", path ("report.json"), path ("in.wav"), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto report = readJson (folder.getChildFile ("report.json"));
        for (const auto* side : { "input", "output" })
        {
            SCOPED_TRACE (side);
            const auto& figures = report[side];
            if (! std::isnan (c.lufs))
            {
                EXPECT_NEAR (static_cast<double> (figures["integratedLufs"]), c.lufs, 0.1);
                EXPECT_NEAR (static_cast<double> (figures["loudnessRangeLu"]), 0.0, 0.1) << "a steady tone has no range";
            }
            // Asserted, not just expected: with fewer than two entries the lookups below would
            // yield void, which reads as 0 dB, and the failures would point at the meter and not
            // at the missing channel.
            ASSERT_EQ (figures["truePeakDbtp"].size(), 2);
            ASSERT_EQ (figures["samplePeakDbfs"].size(), 2);
            for (int ch = 0; ch < 2; ++ch)
            {
                // The tolerance a true-peak meter is allowed at 48 kHz: +0.2 / -0.4 dB.
                const auto truePeak = static_cast<double> (figures["truePeakDbtp"][ch]);
                // With a true peak of -6 the accepted range is -6.4 to -5.8. A meter that looked
                // at the samples alone would report -9.01, -7.25 or -6.69 for the three phased
                // sines and fail in each case.
                EXPECT_LE (truePeak, c.truePeakDbtp + 0.2);
                EXPECT_GE (truePeak, c.truePeakDbtp - 0.4);
                EXPECT_NEAR (static_cast<double> (figures["samplePeakDbfs"][ch]), c.samplePeakDbfs, 0.01);
            }
        }
        EXPECT_EQ (static_cast<double> (report["sampleRate"]), 48000.0);
        EXPECT_EQ (static_cast<int> (report["channels"]), 2);
        EXPECT_NEAR (static_cast<double> (report["durationSeconds"]), c.signal.getNumSamples() / 48000.0, 1.0e-3);
        EXPECT_EQ (static_cast<double> (report["largestGainReductionDb"]), 0.0);
        EXPECT_EQ (report["input"]["file"].toString(), path ("in.wav"));
        EXPECT_EQ (report["output"]["file"].toString(), path ("out.wav"));
    }

    // The summary line carries the output's loudness with the input's beside it.
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), cases[0].signal, 48000.0));
    // The loop has left its last signal in in.wav, so the tone was written again first. This run
    // asks for no report and checks the printed text, where the loudness figures have one decimal.
    const auto result = runRender ({ "--quiet", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("loudness -23.0 LUFS (input -23.0), range 0.0 LU (input 0.0), true peak -23.0")) << result.output;
}

// Checks both ends of the loudness scale: a signal that is limited hard, and one that has no
// loudness at all.
TEST_F (RenderTest, LimitingShowsInTheLoudnessAndSilenceReadsAsNoLoudness)
{
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("loud.wav"), kelvo::test::makeNoise (2, 96000, 1.0f, 3), 48000.0));
    auto result = runRender ({ "--quiet", "--set", "clampCeilDb=-12", "--report", path ("loud.json"), path ("loud.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto loud = readJson (folder.getChildFile ("loud.json"));
    // Gain reduction is reported as a negative number of decibels, so a stronger reduction is the
    // smaller number. The noise peaks near 0 dBFS and the ceiling is -12, which leaves both the
    // reduction and the drop in loudness well beyond 6 dB. The 0.01 dB further down allows for
    // rounding at the ceiling.
    EXPECT_LT (static_cast<double> (loud["largestGainReductionDb"]), -6.0);
    EXPECT_LT (static_cast<double> (loud["output"]["integratedLufs"]), static_cast<double> (loud["input"]["integratedLufs"]) - 6.0);
    EXPECT_LT (static_cast<double> (loud["output"]["samplePeakDbfs"][0]), -12.0 + 0.01);

    juce::AudioBuffer<float> silence (1, 48000);
    silence.clear();
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("silence.wav"), silence, 48000.0));
    result = runRender ({ "--quiet", "--report", path ("silence.json"), path ("silence.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.contains ("loudness -inf LUFS (input -inf)")) << result.output;
    const auto quiet = readJson (folder.getChildFile ("silence.json"));
    // The parser turns a JSON null into a void value. A missing entry would read as void too, so
    // the size check at the end of this test matters: it shows that the single channel's figure is
    // there and is null. This differs from a rate at which loudness cannot be measured, where the
    // report holds the text "unavailable".
    EXPECT_TRUE (quiet["output"]["integratedLufs"].isVoid()) << "JSON has no infinity";
    EXPECT_TRUE (quiet["output"]["truePeakDbtp"][0].isVoid());
    EXPECT_EQ (quiet["output"]["truePeakDbtp"].size(), 1);
}

// Renders silence at several word lengths. With nothing in the input, whatever the output holds is
// dither, so its level, its largest value and its mean can be checked directly.
TEST_F (RenderTest, IntegerOutputIsDitheredUnlessAskedNotToAndFloatNever)
{
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("silence.wav"), silence, 48000.0));

    // TPDF dither of one step either way, then rounding, leaves an error of a quarter step squared
    // in power: its floor is 20 log10 (2^-bits) dBFS, -96.3 at 16 bits and -144.5 at 24.
    struct Case
    {
        juce::StringArray args;
        double floorDb; // -inf: the output must be exact silence
    };
    // Stands for a floor of minus infinity decibels, that is, samples of exactly 0. The loop
    // recognises it with std::isinf and then skips the level and offset checks.
    const auto none = -std::numeric_limits<double>::infinity();
    const std::vector<Case> cases {
        { { "--bits", "16" }, -96.33 },
        { { "--bits", "24" }, -144.49 },
        { { "--bits", "16", "--no-dither" }, none },
        { { "--bits", "24", "--no-dither" }, none },
        { {}, none },
        { { "--bits", "32" }, none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.addArray ({ "--quiet", path ("silence.wav"), path ("out.wav") });
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
        ASSERT_NE (rendered, nullptr);
        // Takes the word length from the second argument, so a case with options has to begin with
        // "--bits" and its number: { "--bits", "16", "--no-dither" } gives 16. A case without
        // options expects the default of 32.
        const auto bits = c.args.isEmpty() ? 32 : c.args[1].getIntValue();
        EXPECT_EQ (rendered->bitsPerSample, bits);
        // One step of the word length with full scale at 1: for 16 bits this is 2 to the power
        // -15, about 0.0000305.
        const auto step = std::ldexp (1.0, 1 - bits);

        double power = 0.0, sum = 0.0, largest = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < rendered->buffer.getNumSamples(); ++i)
            {
                const auto x = static_cast<double> (rendered->buffer.getSample (ch, i));
                power += x * x;
                sum += x;
                largest = std::max (largest, std::abs (x));
            }
        const auto count = 2.0 * rendered->buffer.getNumSamples();
        if (std::isinf (c.floorDb))
        {
            EXPECT_EQ (largest, 0.0) << "undithered or float output of silence is silence";
            continue;
        }
        // The mean of the squares is a power, hence 10 and not 20 times the logarithm. For silence
        // at 16 bits, dither and rounding put one sample in eight a step up, one in eight a step
        // down and leave the rest at 0. That is a mean square of a quarter step squared, or -96.33
        // dB.
        EXPECT_NEAR (10.0 * std::log10 (power / count), c.floorDb, 0.2);
        EXPECT_LE (largest, step * 1.0001) << "dither of silence moves at most one step";
        // Over 96000 samples, the mean of such dither strays by about 0.0016 of a step, so a limit
        // of 0.02 leaves ample room for chance. Rounding downwards instead of to the nearest step
        // would shift the mean by half a step and fail clearly.
        EXPECT_NEAR (sum / count, 0.0, step * 0.02) << "no offset";
    }
}

// Reads a FLAC file and writes WAV, FLAC and AIFF, at the default and at chosen word lengths.
// Dither is off for the integer outputs, because it would add to the rounding error whose size is
// checked.
TEST_F (RenderTest, ReadsAndWritesFlacAndAiff)
{
    const auto input = kelvo::test::makeNoise (2, 9600, 0.5f, 7);
    {
        // A 24-bit FLAC input, written by the framework's own FLAC encoder.
        auto stream = folder.getChildFile ("in.flac").createOutputStream();
        // The stream stays with this pointer until the writer exists. createWriterFor takes the
        // stream over when it succeeds and leaves it to the caller when it returns null, so
        // release() comes after the check; releasing sooner would leak it on failure, and not
        // releasing would delete it twice.
        ASSERT_NE (stream, nullptr);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), 44100.0, 2, 24, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples()));
    }
    // Opened after the block above has ended, because the writer finishes the file in its
    // destructor. The renders are compared with what this file holds and not with the generated
    // noise, which was already rounded to 24 bits on its way into the FLAC file.
    const auto flacInput = kelvo::test::readAudioFile (folder.getChildFile ("in.flac"));
    ASSERT_NE (flacInput, nullptr);

    // Goes by the size of the first buffer, so the second needs at least as many channels and
    // samples. One wrong sample is enough to raise the result, where an average could hide it.
    auto largestDifference = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        double largest = 0.0;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, static_cast<double> (std::abs (a.getSample (ch, i) - b.getSample (ch, i))));
        return largest;
    };

    struct Case
    {
        juce::StringArray args;
        const char* output;
        const char* formatName;
        int bits;
    };
    // Without "--bits" the word length depends on the format: 32 for WAV, 24 for FLAC and AIFF.
    // The last case shows that "--format" decides over the extension, as the name out.render says
    // nothing about the format.
    const std::vector<Case> cases {
        { {}, "out.wav", "WAV file", 32 },
        { { "--no-dither" }, "out.flac", "FLAC file", 24 },
        { { "--no-dither", "--bits", "16" }, "out.flac", "FLAC file", 16 },
        { { "--no-dither" }, "out.aiff", "AIFF file", 24 },
        { { "--no-dither", "--format", "flac" }, "out.render", "FLAC file", 24 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.output) + " " + c.args.joinIntoString (" "));
        auto args = c.args;
        args.addArray ({ "--quiet", path ("in.flac"), path (c.output) });
        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // Recognised by its contents, whatever its name.
        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (folder.getChildFile (c.output).createInputStream()));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ (static_cast<int> (reader->bitsPerSample), c.bits);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        ASSERT_EQ (reader->lengthInSamples, input.getNumSamples());

        // The largest error allowed is half a step: 2 to the power -16, about 0.0000153, for a
        // 16-bit file. The factor 1.0001 leaves room for float arithmetic at exactly half a step.
        // A 32-bit float output has to match without any difference.
        juce::AudioBuffer<float> rendered (2, input.getNumSamples());
        ASSERT_TRUE (reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true));
        // Rounded to the nearest step of the word length; a float file holds the input exactly.
        EXPECT_LE (largestDifference (rendered, flacInput->buffer), c.bits == 32 ? 0.0 : std::ldexp (0.5, 1 - c.bits) * 1.0001);
    }
}

// Runs six inputs in one call, of which three can be rendered. One is not audio, one does not
// exist, and sub/a.wav would become out/a.wav, the name that a.wav has already claimed. The report
// and the printed lines keep an entry for the failed ones, so position i belongs to input i.
TEST_F (RenderTest, RendersManyFilesIntoAFolderAndGoesOnPastBadOnes)
{
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("a.wav"), kelvo::test::makeNoise (2, 48000, 1.0f, 11), 48000.0));
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("b.aiff"), kelvo::test::makeSine (1, 22050, 22050.0, 220.0, 0.9f), 22050.0, 24, true));
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("c.wav"), kelvo::test::makeNoise (2, 30000, 0.8f, 12), 44100.0));
    ASSERT_TRUE (folder.getChildFile ("bad.wav").replaceWithText ("these are not samples"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("sub/a.wav"), kelvo::test::makeNoise (2, 480, 0.5f), 48000.0));
    const auto outDir = folder.getChildFile ("out");
    ASSERT_TRUE (outDir.createDirectory());

    const auto result = runRender ({ "--quiet", "--set", "clampCeilDb=-6", "--report", path ("batch.json"), "--out-dir", outDir.getFullPathName(), path ("a.wav"), path ("bad.wav"), path ("b.aiff"), path ("missing.wav"), path ("sub/a.wav"), path ("c.wav") });
    // The failed inputs make the code 1 although the other files were rendered. The tests tell
    // three outcomes apart: 0 when the whole batch succeeded, 1 when some work failed, and 2 when
    // the command line itself is refused.
    EXPECT_EQ (result.exitCode, 1) << result.output;

    // One line per input, in their order, whichever finished first.
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    ASSERT_EQ (lines.size(), 6) << result.output;
    EXPECT_TRUE (lines[0].startsWith ("a.wav: input peak")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("kelvo-render: bad.wav: unsupported or damaged audio file")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("b.aiff: input peak")) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("kelvo-render: missing.wav: input file not found")) << lines[3];
    EXPECT_TRUE (lines[4].startsWith ("kelvo-render: a.wav: renders to the same file as")) << lines[4];
    EXPECT_TRUE (lines[5].startsWith ("c.wav: input peak")) << lines[5];

    // The three files are a.wav, b.wav and c.wav. The refused inputs leave neither an empty file
    // nor a temporary one in the folder.
    EXPECT_EQ (outDir.findChildFiles (juce::File::findFiles, false).size(), 3);
    const auto report = readJson (folder.getChildFile ("batch.json"));
    ASSERT_EQ (report.size(), 6);
    EXPECT_EQ (report[1]["input"]["file"].toString(), path ("bad.wav"));
    EXPECT_TRUE (report[1]["error"].toString().contains ("unsupported")) << report[1]["error"].toString();
    EXPECT_EQ (static_cast<double> (report[2]["sampleRate"]), 22050.0);

    // Each file renders exactly as it would alone, through a processor of its own.
    for (const auto* name : { "a.wav", "b.aiff", "c.wav" })
    {
        SCOPED_TRACE (name);
        // The same file with the same setting, rendered alone. The samples are compared exactly,
        // so a limiter that still carried gain reduction from the file before it, or was shared
        // between two files, would show.
        const auto single = runRender ({ "--quiet", "--set", "clampCeilDb=-6", path (name), path ("single.wav") });
        ASSERT_EQ (single.exitCode, 0) << single.output;
        const auto alone = kelvo::test::readAudioFile (folder.getChildFile ("single.wav"));
        // The batch names its output after the input without its extension and writes WAV by
        // default, so b.aiff is looked up as b.wav.
        const auto batched = kelvo::test::readAudioFile (outDir.getChildFile (juce::File (path (name)).getFileNameWithoutExtension() + ".wav"));
        ASSERT_NE (alone, nullptr);
        ASSERT_NE (batched, nullptr);
        ASSERT_EQ (batched->buffer.getNumSamples(), alone->buffer.getNumSamples());
        for (int ch = 0; ch < alone->buffer.getNumChannels(); ++ch)
            for (int i = 0; i < alone->buffer.getNumSamples(); ++i)
                ASSERT_EQ (batched->buffer.getSample (ch, i), alone->buffer.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }

    // All good: exit code 0, and --format names the extension.
    const auto good = runRender ({ "--quiet", "--format", "flac", "--out-dir", outDir.getFullPathName(), path ("a.wav"), path ("c.wav") });
    EXPECT_EQ (good.exitCode, 0) << good.output;
    EXPECT_TRUE (outDir.getChildFile ("a.flac").existsAsFile());
    EXPECT_TRUE (outDir.getChildFile ("c.flac").existsAsFile());

    // Giving no inputs is an error in the command line and yields 2. A folder that does not exist
    // is found out when the work is set up and yields 1; the renderer does not create it.
    const auto usage = runRender ({ "--out-dir", outDir.getFullPathName() });
    EXPECT_EQ (usage.exitCode, 2);
    EXPECT_TRUE (usage.output.contains ("--out-dir needs at least one input file")) << usage.output;
    const auto noFolder = runRender ({ "--out-dir", path ("nowhere"), path ("a.wav") });
    EXPECT_EQ (noFolder.exitCode, 1);
    EXPECT_TRUE (noFolder.output.contains ("output folder does not exist")) << noFolder.output;
}

// Checks the picture by finding the time span in which the reduction colour appears. The quiet
// sine has an amplitude of 0.1, which is -20 dB and stays below the ceiling, while the noise in
// the middle second peaks near 0 dB.
TEST_F (RenderTest, PlotShowsReductionWhereTheSignalIsLoud)
{
    // Three seconds: quiet, loud, quiet. Only the middle second crosses the -12 dB ceiling.
    constexpr int second = 48000;
    auto signal = kelvo::test::makeSine (2, 3 * second, 48000.0, 440.0, 0.1f);
    const auto loud = kelvo::test::makeNoise (2, second, 1.0f, 5);
    for (int ch = 0; ch < 2; ++ch)
        signal.copyFrom (ch, second, loud, ch, 0, second);
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), signal, 48000.0));

    const auto result = runRender ({ "--quiet", "--set", "clampCeilDb=-12", "--plot", path ("plot.png"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto image = juce::ImageFileFormat::loadFrom (folder.getChildFile ("plot.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1200) << "the size --help states";
    EXPECT_EQ (image.getHeight(), 600);

    // The gain reduction is drawn in its own colour: find the columns that show it, below the
    // legend at the top. The time axis spans the panels between x = 78 and x = 1176.
    const auto reductionColour = juce::Colour (0xfff2545b);
    // -1 means that no column has shown the colour yet. Rows 0 to 39 are left out because the
    // legend there uses the same colour and would count as a reduction. The comparison wants the
    // exact colour, so pixels blended with the background at a line's edge are passed over.
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 40; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getARGB() == reductionColour.getARGB())
            {
                // The first hit is kept and the last one overwritten as x grows, so the two end up
                // as the leftmost and rightmost columns. One pixel settles a column, hence the
                // break.
                first = first < 0 ? x : first;
                last = x;
                break;
            }
    // Turns a column into seconds: x = 78 is 0 s, x = 444 is 1 s and x = 1176 is 3 s. A second
    // covers 366 pixels, so the tolerance of 0.03 s for the start amounts to about 11 columns.
    auto timeAt = [] (int x) { return 3.0 * (x - 78) / (1176.0 - 78.0); };
    ASSERT_GE (first, 0) << "no gain reduction drawn";
    EXPECT_NEAR (timeAt (first), 1.0, 0.03) << "the reduction starts with the loud second";
    EXPECT_GT (timeAt (last), 1.9) << "and lasts through it";
    EXPECT_LT (timeAt (last), 2.8) << "then releases (150 ms by default)";

    // A single picture does not fit a batch, so the combination is refused as a command line
    // error, with code 2.
    const auto refused = runRender ({ "--plot", path ("plot.png"), "--out-dir", folder.getFullPathName(), path ("in.wav") });
    EXPECT_EQ (refused.exitCode, 2);
}

// Checks that the renderer keeps the file's own rate, length and channel count: no resampling to a
// fixed rate and no widening of mono to stereo. The peak may be off by 0.001, which covers the
// dither of a 16-bit file, one step of about 0.00003.
TEST_F (RenderTest, MonoAiffAtItsOwnRateToSixteenBitWav)
{
    const auto input = kelvo::test::makeSine (1, 22050, 22050.0, 220.0, 0.25f);
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.aiff"), input, 22050.0, 24, true));

    const auto result = runRender ({ "--quiet", "--bits", "16", path ("in.aiff"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
    ASSERT_NE (rendered, nullptr);
    EXPECT_EQ (rendered->bitsPerSample, 16);
    EXPECT_EQ (rendered->sampleRate, 22050.0);
    EXPECT_EQ (rendered->buffer.getNumChannels(), 1);
    EXPECT_EQ (rendered->buffer.getNumSamples(), 22050);
    EXPECT_NEAR (kelvo::test::peak (rendered->buffer, 0), 0.25f, 1.0e-3f);
}

TEST_F (RenderTest, CeilingLimitsALoudFileAndReportsTheReduction)
{
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("loud.wav"), kelvo::test::makeNoise (2, 48000, 1.0f, 3), 48000.0));

    const auto result = runRender ({ "--quiet", "--set", "clampCeilDb=-6", path ("loud.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // The limited peak lies 0.05 dB under the ceiling that was set, so a ceiling of -6 prints as
    // -6.05. The exact text also shows that the loud noise does reach the limit and is not simply
    // turned down further.
    EXPECT_TRUE (result.output.contains ("output peak -6.05 dBFS")) << result.output;
    EXPECT_TRUE (result.output.contains ("largest gain reduction -")) << result.output;

    const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
    ASSERT_NE (rendered, nullptr);
    // Measures the file itself, so the printed peak is not taken on trust. The 0.001 dB covers the
    // conversion between float samples and decibels.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_LE (kelvo::test::toDb (kelvo::test::peak (rendered->buffer, ch)), -6.05f + 0.001f);
}

// Saves the settings in one run and lists them in another. As these are separate processes, the
// values can have travelled through the session file alone.
TEST_F (RenderTest, SavesAndRestoresASessionState)
{
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), kelvo::test::makeNoise (2, 4800, 0.5f), 48000.0));
    const auto saved = runRender ({ "--quiet", "--set", "clampCeilDb=-6", "--set", "mode=Vintage", "--state-out", path ("session.kelvo"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    ASSERT_TRUE (folder.getChildFile ("session.kelvo").existsAsFile());

    const auto listed = runRender ({ "--list-params", "--state-in", path ("session.kelvo") });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_TRUE (listed.output.contains ("current -6.00")) << listed.output;
    EXPECT_TRUE (listed.output.contains ("current Vintage")) << listed.output;

    // Plain XML text without the binary wrapping that a saved session has, so it has to be refused
    // as a state file although it looks like one inside.
    ASSERT_TRUE (folder.getChildFile ("bad.kelvo").replaceWithText ("<KelvoState>not binary</KelvoState>"));
    // Replaces the earlier render with a known text. If a failing run so much as opened the output
    // for writing, this text would be gone.
    ASSERT_TRUE (folder.getChildFile ("out.wav").replaceWithText ("keep"));
    for (const auto* name : { "bad.kelvo", "missing.kelvo" })
    {
        const auto bad = runRender ({ "--quiet", "--state-in", path (name), path ("in.wav"), path ("out.wav") });
        EXPECT_NE (bad.exitCode, 0);
        EXPECT_TRUE (bad.output.startsWith ("kelvo-render: ")) << bad.output;
        EXPECT_TRUE (bad.output.contains ("state file")) << bad.output;
        EXPECT_EQ (folder.getChildFile ("out.wav").loadFileAsString(), "keep");
    }
}

// Checks that settings given with "--set" show up in the listing. The value "off" is accepted in
// lower case and comes back as the parameter's own text, "OFF".
TEST_F (RenderTest, ListsParametersWithSettingsApplied)
{
    const auto result = runRender ({ "--list-params", "--set", "clampCeilDb=-6", "--set", "mode=Vintage", "--set", "inputHpf=off" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto lines = juce::StringArray::fromLines (result.output.trim());
    // The number of lines and the positions 3, 5 and 11 follow the order in which parameters are
    // listed. A parameter added or moved there means that these figures have to change too.
    EXPECT_EQ (lines.size(), 16);
    EXPECT_TRUE (lines[3].startsWith ("clampCeilDb")) << lines[3];
    EXPECT_TRUE (lines[3].contains ("current -6.00")) << lines[3];
    EXPECT_TRUE (lines[11].contains ("current Vintage")) << lines[11];
    EXPECT_TRUE (lines[5].contains ("current OFF")) << lines[5];
}

TEST_F (RenderTest, ListsFactoryAndUserPresets)
{
    // The renderer runs with this test's temporary home, so its preset root is this one.
    const auto user = PresetStore::defaultRootFolder ("Kelvo").getChildFile ("User");
    ASSERT_TRUE (user.createDirectory());
    ASSERT_TRUE (user.getChildFile ("My Bus.tav").replaceWithText ("<KelvoParams><PARAM id=\"tube\" value=\"1\"/></KelvoParams>"));

    const auto result = runRender ({ "--list-presets" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto keys = juce::StringArray::fromLines (result.output.trim());
    // The count includes the one user preset written above, so another preset left in the same
    // root would break it. That is why the file is deleted at the end: the root lies outside the
    // folder that the fixture cleans up. The key is the path below the root without the extension.
    EXPECT_EQ (keys.size(), 16) << result.output;
    EXPECT_TRUE (keys.contains ("Factory/Default"));
    EXPECT_TRUE (keys.contains ("Factory/Smash N Grab"));
    EXPECT_TRUE (keys.contains ("User/My Bus"));
    user.getChildFile ("My Bus.tav").deleteFile();
}

// Checks that a preset is loaded before single settings are applied, whatever their order on the
// command line.
TEST_F (RenderTest, PresetLoadsBeforeTheSettings)
{
    // Finds a parameter's current value in the listing by its name and not by line number. The
    // space after the id keeps an id from matching a longer one that begins with it. An unknown id
    // gives an empty string, which then fails the comparison.
    auto currentLine = [] (const juce::String& listing, const char* id) {
        for (const auto& line : juce::StringArray::fromLines (listing))
            if (line.startsWith (juce::String (id) + " "))
                return line.fromFirstOccurrenceOf ("current ", false, false).trim();
        return juce::String();
    };

    auto result = runRender ({ "--list-params", "--preset", "Factory/Smash N Grab" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (currentLine (result.output, "clampCeilDb"), "-10.00") << result.output;
    // Compared as a number, because getFloatValue reads the leading digits and ignores a unit that
    // may follow them.
    EXPECT_EQ (currentLine (result.output, "releaseMs").getFloatValue(), 10.0f) << result.output;
    EXPECT_EQ (currentLine (result.output, "tube"), "On") << result.output;

    // "--set" stands first here and still wins: the preset brings a ceiling of -10, the setting
    // makes it -3, and "tube" stays as the preset has it. The key is also written with
    // backslashes, a leading one and the file extension, and has to find the same preset.
    result = runRender ({ "--list-params", "--set", "clampCeilDb=-3", "--preset", "\\Factory\\Smash N Grab.tav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (currentLine (result.output, "clampCeilDb"), "-3.00") << result.output;
    EXPECT_EQ (currentLine (result.output, "tube"), "On") << result.output;

    const auto input = kelvo::test::makeNoise (2, 4800, 0.5f);
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), input, 48000.0));
    result = runRender ({ "--quiet", "--preset", "Factory/Drum Bus", path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
    ASSERT_NE (rendered, nullptr);
    EXPECT_EQ (rendered->buffer.getNumSamples(), 4800);
}

// Feeds the renderer one mistake at a time and checks three things for each: it fails, its first
// line names the problem, and a file already at the output path is left as it was.
TEST_F (RenderTest, BadInputFailsWithOneClearLineAndLeavesTheOutputAlone)
{
    const auto stereo = kelvo::test::makeNoise (2, 4800, 0.5f);
    // Seven input files are made from here on, and out.wav joins them in the loop. The count of
    // eight at the end of the test depends on this, so a new input file has to be counted there.
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), stereo, 48000.0));
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("surround.wav"), kelvo::test::makeNoise (3, 4800, 0.5f), 48000.0));
    ASSERT_TRUE (folder.getChildFile ("notes.wav").replaceWithText ("these are not samples"));
    ASSERT_TRUE (folder.getChildFile ("empty.aiff").replaceWithText (""));
    {
        // An AIFF header the AIFF reader refuses, then a FLAC stream: read as neither.
        juce::MemoryBlock flacBytes;
        {
            // The inner block ends the writer's life before flacBytes is used. Its destructor
            // completes the stream and releases the memory stream, which settles the final size of
            // the block.
            juce::FlacAudioFormat flac;
            std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (flacBytes, false), 48000.0, 2, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (stereo, 0, 480));
        }
        juce::MemoryOutputStream hidden;
        // The length of 12 is given because the text contains zero bytes, at which a plain string
        // would end. "AIFF" is a literal of its own because its A is also a hexadecimal digit and
        // would otherwise be read as part of the escape before it.
        hidden.write ("FORM\0\0\0\x04"
                      "AIFF",
                      12);
        hidden << flacBytes;
        ASSERT_TRUE (folder.getChildFile ("hidden-flac.aiff").replaceWithData (hidden.getData(), hidden.getDataSize()));
    }
    {
        // An AIFF header announcing -2 channels of 16-bit samples at 48 kHz, then 40 bytes of them.
        juce::MemoryOutputStream negative;
        // Split into pieces for the same reason as above, and 54 counts their bytes with the zeros
        // included. Together with the 40 bytes that follow, the file has 94 bytes, so changing a
        // piece means changing the length as well.
        negative.write ("FORM\0\0\0\x56"
                        "AIFF"
                        "COMM\0\0\0\x12"
                        "\xff\xfe\0\0\0\x0a\0\x10"
                        "\x40\x0e\xbb\x80\0\0\0\0\0\0"
                        "SSND\0\0\0\x30\0\0\0\0\0\0\0\0",
                        54);
        negative.writeRepeatedByte (0, 40);
        ASSERT_TRUE (folder.getChildFile ("negative-channels.aiff").replaceWithData (negative.getData(), negative.getDataSize()));
    }
    {
        // A WAV file whose cue chunk claims about 1.2 GB: the reader would take it whole and walk
        // millions of cue points.
        juce::MemoryOutputStream cue;
        // The file has 48 bytes in all, so the claimed chunk size can be refused by comparing it
        // with the file's size, before memory is taken for it. The expected message says just
        // that.
        cue.write ("RIFF\x24\0\0\0"
                   "WAVE"
                   "cue JUNK"
                   "\xff\xff\xff\x0f",
                   24);
        cue.writeRepeatedByte (0, 24);
        ASSERT_TRUE (folder.getChildFile ("long-cue.wav").replaceWithData (cue.getData(), cue.getDataSize()));
    }
    // These two presets have to lie in the preset root, since "--preset" takes a key and not a
    // path. This one breaks off in the middle of a tag. Both are deleted at the end of the test,
    // as the fixture does not reach them.
    const auto damaged = PresetStore::defaultRootFolder ("Kelvo").getChildFile ("User/Damaged.tav");
    ASSERT_TRUE (damaged.getParentDirectory().createDirectory());
    ASSERT_TRUE (damaged.replaceWithText ("<KelvoParams><PARAM id=\"warm\""));
    // A hundred bytes whose entity expands recursively without end.
    const auto evil = damaged.getSiblingFile ("Evil.tav");
    ASSERT_TRUE (evil.replaceWithText ("<!DOCTYPE x [<!ENTITY a \"&&a;\">]><KelvoParams>&a;</KelvoParams>"));

    // A command line and a part of the message it has to produce. The part is chosen to name the
    // mistake, so that a failure for some other reason does not pass.
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const auto in = path ("in.wav");
    const auto out = path ("out.wav");
    // Two of the cases name the input file as the output, once by the same text and once with
    // "/./" in the path, so comparing the two strings would not be enough. The preset key with
    // "../" has to be treated as an unknown key and must not be followed out of the preset root.
    const std::vector<Case> cases {
        { { path ("missing.wav"), out }, "input file not found" },
        { { path ("notes.wav"), out }, "unsupported or damaged audio file" },
        { { path ("empty.aiff"), out }, "unsupported or damaged audio file" },
        { { path ("hidden-flac.aiff"), out }, "unsupported or damaged audio file" },
        { { path ("negative-channels.aiff"), out }, "damaged audio file" },
        { { path ("long-cue.wav"), out }, "a chunk runs past the end of the file" },
        { { path ("surround.wav"), out }, "3 channels" },
        { { "--set", "nope=1", in, out }, "unknown parameter 'nope'" },
        { { "--set", "clampCeilDb=loud", in, out }, "cannot read 'loud'" },
        { { "--set", "clampCeilDb=3", in, out }, "outside" },
        { { "--set", "mode=Retro", in, out }, "expected Modern, Vintage" },
        { { "--set", "inputLpf=2kHz", in, out }, "expected a frequency" },
        { { "--set", "warm", in, out }, "ID=VALUE" },
        { { "--preset", "Factory/Nope", in, out }, "unknown preset 'Factory/Nope'" },
        { { "--preset", "../../../etc/hostname", in, out }, "unknown preset" },
        { { "--preset", "User/Damaged", in, out }, "damaged preset file" },
        { { "--preset", "User/Evil", in, out }, "damaged preset file" },
        { { "--list-presets", in }, "--list-presets takes no files" },
        { { "--block", "0", in, out }, "--block" },
        { { "--seed", "-1", in, out }, "--seed" },

        { { "--bits", "8", in, out }, "--bits" },
        { { "--bits", "32", in, path ("out.flac") }, "WAV only" },
        { { "--format", "mp3", in, out }, "--format takes wav, aiff or flac" },
        { { "--frobnicate", in, out }, "unknown option" },
        { { in }, "expected an input and an output file" },
        { { in, in }, "must not be the input file" },
        { { in, folder.getFullPathName() + "/./in.wav" }, "must not be the input file" },
        { { in, path ("no-such-folder/out.wav") }, "output folder does not exist" },
        { { "--report", path ("no-such-folder/r.json"), in, out }, "folder does not exist" },
        { { "--plot", folder.getFullPathName(), in, out }, "is a folder" },
    };

    const auto outFile = folder.getChildFile ("out.wav");
    const juce::String precious ("an earlier render that must survive");

    for (const auto& c : cases)
    {
        // Written anew for each case, so a case that did damage the file is reported by itself and
        // does not make the ones after it fail.
        ASSERT_TRUE (outFile.replaceWithText (precious));
        auto args = c.args;
        // Put at the front, where it cannot come between an option and its value.
        args.insert (0, "--quiet");
        const auto result = runRender (args);

        EXPECT_NE (result.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n"
                                                         << result.output;
        // The error has to be the very first thing printed, with the program's name before it, so
        // no warning or progress text may precede it.
        EXPECT_TRUE (result.output.startsWith ("kelvo-render: ")) << result.output;
        EXPECT_EQ (outFile.loadFileAsString(), precious) << c.args.joinIntoString (" ");
    }

    // Nothing half-written is left behind.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 8);
    EXPECT_TRUE (folder.getChildFile ("in.wav").existsAsFile());
    damaged.deleteFile();
    evil.deleteFile();
}

/** A 16-bit stereo file at 48 kHz with 100 bytes of samples whose header claims far more. */
juce::MemoryBlock lyingAudioFile (bool aiff)
{
    juce::MemoryOutputStream out;
    // Writes the four letters without the zero that ends the string, as chunk names in these
    // formats have a fixed length of four bytes.
    auto id = [&] (const char* fourCC) { out.write (fourCC, 4); };
    juce::MemoryBlock samples (100);
    for (size_t i = 0; i < samples.getSize(); ++i)
        samples[i] = static_cast<char> (i * 37);

    if (! aiff)
    {
        id ("RIFF");
        // Claims a size of about 2 GB for a file that ends up with 144 bytes. Integers go out in
        // little-endian order here, as WAV requires; the AIFF branch uses the big-endian calls
        // instead.
        out.writeInt (0x7ffffff0);
        id ("WAVE");
        id ("fmt ");
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort (2);
        out.writeInt (48000);
        // Bytes per second, followed by the 4 bytes of a frame: two channels of two bytes. These
        // agree with the channel count and word length, so the sizes are the part of the header
        // that is false.
        out.writeInt (48000 * 4);
        out.writeShort (4);
        out.writeShort (16);
        id ("data");
        // The cast keeps the bit pattern, since writeInt takes a signed number. Read as unsigned,
        // it claims 4294967280 bytes of samples.
        out.writeInt (static_cast<int> (0xfffffff0u));
    }
    else
    {
        id ("FORM");
        out.writeIntBigEndian (0x7ffffff0);
        id ("AIFF");
        id ("COMM");
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (2);
        out.writeIntBigEndian (0x3ffffff0); // sample frames
        out.writeShortBigEndian (16);
        // AIFF stores the sample rate as an extended floating-point number of ten bytes, for which
        // the stream has no write call, so the bytes are given directly.
        const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
        out.write (rate48k, sizeof (rate48k));
        id ("SSND");
        out.writeIntBigEndian (0x7ffffff0);
        out.writeIntBigEndian (0); // offset
        out.writeIntBigEndian (0); // block size
    }
    out << samples;
    return out.getMemoryBlock();
}

// Checks that the amount of audio comes from the data present and not from the header. A claim
// that is too large is a reason for a notice, not for failure: the exit code stays 0 and the text
// mentions it.
TEST_F (RenderTest, LyingHeadersRenderOnlyWhatTheFileHolds)
{
    for (const auto aiff : { false, true })
    {
        const auto name = aiff ? "lying.aiff" : "lying.wav";
        const auto data = lyingAudioFile (aiff);
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (data.getData(), data.getSize()));

        const auto result = runRender ({ "--quiet", path (name), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("truncated")) << result.output;

        const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
        ASSERT_NE (rendered, nullptr) << name;
        // A frame takes two channels of two bytes, so 100 bytes hold 25. Written as 32-bit float
        // they take 200 bytes, which leaves the whole output far below the limit of 1000 checked
        // next.
        EXPECT_EQ (rendered->buffer.getNumSamples(), 25) << name << ": 100 bytes of 16-bit stereo";
        EXPECT_LT (folder.getChildFile ("out.wav").getSize(), 1000) << name;
    }

    // A FLAC file of 4800 frames whose stream information claims 960000, with and without an ID3
    // tag before it: the decoder would go on with silence past its last frame.
    juce::MemoryBlock flacBytes;
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (new juce::MemoryOutputStream (flacBytes, false), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> noise (2, 4800);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < noise.getNumSamples(); ++i)
                noise.setSample (ch, i, random.nextFloat() - 0.5f);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()));
    }
    // The 36-bit count starts in the low nibble of byte 21, after "fLaC" and two header fields.
    const juce::int64 claimed = 960000;
    auto* bytes = static_cast<unsigned char*> (flacBytes.getData());
    // The patch below relies on fixed byte positions, so the start of the stream is checked first.
    // Bytes in front of "fLaC" would shift the count, and the patch would damage something else.
    ASSERT_EQ (std::memcmp (bytes, "fLaC", 4), 0);
    // The upper half of this byte belongs to the field before the count and is kept. The lower
    // half takes the top four bits of the count, which are 0 for 960000. The loop then writes the
    // remaining 32 bits with the highest byte first: 0x00, 0x0e, 0xa6, 0x00.
    bytes[21] = static_cast<unsigned char> ((bytes[21] & 0xf0) | ((claimed >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        bytes[22 + i] = static_cast<unsigned char> (claimed >> (24 - 8 * i));
    juce::MemoryOutputStream tagged;
    // The last byte is the length of the tag's body, so it has to match the 20 zero bytes written
    // after the header. The FLAC stream then starts at byte 30, and a reader that expects it at
    // byte 0 would miss it.
    const unsigned char id3[10] = { 'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20 };
    tagged.write (id3, sizeof (id3));
    tagged.writeRepeatedByte (0, 20);
    tagged << flacBytes;

    for (const auto* name : { "lying.flac", "lying-id3.flac" })
    {
        // The two sides of the condition are an existing block and a temporary one, so the result
        // is a temporary copy. The reference keeps it alive until the end of the pass.
        const auto& data = juce::String (name) == "lying.flac" ? flacBytes : tagged.getMemoryBlock();
        ASSERT_TRUE (folder.getChildFile (name).replaceWithData (data.getData(), data.getSize()));
        const auto result = runRender ({ "--quiet", path (name), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("announces 960000 frames, it holds 4800")) << name << ": " << result.output;
        const auto rendered = kelvo::test::readAudioFile (folder.getChildFile ("out.wav"));
        ASSERT_NE (rendered, nullptr) << name;
        EXPECT_EQ (rendered->buffer.getNumSamples(), 4800) << name;
    }
}

TEST_F (RenderTest, SavedSessionRecordsThePresetAndTheSettingsAsChanges)
{
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), kelvo::test::makeNoise (2, 480, 0.5f), 48000.0));
    // Renders with the preset and the extra arguments, then returns the saved session as XML. The
    // check inside is an EXPECT because an ASSERT returns without a value and would not compile in
    // a lambda that returns one. A file that is not a session gives a null pointer, which the
    // callers check.
    auto sessionOf = [&] (const juce::StringArray& extra) {
        auto args = juce::StringArray { "--quiet", "--preset", "Factory/Smash N Grab", "--state-out", path ("s.kelvo") };
        args.addArray (extra);
        args.addArray ({ path ("in.wav"), path ("out.wav") });
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock blob;
        folder.getChildFile ("s.kelvo").loadFileAsData (blob);
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    };

    const auto clean = sessionOf ({});
    ASSERT_NE (clean, nullptr);
    EXPECT_EQ (clean->getStringAttribute ("presetAPath"), "Factory/Smash N Grab");
    // The default of -1 tells a missing attribute from a mask of 0. A mask of 0 means that nothing
    // differs from the preset.
    EXPECT_EQ (clean->getIntAttribute ("dirtyMaskA", -1), 0) << "the baseline is the preset's";

    // A setting is a change against that preset, and only it: bit 1 is the ceiling.
    const auto changed = sessionOf ({ "--set", "clampCeilDb=-3" });
    // The preset stays recorded although the ceiling was changed from -10 to -3. The mask has to
    // be exactly 2: a further bit would mean that loading the preset itself had been counted as a
    // change.
    ASSERT_NE (changed, nullptr);
    EXPECT_EQ (changed->getStringAttribute ("presetAPath"), "Factory/Smash N Grab");
    EXPECT_EQ (changed->getIntAttribute ("dirtyMaskA", -1), 1 << 1);
}
TEST_F (RenderTest, RendersThroughTrafoRepeatExactlyAndTheSeedChoosesTheDrift)
{
    // Trafo's oscillators wander at random; a render seeds them, so it repeats byte for byte. The
    // other seed is far from the default: the first draws of nearby small seeds are alike.
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), kelvo::test::makeNoise (2, 48000, 0.5f, 41), 48000.0));
    // Returns the whole file, so the comparisons cover the header as well as the samples, and a
    // time or a random tag written into it would also break the repeat. Extra arguments are added
    // after the fixed ones and before the two paths.
    auto renderTo = [&] (const char* name, const juce::StringArray& extra) {
        auto args = juce::StringArray { "--quiet", "--block", "2", "--set", "trafo=on" };
        args.addArray (extra);
        args.addArray ({ path ("in.wav"), path (name) });
        const auto result = runRender (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock bytes;
        EXPECT_TRUE (folder.getChildFile (name).loadFileAsData (bytes));
        return bytes;
    };

    const auto first = renderTo ("first.wav", {});
    EXPECT_TRUE (renderTo ("again.wav", {}) == first) << "the same command rendered another file";
    // A different seed has to change the file, which shows that the seed reaches the oscillators.
    // Repeating it below shows that the difference comes from the seed and not from chance.
    const auto seeded = renderTo ("seeded.wav", { "--seed", "999999" });
    EXPECT_FALSE (seeded == first) << "another seed, the same drift";
    EXPECT_TRUE (renderTo ("seeded-again.wav", { "--seed", "999999" }) == seeded);
}

TEST_F (RenderTest, LoudnessIsUnavailableBelowEightKilohertz)
{
    // A 1 kHz sine at -23 dBFS in both channels reads -23 LUFS where loudness is measured; below
    // 8 kHz the weighting filter cannot be built, and neither the loudness nor its range is given.
    // The true peak still is: it depends only on the rate's own band.
    struct Case
    {
        double sampleRate;
        bool hasLoudness;
    };
    // 7999 and 8000 stand on the two sides of the limit, so a comparison that is off by one would
    // show. The other two rates lie well away from it.
    const std::vector<Case> cases { { 4000.0, false }, { 7999.0, false }, { 8000.0, true }, { 48000.0, true } };
    const auto amplitude = static_cast<float> (std::pow (10.0, -23.0 / 20.0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        const auto samples = static_cast<int> (5.0 * c.sampleRate);
        ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), kelvo::test::makeSine (2, samples, c.sampleRate, 1000.0, amplitude), c.sampleRate));
        const auto result = runRender ({ "--quiet", "--report", path ("report.json"), path ("in.wav"), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // Comparing with the flag checks both directions in one line: the text has to be there
        // without loudness, and has to be absent with it.
        EXPECT_EQ (result.output.contains ("loudness n/a (input n/a), range n/a (input n/a), true peak -23."), ! c.hasLoudness) << result.output;
        EXPECT_EQ (result.output.contains ("LUFS"), c.hasLoudness) << result.output;
        // A loudness that cannot be measured must not look like silence, which prints as -inf.
        EXPECT_FALSE (result.output.contains ("inf")) << result.output;

        const auto report = readJson (folder.getChildFile ("report.json"));
        for (const auto* side : { "input", "output" })
        {
            SCOPED_TRACE (side);
            const auto& figures = report[side];
            if (c.hasLoudness)
            {
                EXPECT_NEAR (static_cast<double> (figures["integratedLufs"]), -23.0, 0.1);
                EXPECT_NEAR (static_cast<double> (figures["loudnessRangeLu"]), 0.0, 0.1);
            }
            else
            {
                EXPECT_EQ (figures["integratedLufs"].toString(), "unavailable");
                EXPECT_EQ (figures["loudnessRangeLu"].toString(), "unavailable");
            }
            ASSERT_EQ (figures["truePeakDbtp"].size(), 2);
            // At 4000 Hz the tone has just four samples per cycle, so its peak has to be found
            // between the samples. The tolerance of 0.3 dB is the same for all the rates.
            EXPECT_NEAR (static_cast<double> (figures["truePeakDbtp"][0]), -23.0, 0.3);
        }
    }
}

// Damages one part of a saved session at a time. The render has to go on with what is left and
// name the damaged part in exactly one warning.
TEST_F (RenderTest, ADamagedSlotOrBaselineInTheSessionIsNamedInAWarning)
{
    // A session with slot A active and changed from its preset.
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), kelvo::test::makeNoise (2, 4800, 0.9f, 51), 48000.0));
    const auto saved = runRender ({ "--quiet", "--set", "clampCeilDb=-6", "--state-out", path ("session.kelvo"), path ("in.wav"), path ("out.wav") });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    juce::MemoryBlock blob;
    ASSERT_TRUE (folder.getChildFile ("session.kelvo").loadFileAsData (blob));
    const auto session = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    ASSERT_NE (session, nullptr);

    // Slot A is the one that is heard, so damaging it brings back the defaults and the saved
    // ceiling is lost. Slot B and the two baselines do not supply the settings being rendered, so
    // with one of those damaged the ceiling still shows.
    struct Case
    {
        const char* damagedTag; // nothing: the session as saved
        const char* warning;
        bool rendersTheSession; // the ceiling of -6 dB shows in the output
    };
    const std::vector<Case> cases {
        { nullptr, nullptr, true },
        { "STATE_A", "slot A was damaged and replaced by the default settings", false },
        { "STATE_B", "slot B was damaged", true },
        { "BASELINE_A", "the baseline of slot A was damaged", true },
        { "BASELINE_B", "the baseline of slot B was damaged", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.damagedTag != nullptr ? c.damagedTag : "intact");
        // A fresh copy for each case, so that the damage of one case does not carry over into the
        // next.
        juce::XmlElement copy (*session);
        if (c.damagedTag != nullptr)
        {
            auto* element = copy.getChildByName (c.damagedTag);
            ASSERT_NE (element, nullptr);
            // The old text is a child of the element and has to go first, or the new text would be
            // appended to it.
            element->deleteAllChildElements();
            // Base64 that decodes, to bytes that are neither a parameter tree nor a baseline.
            element->addTextElement (juce::Base64::toBase64 ("not a tree of parameters"));
        }
        // Wraps the XML in the binary form that the renderer expects of a session. Without it the
        // whole file would be refused, and the damaged part would never be looked at.
        juce::MemoryBlock damaged;
        juce::AudioProcessor::copyXmlToBinary (copy, damaged);
        ASSERT_TRUE (folder.getChildFile ("damaged.kelvo").replaceWithData (damaged.getData(), damaged.getSize()));

        const auto result = runRender ({ "--quiet", "--state-in", path ("damaged.kelvo"), path ("in.wav"), path ("out.wav") });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto lines = juce::StringArray::fromLines (result.output.trim());
        auto warnings = 0;
        for (const auto& line : lines)
            warnings += line.startsWith ("kelvo-render: warning: ") ? 1 : 0;
        if (c.warning == nullptr)
            EXPECT_EQ (warnings, 0) << result.output;
        else
        {
            EXPECT_EQ (warnings, 1) << result.output;
            EXPECT_TRUE (lines[0].startsWith ("kelvo-render: warning: damaged.kelvo: " + juce::String (c.warning))) << result.output;
        }
        // The summary is the last line. A ceiling of -6 gives a peak of -6.05, which begins with
        // "-6.0". With the defaults the noise passes at its own level, just under 0 dB, and the
        // text is absent.
        EXPECT_EQ (lines[lines.size() - 1].contains ("output peak -6.0"), c.rendersTheSession) << result.output;
    }
}

TEST_F (RenderTest, AWriteCutShortFailsAndLeavesTheEarlierOutputAlone)
{
    // The last bytes of each format are written when its writer finishes: the last buffered
    // samples, and for AIFF and FLAC the header or stream information. A file limit one byte
    // short of the finished file lets everything before them through.
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), kelvo::test::makeNoise (2, 48000, 0.5f, 31), 48000.0));
    const auto outDir = folder.getChildFile ("rendered");
    ASSERT_TRUE (outDir.createDirectory());

    // The three formats finish their files differently, and a single output and a batch are both
    // tried, which makes six combinations.
    for (const auto* format : { "wav", "aiff", "flac" })
    {
        for (const auto batch : { false, true })
        {
            SCOPED_TRACE (juce::String (format) + (batch ? " into a folder" : " to one file"));
            // Both ways lead to the same path: the batch derives the name from in.wav and the
            // format, and the single render is given it. The checks below can therefore be shared.
            const auto output = outDir.getChildFile (juce::String ("in.") + format);
            auto args = juce::StringArray { "--quiet", "--format", format };
            if (batch)
                args.addArray ({ "--out-dir", outDir.getFullPathName(), path ("in.wav") });
            else
                args.addArray ({ path ("in.wav"), output.getFullPathName() });

            // The complete render comes first for two reasons: its size gives the limit for the
            // second run, and it is the earlier output that the failed run has to leave alone.
            // This relies on the same command producing a file of the same size again.
            const auto good = runRender (args);
            ASSERT_EQ (good.exitCode, 0) << good.output;
            juce::MemoryBlock goodBytes;
            ASSERT_TRUE (output.loadFileAsData (goodBytes));
            ASSERT_GT (goodBytes.getSize(), 1000u);

            const auto cut = runRenderWithFileSizeLimit (args, static_cast<rlim_t> (goodBytes.getSize() - 1));
            EXPECT_NE (cut.exitCode, 0) << cut.output;
            EXPECT_TRUE (cut.output.contains ("write error")) << cut.output;
            // The summary line would tell the user that the render succeeded, so it must not
            // appear when the last byte could not be written.
            EXPECT_FALSE (cut.output.contains ("input peak")) << cut.output;

            juce::MemoryBlock afterBytes;
            EXPECT_TRUE (output.loadFileAsData (afterBytes));
            EXPECT_TRUE (afterBytes == goodBytes) << "the earlier output was replaced";
            EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a temporary file was left behind";
            // Deleted so that the next combination starts with an empty folder and its count of
            // one means its own file.
            EXPECT_TRUE (output.deleteFile());
        }
    }
}

// Tries many ways to make the renderer write over something it reads, or write two results to one
// file. After each one the inputs are compared byte by byte with copies taken at the start.
TEST_F (RenderTest, NoRenderWritesOverAnInputOrAnotherRendersOutput)
{
    // Two takes of one song in two formats, the same in another pair, a file of its own in a
    // subfolder, a saved session, and a link to the folder.
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("take.wav"), kelvo::test::makeNoise (2, 4800, 0.5f, 21), 48000.0));
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("x.wav"), kelvo::test::makeNoise (1, 4800, 0.5f, 22), 48000.0));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("sub/solo.wav"), kelvo::test::makeNoise (2, 4800, 0.5f, 23), 48000.0));
    for (const auto* name : { "take", "x" })
    {
        // Makes the FLAC partner of each WAV file and, as a side effect, the session file, which
        // the second pass writes again. The strings built inside the call live until runRender()
        // returns, so the pointers handed to path() stay valid.
        const auto made = runRender ({ "--quiet", "--set", "clampCeilDb=-3", "--state-out", path ("s.kelvo"), path ((juce::String (name) + ".wav").toRawUTF8()), path ((juce::String (name) + ".flac").toRawUTF8()) });
        ASSERT_EQ (made.exitCode, 0) << made.output;
    }
    // The link points to the test's own folder, so link/take.wav and take.wav are one file under
    // two paths. A check that compared the text of the paths would miss it.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("link"), true));
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory());

    const juce::StringArray inputNames { "take.wav", "take.flac", "x.wav", "x.flac", "sub/solo.wav", "s.kelvo" };
    std::map<juce::String, juce::MemoryBlock> originals;
    for (const auto& name : inputNames)
        ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (originals[name]));

    // An empty list of messages means that the case has to succeed. A case can have messages and a
    // rendered file together: in the batch through the link two inputs are refused while solo.wav
    // is still written.
    struct Case
    {
        juce::StringArray args;
        juce::StringArray messages; // each on a line of its own
        const char* rendered; // a file the case renders, or nothing
    };
    const auto dir = folder.getFullPathName();
    const auto link = path ("link");
    const std::vector<Case> cases {
        // Batch: take.flac would render over take.wav, which renders over itself.
        { { "--out-dir", dir, path ("take.flac"), path ("take.wav") },
          { "kelvo-render: take.flac: the output would overwrite the input file " + path ("take.wav"), "kelvo-render: take.wav: the output file must not be the input file" },
          nullptr },
        { { "--format", "flac", "--out-dir", dir, path ("x.wav"), path ("x.flac") },
          { "kelvo-render: x.wav: the output would overwrite the input file " + path ("x.flac"), "kelvo-render: x.flac: the output file must not be the input file" },
          nullptr },
        // Through a link to the folder, beside a file that renders.
        { { "--out-dir", link, path ("take.flac"), path ("take.wav"), path ("sub/solo.wav") },
          { "kelvo-render: take.flac: the output would overwrite the input file " + path ("take.wav"), "kelvo-render: take.wav: the output file must not be the input file" },
          "solo.wav" },
        // A session file is an input too.
        { { "--format", "flac", "--out-dir", dir, "--state-in", path ("s.kelvo"), path ("sub/solo.wav") }, {}, "solo.flac" },
        { { "--out-dir", path ("out"), "--report", path ("x.wav"), path ("x.wav") }, { "kelvo-render: --report would overwrite the input file " + path ("x.wav") }, nullptr },
        { { "--out-dir", path ("out"), "--report", path ("out/x.wav"), path ("x.wav") }, { "kelvo-render: --report would write the same file as" }, nullptr },
        // One render: OUTPUT, the report, the picture and the saved session against the inputs
        // and each other.
        { { "--state-in", path ("s.kelvo"), path ("take.wav"), path ("s.kelvo") }, { "kelvo-render: the output would overwrite the input file " + path ("s.kelvo") }, nullptr },
        { { path ("take.wav"), link + "/take.wav" }, { "kelvo-render: the output file must not be the input file" }, nullptr },
        { { path ("take.wav"), path ("sub") + "/../take.wav" }, { "kelvo-render: the output file must not be the input file" }, nullptr },
        { { "--report", path ("take.flac"), path ("take.flac"), path ("out.wav") }, { "kelvo-render: --report would overwrite the input file " + path ("take.flac") }, nullptr },
        { { "--state-out", link + "/take.flac", path ("take.flac"), path ("out.wav") }, { "kelvo-render: --state-out would overwrite the input file" }, nullptr },
        { { "--plot", path ("out.wav"), path ("take.wav"), path ("out.wav") }, { "kelvo-render: --plot would write the same file as" }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        auto args = c.args;
        args.insert (0, "--quiet");
        const auto result = runRender (args);
        if (c.messages.isEmpty())
            EXPECT_EQ (result.exitCode, 0) << result.output;
        else
            EXPECT_NE (result.exitCode, 0) << result.output;

        const auto lines = juce::StringArray::fromLines (result.output);
        for (const auto& message : c.messages)
        {
            auto count = 0;
            for (const auto& line : lines)
                count += line.startsWith (message) ? 1 : 0;
            // Exactly one line may start with each message, so the same refusal must not be
            // printed again for another file of the batch. The comparison starts at the beginning
            // of the line, which ties the message to the input it names.
            EXPECT_EQ (count, 1) << message << "\n"
                                 << result.output;
        }

        for (const auto& name : inputNames)
        {
            juce::MemoryBlock now;
            EXPECT_TRUE (folder.getChildFile (name).loadFileAsData (now) && now == originals[name]) << name << " changed";
        }
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
        // The cases that write into "out" are all refused before rendering, so the folder stays
        // empty throughout. The same goes for out.wav, which no case manages to create.
        EXPECT_EQ (folder.getChildFile ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        if (c.rendered != nullptr)
        {
            EXPECT_TRUE (result.output.contains (juce::String (c.rendered).upToFirstOccurrenceOf (".", false, false))) << result.output;
            // Removed after the check, so that it cannot stand in for the result of a later case
            // or disturb the final count.
            EXPECT_TRUE (folder.getChildFile (c.rendered).deleteFile());
            EXPECT_FALSE (folder.getChildFile (c.rendered).exists());
        }
    }
    // One less than the list of inputs, because sub/solo.wav lies in the subfolder and is not
    // counted here: take.wav, take.flac, x.wav, x.flac and s.kelvo remain.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), inputNames.size() - 1) << "nothing else was written";
}

/** Quiet noise with loud single-sample clicks: a crest factor far beyond music's. */
juce::AudioBuffer<float> clicksOnNoise (int samples, double sampleRate)
{
    // At 48 kHz the step is 6000 samples, or eight clicks a second, in both channels at once. A
    // click of 0.9 stands about 33 dB above noise of 0.02. The rate has to be at least 8, because
    // a lower one makes the step 0 and the loop would not end.
    auto signal = kelvo::test::makeNoise (2, samples, 0.02f, 99);
    for (int i = 0; i < samples; i += static_cast<int> (sampleRate / 8.0))
        for (int ch = 0; ch < 2; ++ch)
            signal.setSample (ch, i, 0.9f);
    return signal;
}

// Asks for a loudness and a true-peak limit and checks that the finished file meets both, or that
// the renderer refuses with a reason and writes nothing. The refusals have different causes: too
// little gain for near silence or for a very loud target, and no measurable loudness at all for
// silence.
TEST_F (RenderTest, RendersToALoudnessTargetOrSaysWhyItCannot)
{
    constexpr double rate = 48000.0;
    constexpr int samples = 5 * 48000;
    juce::AudioBuffer<float> silence (2, samples);
    silence.clear();

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> signal; // empty: the demo clip
        double lufs, truePeak;
        const char* refusal; // nullptr: the target is reached
    };
    const std::vector<Case> cases {
        { "demo clip to streaming", {}, -14.0, -1.0, nullptr },
        { "quiet music to podcast", kelvo::test::makeMusicLike (kelvo::test::stageTestRecipe (0.05f), samples, rate), -16.0, -1.0, nullptr },
        { "full-scale music to streaming", kelvo::test::makeMusicLike (kelvo::test::stageTestRecipe (1.0f), samples, rate), -14.0, -1.0, nullptr },
        { "dense noise to broadcast", kelvo::test::makeNoise (2, samples, 0.1f, 5), -23.0, -2.0, nullptr },
        { "clicks on noise to podcast", clicksOnNoise (samples, rate), -18.0, -1.0, nullptr },
        { "already louder than the target", kelvo::test::makeNoise (2, samples, 0.9f, 6), -23.0, -1.0, nullptr },
        { "near silence", kelvo::test::makeNoise (2, samples, 0.00001f, 7), -14.0, -1.0, "input gain" },
        { "silence", silence, -14.0, -1.0, "loudness gate" },
        { "louder than the limiter can make it", kelvo::test::makeMusicLike (kelvo::test::stageTestRecipe (0.5f), samples, rate), -3.0, -1.0, "input gain" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = folder.getChildFile ("in.wav");
        // An empty buffer stands for the demo clip, which a script from the source tree makes on
        // the spot. This case therefore needs bash as well as the renderer.
        if (c.signal.getNumSamples() == 0)
        {
            juce::ChildProcess clip;
            ASSERT_TRUE (clip.start (juce::StringArray { "bash", juce::String (kelvo::test::built::sourceDir) + "/scripts/make-demo-clip.sh", input.getFullPathName() }));
            clip.waitForProcessToFinish (60000);
            ASSERT_EQ (clip.getExitCode(), 0u) << clip.readAllProcessOutput();
        }
        else
            ASSERT_TRUE (kelvo::test::writeAudioFile (input, c.signal, rate, 24));

        const auto output = folder.getChildFile ("out.wav");
        // Removes the render of the previous case. Otherwise a refused target would seem to have
        // written a file, and the check that none exists would fail.
        output.deleteFile();
        const auto result = runRender ({ "--quiet", "--target-lufs", juce::String (c.lufs), "--target-tp", juce::String (c.truePeak), "--report", path ("report.json"), input.getFullPathName(), output.getFullPathName() });

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.exitCode, 1) << result.output;
            EXPECT_TRUE (result.output.contains ("cannot reach")) << result.output;
            EXPECT_TRUE (result.output.contains (c.refusal)) << result.output;
            // One line in all, so the trial renders made during the search must not print
            // summaries or warnings of their own.
            EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
            EXPECT_FALSE (output.exists());
            continue;
        }

        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto report = readJson (folder.getChildFile ("report.json"));
        const auto got = static_cast<double> (report["output"]["integratedLufs"]);
        // The loudness may miss by 0.2 LU on either side, but the true peak below has no
        // tolerance: it is a limit and not a target, and holds for both channels.
        EXPECT_NEAR (got, c.lufs, 0.2) << result.output;
        for (const auto& peak : *report["output"]["truePeakDbtp"].getArray())
            EXPECT_LE (static_cast<double> (peak), c.truePeak) << result.output;
        const auto& target = report["target"];
        EXPECT_EQ (static_cast<double> (target["lufs"]), c.lufs);
        // Finding the settings takes repeated renders of the same file. The bound keeps a change
        // to the search from reaching its target at the price of many more passes.
        EXPECT_LE (static_cast<int> (target["trialRenders"]), 16);
        EXPECT_TRUE (result.output.contains ("input gain")) << result.output;
        // Prints the figures for the test log without checking them, so that a change in the
        // chosen gain or the number of trials can be seen while the test still passes.
        std::cout << "  " << c.name << ": asked " << c.lufs << " LUFS / " << c.truePeak << " dBTP, got " << got << " LUFS, gain "
                  << static_cast<double> (target["inputGainDb"]) << " dB, ceiling " << static_cast<double> (target["ceilingDb"]) << " dB, "
                  << static_cast<int> (target["trialRenders"]) << " trial renders\n";
    }
}

// Checks that "--state-out" saves the settings the search ended with and not those of the preset
// it started from. The saved session is then used twice: once to list the values and once to
// render again without a target.
TEST_F (RenderTest, ASessionSavedFromATargetRenderHoldsTheChosenSettings)
{
    const auto music = kelvo::test::makeMusicLike (kelvo::test::stageTestRecipe (0.2f), 4 * 48000, 48000.0);
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("in.wav"), music, 48000.0, 24));

    auto result = runRender ({ "--quiet", "--preset", "Factory/Drum Bus", "--target-lufs", "-14", "--target-tp", "-1", "--report", path ("target.json"), "--state-out", path ("session.xml"), path ("in.wav"), path ("target.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto chosen = readJson (folder.getChildFile ("target.json"))["target"];

    // The session holds the gain and ceiling the target chose ...
    result = runRender ({ "--state-in", path ("session.xml"), "--list-params" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto listed = juce::StringArray::fromLines (result.output);
    // Pairs the parameter's id in the listing with the name of the same value in the report.
    for (const auto& [id, key] : { std::pair { "inGainDb", "inputGainDb" }, std::pair { "clampCeilDb", "ceilingDb" } })
    {
        for (const auto& line : listed)
        {
            if (line.startsWith (juce::String (id) + " "))
            {
                // The listing shows two decimals, so half of the last one, 0.005, is the most that
                // rounding can add.
                EXPECT_NEAR (line.fromLastOccurrenceOf ("current ", false, false).getDoubleValue(), static_cast<double> (chosen[key]), 0.005) << line;
            }
        }
    }

    // ... so rendering from it (which starts with the fade every recalled state has) meets the
    // target too.
    result = runRender ({ "--quiet", "--state-in", path ("session.xml"), "--report", path ("again.json"), path ("in.wav"), path ("again.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto again = readJson (folder.getChildFile ("again.json"));
    EXPECT_NEAR (static_cast<double> (again["output"]["integratedLufs"]), -14.0, 0.2);
    for (const auto& peak : *again["output"]["truePeakDbtp"].getArray())
        EXPECT_LE (static_cast<double> (peak), -1.0);
}

// Uses one quiet and one loud file in the same batch, so a gain found for one of them could not
// bring the other to the target.
TEST_F (RenderTest, EveryFileOfABatchReachesTheTarget)
{
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("quiet.wav"), kelvo::test::makeMusicLike (kelvo::test::stageTestRecipe (0.05f), 4 * 48000, 48000.0), 48000.0, 24));
    ASSERT_TRUE (kelvo::test::writeAudioFile (folder.getChildFile ("loud.wav"), kelvo::test::makeNoise (2, 4 * 48000, 0.8f, 11), 48000.0, 24));
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory());

    const auto result = runRender ({ "--quiet", "--target-lufs", "-16", "--target-tp", "-1.5", "--report", path ("report.json"), "--out-dir", path ("out"), path ("quiet.wav"), path ("loud.wav") });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto report = readJson (folder.getChildFile ("report.json"));
    ASSERT_EQ (report.size(), 2);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NEAR (static_cast<double> (report[i]["output"]["integratedLufs"]), -16.0, 0.2);
        for (const auto& peak : *report[i]["output"]["truePeakDbtp"].getArray())
            EXPECT_LE (static_cast<double> (peak), -1.5);
    }
    // Different gains show that the search ran for each file by itself. The loudness checks above
    // would already fail if the gain were shared; this one names the cause.
    EXPECT_NE (static_cast<double> (report[0]["target"]["inputGainDb"]), static_cast<double> (report[1]["target"]["inputGainDb"]));
}
} // namespace

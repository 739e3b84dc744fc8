#include "helpers/BuiltPaths.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
/** Every file and folder below root, hidden ones too, as paths relative to it. */
juce::StringArray contentsOf (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (root));
    names.sort (false);
    return names;
}

struct ToolRun
{
    const char* name;
    const char* path; // empty when the tool is not part of this build
    juce::StringArray args; // "OUT" is replaced by the output folder
    bool writesOutput;
};

class ToolHome : public ::testing::TestWithParam<ToolRun>
{
protected:
    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvo-tool-home-test", "");
        ASSERT_TRUE (root.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));
        home = root.getChildFile ("home");
        temporary = root.getChildFile ("tmp");
        output = root.getChildFile ("out");
        ASSERT_TRUE (home.createDirectory());
        ASSERT_TRUE (temporary.createDirectory());
    }

    void TearDown() override
    {
        if (root.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)))
            root.deleteRecursively();
    }

    juce::File root, home, temporary, output;
};

// A tool that builds a processor, started with HOME at an empty folder, leaves that folder empty
// and its temporary folder as it found it: the presets went into a private home of its own.
TEST_P (ToolHome, ToolLeavesTheCallersHomeAlone)
{
    const auto& run = GetParam();
    if (juce::String (run.path).isEmpty())
        GTEST_SKIP() << run.name << " is not built";

    juce::StringArray command { "/usr/bin/env",
                                "HOME=" + home.getFullPathName(),
                                "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
                                "TMPDIR=" + temporary.getFullPathName(),
                                run.path };
    for (auto arg : run.args)
        command.add (arg.replace ("OUT", output.getFullPathName()));

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto log = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (300000)) << run.name;
    ASSERT_EQ (process.getExitCode(), 0u) << log;

    EXPECT_EQ (contentsOf (home).joinIntoString (", "), "") << run.name;
    EXPECT_EQ (contentsOf (temporary).joinIntoString (", "), "") << run.name;
    EXPECT_EQ (output.isDirectory() && ! contentsOf (output).isEmpty(), run.writesOutput) << run.name;
}

INSTANTIATE_TEST_SUITE_P (Tools,
                          ToolHome,
                          ::testing::Values (ToolRun { "bench", kelvo::test::built::benchPath, { "--benchmark_filter=defaultSettings", "--benchmark_min_time=0.01" }, false },
                                             ToolRun { "gallery", kelvo::test::built::galleryPath, { "OUT" }, true }),
                          [] (const auto& param) { return std::string (param.param.name); });
} // namespace

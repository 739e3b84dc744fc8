// Real file-system permissions: the store runs in a helper process as an ordinary user. CI runs
// as root, to whom every file is writable, so the helper then drops to "nobody" through setpriv.

#include "helpers/BuiltPaths.h"
#include "helpers/RunAsNobody.h"
#include "state/FactoryPresets.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <filesystem>

namespace
{
namespace fs = std::filesystem;

// Output holds both standard output and standard error. The exit code stays -1 when the process
// could not be started.
struct HelperResult
{
    int exitCode = -1;
    juce::String output;
};

// Each test prepares files with open modes, tightens the one under test, runs the helper and then
// inspects the result from the test process itself.
class PresetPermissionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        asNobody = kelvo::test::runAsNobody();
        // A skip leaves SetUp here with folder still unset. TearDown runs all the same and relies
        // on that to know there is nothing to remove.
        if (asNobody.skipReason.isNotEmpty())
            GTEST_SKIP() << asNobody.skipReason;

        // A folder the unprivileged helper can reach, holding its own copy of the helper so that
        // the build folder's permissions do not matter.
        folder = traversableTempFolder().getNonexistentChildFile ("kelvo-permissions-test", "");
        ASSERT_TRUE (folder.createDirectory());
        setMode (folder, 0755);
        helper = folder.getChildFile ("kelvo-state-helper");
        ASSERT_TRUE (juce::File (kelvo::test::built::stateHelperPath).copyFileTo (helper));
        // The helper runs as another user, so read and execute must be granted to others.
        setMode (helper, 0755);

        root = folder.getChildFile ("Presets");
        ASSERT_TRUE (root.getChildFile ("User").createDirectory());
        // The modes are set explicitly because the process umask may have removed write access for
        // others, which the helper needs.
        setMode (root, 0777);
        setMode (root.getChildFile ("User"), 0777);
    }

    void TearDown() override
    {
        if (folder == juce::File())
            return;

        // A test may leave folders at 0555, and an ordinary owner cannot delete entries from
        // those, so owner rights come back first. Links are left out because changing permissions
        // follows them to their target.
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator (folder.getFullPathName().toStdString(), ec))
            if (entry.is_directory() && ! entry.is_symlink())
                fs::permissions (entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        folder.deleteRecursively();
    }

    /** The temporary folder, or /tmp when another user could not pass through it (a private
        TMPDIR).
    */
    static juce::File traversableTempFolder()
    {
        const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
        // Passing through a path needs the execute bit on each folder above it, so one closed
        // parent is enough to reject the location. The walk ends at the file-system root, which is
        // its own parent.
        for (auto dir = temp; dir != dir.getParentDirectory(); dir = dir.getParentDirectory())
        {
            std::error_code ec;
            const auto perms = fs::status (dir.getFullPathName().toStdString(), ec).permissions();
            // A folder whose status cannot be read counts as closed.
            if (ec || (perms & fs::perms::others_exec) == fs::perms::none)
                return juce::File ("/tmp");
        }
        return temp;
    }

    static void setMode (const juce::File& file, int mode)
    {
        // Without an error_code argument a failure throws, so a test cannot carry on with modes it
        // did not get.
        fs::permissions (file.getFullPathName().toStdString(), static_cast<fs::perms> (mode), fs::perm_options::replace);
    }

    /** Runs the helper as an ordinary user, with HOME inside the test folder. */
    HelperResult runHelper (const juce::StringArray& args, bool unprivileged = true) const
    {
        // The order matters: env sets the variables, then starts the user switch if there is one,
        // and that starts the helper.
        juce::StringArray command { "/usr/bin/env",
                                    "HOME=" + folder.getFullPathName(),
                                    "XDG_CONFIG_HOME=" + folder.getChildFile (".config").getFullPathName() };
        if (unprivileged)
            command.addArray (asNobody.commandPrefix);
        command.add (helper.getFullPathName());
        command.addArray (args);

        HelperResult result;
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;
        // Reading to the end comes before waiting; a helper with much to say could otherwise block
        // on a full pipe until the timeout.
        result.output = process.readAllProcessOutput().trim();
        process.waitForProcessToFinish (60000);
        result.exitCode = static_cast<int> (process.getExitCode());
        return result;
    }

    // Trimming in runHelper drops the space before an empty message, so a successful save reads
    // "status 0".
    HelperResult save (const juce::String& name) const { return runHelper ({ "save", root.getFullPathName(), name }); }

    juce::File userFile (const char* name) const { return root.getChildFile ("User").getChildFile (name); }

    // Counts folders and hidden files as well, so a temporary file left behind shows up as an
    // extra entry.
    int userFolderEntries() const { return root.getChildFile ("User").findChildFiles (juce::File::findFilesAndDirectories, false).size(); }

    juce::File folder, helper, root;
    kelvo::test::RunAsNobody asNobody;
};

TEST_F (PresetPermissionsTest, ReadOnlyTargetOrFolderGivesNoWriteAccess)
{
    const auto keep = userFile ("Keep.tav");
    ASSERT_TRUE (keep.replaceWithText ("the old preset"));
    // The folder is still 0777, so renaming a new file over this one would work. Status 3 shows
    // that the store respects the mode of the target itself.
    setMode (keep, 0444);

    auto result = save ("Keep");
    EXPECT_EQ (result.output, "status 3 Write access denied for preset target.");
    EXPECT_EQ (keep.loadFileAsString(), "the old preset");

    setMode (root.getChildFile ("User"), 0555);
    result = save ("New");
    EXPECT_EQ (result.output, "status 3 Write access denied for preset target.");
    EXPECT_FALSE (userFile ("New.tav").exists());

    // The same store saves once the folder is writable again: the failures came from the modes.
    setMode (root.getChildFile ("User"), 0777);
    EXPECT_EQ (save ("New").output, "status 0");
    // The helper sets this parameter to -7.5 before saving, so the file holds live values and not
    // defaults.
    EXPECT_TRUE (userFile ("New.tav").loadFileAsString().contains ("<PARAM id=\"clampCeilDb\" value=\"-7.5\"/>"));
    EXPECT_EQ (keep.loadFileAsString(), "the old preset");
}

TEST_F (PresetPermissionsTest, WritableTargetInALockedFolderGivesTempFileError)
{
    const auto mine = userFile ("Mine.tav");
    ASSERT_TRUE (mine.replaceWithText ("the old preset"));
    setMode (mine, 0666);
    // The target passes the access check this time, and the save gets as far as creating its
    // temporary file in the locked folder.
    setMode (root.getChildFile ("User"), 0555);

    EXPECT_EQ (save ("Mine").output, "status 4 Failed to open temporary preset file.");
    EXPECT_EQ (mine.loadFileAsString(), "the old preset");
    EXPECT_EQ (userFolderEntries(), 1);
}

TEST_F (PresetPermissionsTest, MissingUserFolderInALockedRootGivesFolderError)
{
    ASSERT_TRUE (root.getChildFile ("User").deleteRecursively());
    // Locking comes after the deletion, since an ordinary user could not remove User from a root
    // at 0555.
    setMode (root, 0555);

    EXPECT_EQ (save ("Anything").output, "status 2 Failed to create preset parent directory.");
    EXPECT_FALSE (root.getChildFile ("User").exists());
}

TEST_F (PresetPermissionsTest, ShortWriteGivesWriteErrorAndKeepsTheOldFile)
{
    const auto big = userFile ("Big.tav");
    ASSERT_TRUE (big.replaceWithText ("the old preset"));
    setMode (big, 0666);

    // A file-size limit far below a preset's size: the write to the temporary file comes up short.
    const auto result = runHelper ({ "save", root.getFullPathName(), "Big", "200" });
    // The helper applies the 200-byte limit after constructing the store, so installing the
    // factory presets is not affected and only the save hits it.
    EXPECT_EQ (result.output, "status 5 Failed while writing temporary preset file.");
    EXPECT_EQ (big.loadFileAsString(), "the old preset");
    EXPECT_EQ (userFolderEntries(), 1);
}

TEST_F (PresetPermissionsTest, ReadOnlyRootDeletesNothingAndKeepsTheManifest)
{
    const auto factory = root.getChildFile ("Factory");
    const auto old = factory.getChildFile ("Old Preset.tav");
    ASSERT_TRUE (factory.createDirectory());
    ASSERT_TRUE (old.replaceWithText ("old"));
    setMode (factory, 0777);
    setMode (old, 0666);
    const auto manifest = root.getChildFile (kelvo::presets::manifestFileName);
    ASSERT_TRUE (manifest.replaceWithText ("Factory/Old Preset.tav\n", false, false, nullptr));
    setMode (manifest, 0666);
    // Factory and the old preset stay writable, so deleting the preset would be possible. That it
    // survives shows the store removes nothing while it cannot update the manifest.
    setMode (root, 0555);

    EXPECT_EQ (runHelper ({ "open", root.getFullPathName() }).output, "opened");
    EXPECT_TRUE (old.existsAsFile());
    EXPECT_EQ (manifest.loadFileAsString(), "Factory/Old Preset.tav\n");

    // With the root writable the same user removes the preset and rewrites the manifest.
    setMode (root, 0777);
    // The helper prints "opened" in both runs, so only the files tell whether the sync took place.
    EXPECT_EQ (runHelper ({ "open", root.getFullPathName() }).output, "opened");
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (manifest.loadFileAsString().startsWith ("Factory/808 Texture.tav\n"));
}
} // namespace

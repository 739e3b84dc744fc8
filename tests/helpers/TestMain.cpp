// One main for every test executable: points HOME at a fresh temporary folder before anything can
// read it, so no test touches the real home, then starts JUCE's GUI/message system once.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-test-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;

    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    std::error_code ec;
    std::filesystem::remove_all (pattern, ec);
    return result;
}

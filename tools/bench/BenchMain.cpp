// The benchmarks' main: points HOME at a temporary folder (the processor sets up its preset
// folders there), starts the framework's GUI and message system once, then runs every case.

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

int main (int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-bench-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        return 1;

    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);

    {
        const juce::ScopedJuceInitialiser_GUI juceInit;
        benchmark::Initialize (&argc, argv);
        if (! benchmark::ReportUnrecognizedArguments (argc, argv))
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    std::error_code ec;
    std::filesystem::remove_all (pattern, ec);
    return 0;
}

/*
 * Checks where a run is about to write and puts any conflict into words. The comparing of paths is
 * left to FilePlan: claimSideFile claims a path and translates the clash it gets back, while
 * outputClash translates one its caller already holds. Throughout, an empty optional means the
 * path may be written.
 */
#include "RunPlan.h"

namespace kelvo::render
{
std::optional<Failure> checkSideFiles (const Options& options)
{
    // An empty path means the option was not used. A file already there is no obstacle; only a
    // folder in its place or a missing parent folder is.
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

std::optional<juce::String> outputClash (const FilePlan::Clash& clash, const juce::File& output)
{
    // Unlike in claimSideFile, ownInput is refused here: a render must not replace the audio it
    // reads.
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

std::optional<Failure> claimSideFile (FilePlan& plan, const char* option, const juce::String& path, const Options& options)
{
    if (path.isEmpty())
        return std::nullopt;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // Wrapping option in a juce::String compares the characters, not the pointers.
    const auto isStateOut = juce::String (option) == "--state-out" && options.stateInPath.isNotEmpty();
    const auto clash = plan.claimOutput (cwd.getChildFile (path), option, isStateOut ? cwd.getChildFile (options.stateInPath) : juce::File());
    switch (clash.kind)
    {
        // ownInput passes, so --state-in and --state-out may name the same file.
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
} // namespace kelvo::render

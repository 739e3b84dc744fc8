/*
 * Turns a command line into one run of the renderer and an exit code. Help, version and the preset
 * listing return early; otherwise a processor is configured from the options and serves a
 * parameter listing or a single render, while a batch gets only the options and the list of files
 * read. A single render claims the files it may write, searches for the loudness target if one is
 * set, renders, then writes report and picture. A session is saved last, from the same processor,
 * so it holds the gain and ceiling the search chose.
 */
#include "RenderCommand.h"

#include "RenderBatch.h"
#include "RenderFile.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "RenderSettings.h"
#include "RunPlan.h"

#include "processor/PluginProcessor.h"

#include <KelvoVersion.h>

namespace kelvo::render
{
namespace
{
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

        // Inputs go in first, since a claim is compared only with what the plan already holds.
        // Each output claimed then stands in the way of the next, so a report named like the
        // rendered file is refused before any audio is processed.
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
        if (options.targetLufs)
        {
            // Must come before render(): the search leaves the chosen gain and ceiling set on the
            // processor, and render() does not look at the target itself.
            TargetChoice choice;
            if (auto failure = reachTarget (options, processor, inputFile, choice))
                return failure;
            figures.target = choice;
            // The chosen gain and ceiling count as changes to the preset, like --set values.
            if (auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (&processor))
                kelvo->recomputeDirtyMask (kelvo->activeSlotIndex.load());
        }
        // Levels are traced only when a picture is wanted: without a plot path render() gets a
        // null pointer and trace stays null, which skips the plot below.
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
    if (options.version)
    {
        out << "kelvo-render " << versionString << "\n";
        return 0;
    }

    // Listing presets needs the plug-in's own preset store, so the processor is created before
    // that option is looked at.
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
        // From here kelvo points to a destroyed object, so this branch has to return. The files to
        // protect were collected above because finding the preset's file needs the processor.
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

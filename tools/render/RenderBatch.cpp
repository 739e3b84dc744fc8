/*
 * Renders a list of files into one folder on several threads. The outputs are first named and
 * claimed in a FilePlan, and jobs that clash are marked failed before any thread starts. Workers
 * then draw job numbers from a shared counter, set up a processor of their own for each job and
 * print finished jobs in input order. Once the threads have joined, the results are gathered into
 * one JSON array, written if a report path was given, and any failure sets the exit code.
 */
#include "RenderBatch.h"

#include "RenderFile.h"
#include "RenderReport.h"
#include "RenderSettings.h"
#include "RunPlan.h"

#include "processor/PluginProcessor.h"

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

namespace kelvo::render
{
namespace
{
    /** One input of a batch and how it went. */
    struct BatchJob
    {
        juce::File input, output;
        std::optional<Failure> failure;
        RenderFigures figures;
        std::ostringstream log; // warnings, written out with the job's line
        bool isDone = false;
    };
} // namespace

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
    // All inputs go into the plan before the first output is claimed, so the output of the first
    // file is also checked against the input of the last.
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
    // Claims follow the input order, so the first of two equal names wins: a/kick.wav and
    // b/kick.aif both become kick with the same extension, and the second job fails. The workers
    // skip it, but it still gets its line and its report entry.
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

    // Call with printLock held: it reads isDone and moves nextToPrint, which the workers share. If
    // job 1 ends before job 0, nothing is printed for it yet; the call that follows job 0 prints
    // both.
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
                if (! job.failure && fileOptions.targetLufs)
                {
                    TargetChoice choice;
                    job.failure = reachTarget (fileOptions, *processor, job.input, choice);
                    job.figures.target = choice;
                }
                if (! job.failure)
                    job.failure = render (fileOptions, *processor, job.input, job.output, job.figures, job.log);

                // Destruction needs the lock as well. Left to the end of the scope, the processor
                // would go after the lock had been released, so it is reset here.
                const std::lock_guard<std::mutex> lock (setupLock);
                processor.reset();
            }

            const std::lock_guard<std::mutex> lock (printLock);
            // Set under printLock, because another thread may print this job: the lock makes the
            // finished log and figures visible to it.
            job.isDone = true;
            printFinished();
        }
    };

    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of one.
    // Three files on eight cores start three threads.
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
} // namespace kelvo::render

/*
 * Turns the figures of one render into a summary line and a JSON tree, and puts that tree or the
 * finished picture on disk. summaryLine and jsonReport only read a RenderFigures and share no
 * state. writeReport takes the tree, lets jsonText lay it out as text, and writes the bytes in one
 * atomic step. writePlot does the same with an image encoded as PNG. Both writers return nothing
 * on success and a Failure with exitFailed otherwise.
 */
#include "RenderReport.h"

#include "state/AtomicFile.h"

#include <cmath>

namespace kelvo::render
{
namespace
{
    juce::String formatDb (double db, int decimals = 2)
    {
        // NaN is not finite and not above zero, so it comes out as "-inf" like silence does.
        return std::isfinite (db) ? juce::String (db, decimals) : juce::String (db > 0.0 ? "inf" : "-inf");
    }

    /** A loudness figure of the summary line with its unit, or "n/a" where loudness is not measured. */
    juce::String loudnessText (const LoudnessFigures& side, double value, const char* unit = "")
    {
        // The value is read only when hasLoudness is set. Measured silence still prints its unit,
        // as "-inf LUFS", while "n/a" stands without one.
        return side.hasLoudness ? formatDb (value, 1) + unit : juce::String ("n/a");
    }

    /** JSON has no infinity: a silent signal's levels are written as null. */
    juce::var jsonNumber (double value)
    {
        // NaN becomes null here too. An empty juce::var is what the JSON writer prints as null.
        return std::isfinite (value) ? juce::var (value) : juce::var();
    }

    juce::var jsonSignal (const juce::File& file, const LoudnessFigures& figures)
    {
        // A silent channel keeps its place in the list as null, so the position of a number still
        // tells its channel.
        auto perChannel = [] (const std::vector<double>& values) {
            juce::Array<juce::var> list;
            for (auto v : values)
                list.add (jsonNumber (v));
            return juce::var (list);
        };

        // DynamicObject is reference counted: the juce::var returned below takes hold of it, so it
        // must not be deleted by hand.
        auto* signal = new juce::DynamicObject();
        signal->setProperty ("file", file.getFullPathName());
        signal->setProperty ("samplePeakDbfs", perChannel (figures.samplePeakDbfs));
        signal->setProperty ("truePeakDbtp", perChannel (figures.truePeakDbtp));
        // Where loudness is not measured it says so: null already means silence.
        const juce::var unavailable ("unavailable");
        signal->setProperty ("integratedLufs", figures.hasLoudness ? jsonNumber (figures.integratedLufs) : unavailable);
        signal->setProperty ("loudnessRangeLu", figures.hasLoudness ? jsonNumber (figures.rangeLu) : unavailable);
        return juce::var (signal);
    }

    /** The report as JSON text, numbers to three decimals (the framework's writer prints every
        digit of a double, so -0.564 would read -0.5639999999999999).
    */
    juce::String jsonText (const juce::var& value, int indent = 0)
    {
        // Members sit two spaces deeper than the bracket that closes them, which goes back to
        // indent itself.
        const auto pad = juce::String::repeatedString (" ", indent + 2);
        if (auto* object = value.getDynamicObject())
        {
            juce::StringArray members;
            // The key passes through the framework's writer to gain its quotes and escapes, and
            // the value recurses one level deeper.
            for (const auto& property : object->getProperties())
                members.add (pad + juce::JSON::toString (property.name.toString()) + ": " + jsonText (property.value, indent + 2));
            return "{\n" + members.joinIntoString (",\n") + "\n" + juce::String::repeatedString (" ", indent) + "}";
        }
        if (auto* array = value.getArray())
        {
            juce::StringArray items;
            for (const auto& item : *array)
                items.add (pad + jsonText (item, indent + 2));
            return items.isEmpty() ? juce::String ("[]") : "[\n" + items.joinIntoString (",\n") + "\n" + juce::String::repeatedString (" ", indent) + "]";
        }
        if (value.isDouble())
        {
            // With three decimals 48000.0 gives "48000.000", then "48000." once the zeros are cut,
            // then "48000". The zeros have to go before the point. The test for a point protects
            // whole numbers, since "100" would otherwise shrink to "1".
            auto text = juce::String (static_cast<double> (value), 3);
            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
            // A tiny negative such as -0.0004 rounds to "-0.000" and is trimmed to "-0", which is
            // written as plain zero.
            return text == "-0" ? juce::String ("0") : text;
        }
        // Strings, integers, booleans and null need no rounding and go to the framework's writer,
        // on one line.
        return juce::JSON::toString (value, true);
    }
    juce::String signedDb (double db)
    {
        // A negative number brings its own sign and zero gets none: "+1.50 dB", "-0.30 dB", "0.00
        // dB".
        return (db > 0.0 ? "+" : "") + juce::String (db, 2) + " dB";
    }

    /** The end of the summary line when a loudness target chose the settings. */
    juce::String targetText (const std::optional<TargetChoice>& target)
    {
        // An empty string lets summaryLine append the result without asking whether there was a
        // target.
        if (! target)
            return {};
        return ", target " + juce::String (target->lufs, 1) + " LUFS" + (target->truePeakDbtp ? ", " + juce::String (*target->truePeakDbtp, 1) + " dBTP" : juce::String())
               + ": input gain " + signedDb (target->gainDb) + ", ceiling " + signedDb (target->ceilingDb) + ", " + juce::String (target->trialRenders) + " trial renders";
    }
} // namespace

/** The summary line: the output's figures with the input's beside them. */
juce::String summaryLine (const RenderFigures& f)
{
    // The input's loudness, range and true peak go without a unit, which the output's figure
    // before them shows.
    return "input peak " + formatDb (f.input.largestSamplePeakDbfs()) + " dBFS, output peak " + formatDb (f.output.largestSamplePeakDbfs())
           + " dBFS, largest gain reduction " + juce::String (f.largestReductionDb, 2) + " dB, "
           + "loudness " + loudnessText (f.output, f.output.integratedLufs, " LUFS") + " (input " + loudnessText (f.input, f.input.integratedLufs) + "), "
           + "range " + loudnessText (f.output, f.output.rangeLu, " LU") + " (input " + loudnessText (f.input, f.input.rangeLu) + "), "
           + "true peak " + formatDb (f.output.largestTruePeakDbtp()) + " dBTP (input " + formatDb (f.input.largestTruePeakDbtp()) + "), "
           + juce::String (f.durationSeconds(), 2) + " s at " + juce::String (f.sampleRate, 0) + " Hz, "
           + juce::String (f.channels) + (f.channels == 1 ? " channel" : " channels") + targetText (f.target);
}

// The "target" member exists only when a loudness target was set. Inside it a null truePeakDbtp
// means that no true peak was asked for, not silence as in the signals.
juce::var jsonReport (const juce::File& inputFile, const juce::File& outputFile, const RenderFigures& f)
{
    auto* report = new juce::DynamicObject();
    report->setProperty ("input", jsonSignal (inputFile, f.input));
    report->setProperty ("output", jsonSignal (outputFile, f.output));
    if (f.target)
    {
        auto* target = new juce::DynamicObject();
        target->setProperty ("lufs", f.target->lufs);
        target->setProperty ("truePeakDbtp", f.target->truePeakDbtp ? juce::var (*f.target->truePeakDbtp) : juce::var());
        target->setProperty ("inputGainDb", f.target->gainDb);
        target->setProperty ("ceilingDb", f.target->ceilingDb);
        target->setProperty ("trialRenders", f.target->trialRenders);
        report->setProperty ("target", juce::var (target));
    }
    // The float widens to a double with stray digits, so -3.2f is about -3.20000005; jsonText
    // rounds that back to -3.2.
    report->setProperty ("largestGainReductionDb", jsonNumber (f.largestReductionDb));
    report->setProperty ("durationSeconds", jsonNumber (f.durationSeconds()));
    report->setProperty ("sampleRate", f.sampleRate);
    report->setProperty ("channels", f.channels);
    return juce::var (report);
}

// A relative path counts from the working directory, and an absolute one is taken as it is.
std::optional<Failure> writeReport (const juce::String& path, const juce::var& report)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto text = jsonText (report) + "\n";
    // The size passed on counts UTF-8 bytes, not characters, and the string must outlive the write
    // that reads its data.
    const auto utf8 = text.toStdString();
    if (state::writeFileAtomically (file, utf8.data(), utf8.size()) != state::AtomicWriteResult::ok)
        return Failure { exitFailed, "cannot write the report: " + file.getFullPathName() };
    return std::nullopt;
}

std::optional<Failure> writePlot (const juce::String& path, const juce::Image& image)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    // The PNG is encoded in memory first, so a failed encoding ends the condition below before the
    // file is touched.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png)
        || state::writeFileAtomically (file, png.getData(), png.getDataSize()) != state::AtomicWriteResult::ok)
        return Failure { exitFailed, "cannot write the plot: " + file.getFullPathName() };
    return std::nullopt;
}
} // namespace kelvo::render

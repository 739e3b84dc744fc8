/*
 * Gives fuzz targets a throwaway home folder, fresh processors and ways to compare or check a
 * processor's state. initialise has to run first, because privateHome, and through it each
 * ScratchFolder, uses the path it creates. takePicture copies parameters, both slots and two
 * switches into a ProcessorPicture, and describeDifference names the first thing in which two
 * pictures differ. checkSane looks at a single live processor instead, and fail prints the broken
 * condition and aborts.
 */
#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace kelvo::fuzz
{
namespace
{
    std::string& homePath()
    {
        static std::string path;
        return path;
    }

    void removeHome()
    {
        // With an error code, a failed removal is ignored rather than thrown while the process is
        // exiting.
        std::error_code ec;
        if (! homePath().empty())
            std::filesystem::remove_all (homePath(), ec);
    }

    // Unlike ==, this treats a NaN as equal to the same NaN and tells 0.0 from -0.0, so a picture
    // always equals its own copy.
    bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    /** The normalised value each parameter takes from a slot blob: the parameter tree binds the
        last child carrying the parameter's ID, of whatever type, and a value that is not a finite
        number becomes the default. Markers below 0 for a missing entry or value.
    */
    std::vector<float> slotMeaning (juce::AudioProcessorValueTreeState& state, const juce::MemoryBlock& blob)
    {
        // Stays empty when the blob holds no XML; otherwise it gets one entry per parameter, in
        // hostOrder.
        std::vector<float> meaning;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        if (xml == nullptr)
            return meaning;
        for (const auto* id : kelvo::params::hostOrder)
        {
            auto* parameter = state.getParameter (id);
            float value = -1.0f;
            // There is no early exit, because a later child overrides an earlier one. A child with
            // value 3 followed by one of the same ID without a value ends as -2; in the opposite
            // order the result is 3, normalised.
            for (const auto* child : xml->getChildIterator())
            {
                if (child->getStringAttribute ("id") != id)
                    continue;
                if (! child->hasAttribute ("value"))
                {
                    value = -2.0f;
                    continue;
                }
                const auto number = child->getStringAttribute ("value").getDoubleValue();
                value = std::isfinite (number) ? parameter->convertTo0to1 (static_cast<float> (number)) : parameter->getDefaultValue();
            }
            meaning.push_back (value);
        }
        return meaning;
    }

    juce::String xmlOf (const juce::MemoryBlock& blob)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
        return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String ("(no XML)");
    }
} // namespace

void initialise()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-fuzz-home-XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("kelvo-fuzz: cannot make a private home");
        std::abort();
    }
    homePath() = pattern;
    // The environment is changed before the framework starts and before any processor exists, so
    // that settings and presets looked up through these variables land in the private folder and
    // not in the user's own.
    setenv ("HOME", pattern.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    // Registered after homePath has built its string. Exit work runs in reverse order, so the
    // folder is removed while the string still exists.
    std::atexit (removeHome);

    // Never shut down: the processors the targets keep need the message system until exit, and
    // a static initialiser would be destroyed after the framework's own shutdown list.
    static const auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInit);
}

const juce::File& privateHome()
{
    // The path is fixed on the first call; a call made before initialise would keep an empty path
    // for the rest of the run.
    static const juce::File home { juce::String (homePath()) };
    return home;
}

void fail (const char* file, int line, const char* condition, const juce::String& detail)
{
    std::fprintf (stderr, "\n== kelvo-fuzz: invariant broken at %s:%d\n   %s\n   %s\n", file, line, condition, detail.toRawUTF8());
    // Flushed by hand because abort need not write out buffered output.
    std::fflush (stderr);
    std::abort();
}

ScratchFolder::ScratchFolder (const juce::String& name)
    : folder (privateHome().getChildFile (name))
{
    // Clears leftovers under the same name, so each scratch folder starts empty. Two live objects
    // with one name would share the folder, and the second would wipe the first one's files.
    folder.deleteRecursively();
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

void ScratchFolder::clear() const
{
    // Lists direct children only, since deleteRecursively takes care of what lies below them. The
    // folder itself stays.
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        entry.deleteRecursively();
}

bool hasBinaryXmlMagic (const uint8_t* data, size_t size) noexcept
{
    // The size is tested first, so input shorter than four bytes is never read past its end.
    return size >= 4 && data[0] == 'V' && data[1] == 'C' && data[2] == '2' && data[3] == '!';
}

juce::MemoryBlock asBinaryXmlBlob (const uint8_t* data, size_t size)
{
    // Input that already carries the magic passes through unchanged, wrong length field included,
    // so a target can reach both the header parsing and, with plain text, the XML parsing.
    if (hasBinaryXmlMagic (data, size))
        return juce::MemoryBlock (data, size);

    // The header: magic, the text's length with its terminating zero, then the text.
    juce::MemoryOutputStream out;
    // writeInt stores the low byte first, so this comes out as the bytes V, C, 2, ! that
    // hasBinaryXmlMagic looks for. For the text <a/> the length is 5 and the whole blob 13 bytes:
    // 4 + 4 + 4 + 1.
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (size + 1));
    out.write (data, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

bool ProcessorPicture::operator== (const ProcessorPicture& other) const
{
    // Equality is the absence of a described difference, so a field added to describeDifference
    // counts here too.
    return describeDifference (other).isEmpty();
}

juce::String ProcessorPicture::describeDifference (const ProcessorPicture& other, bool bytewise) const
{
    // Checked first because the loop indexes both lists by the same position.
    if (values.size() != other.values.size())
        return "number of parameters";
    for (size_t i = 0; i < values.size(); ++i)
        if (! sameBits (values[i], other.values[i]))
            return juce::String ("parameter ") + kelvo::params::hostOrder[i] + ": " + juce::String (values[i], 9) + " vs " + juce::String (other.values[i], 9);

    for (size_t s = 0; s < 2; ++s)
    {
        const auto name = juce::String (s == 0 ? "slot A" : "slot B");
        if (slotReadable[s] != other.slotReadable[s])
            return name + " readable " + juce::String ((int) slotReadable[s]) + " vs " + juce::String ((int) other.slotReadable[s]);
        // By meaning, two blobs that differ only in attribute order or in the order of unrelated
        // children are equal; bytewise they are not. Two blobs without XML also share the same,
        // empty meaning. The message prints the XML in both modes.
        if (bytewise ? slotBlobs[s] != other.slotBlobs[s] : slotMeanings[s] != other.slotMeanings[s])
            return name + " blob:\n" + xmlOf (slotBlobs[s]) + "\nvs\n" + xmlOf (other.slotBlobs[s]);
        if (presetKeys[s] != other.presetKeys[s])
            return name + " preset key '" + presetKeys[s] + "' vs '" + other.presetKeys[s] + "'";
        if (dirtyMasks[s] != other.dirtyMasks[s])
            return name + " dirty mask " + juce::String (dirtyMasks[s]) + " vs " + juce::String (other.dirtyMasks[s]);
        if (hasBaseline[s] != other.hasBaseline[s])
            return name + " baseline flag";
        // Runs even when neither slot has a baseline, so the stored values must agree then as
        // well.
        for (size_t i = 0; i < baselines[s].size(); ++i)
            if (! sameBits (baselines[s][i], other.baselines[s][i]))
                return name + " baseline " + juce::String (kelvo::state::kTrackedParameterIds[i]) + ": "
                       + juce::String (baselines[s][i], 9) + " vs " + juce::String (other.baselines[s][i], 9);
    }
    if (isStateA != other.isStateA)
        return "active slot";
    if (shortcuts != other.shortcuts)
        return "shortcut switch";
    return {};
}

ProcessorPicture takePicture (KelvoAudioProcessor& processor)
{
    ProcessorPicture picture;
    auto& state = processor.getValueTreeState();
    for (const auto* id : kelvo::params::hostOrder)
    {
        const auto* parameter = state.getParameter (id);
        // Normalised values start at 0, so -1 can only mean a missing parameter.
        picture.values.push_back (parameter != nullptr ? parameter->getValue() : -1.0f);
    }
    for (int s = 0; s < 2; ++s)
    {
        const auto i = static_cast<size_t> (s);
        // The blob has to be filled before slotMeaning reads it. An empty blob simply gives an
        // empty meaning.
        picture.slotReadable[i] = processor.readSlotSnapshot (s, picture.slotBlobs[i]);
        picture.slotMeanings[i] = slotMeaning (state, picture.slotBlobs[i]);
        picture.presetKeys[i] = processor.getSlotPresetKey (s);
        picture.dirtyMasks[i] = processor.getSlotDirtyMask (s);
        picture.hasBaseline[i] = processor.slotHasBaseline (s);
        picture.baselines[i] = processor.getSlotBaseline (s);
    }
    picture.isStateA = processor.isStateA.load();
    picture.shortcuts = processor.uiShortcutsEnabled.load();
    return picture;
}

void checkSane (KelvoAudioProcessor& processor, const char* where)
{
    auto& state = processor.getValueTreeState();
    for (const auto* id : kelvo::params::hostOrder)
    {
        const auto* parameter = state.getParameter (id);
        KELVO_FUZZ_CHECK (parameter != nullptr, juce::String (where) + ": parameter " + id + " missing");
        const auto v = parameter->getValue();
        KELVO_FUZZ_CHECK (std::isfinite (v) && v >= 0.0f && v <= 1.0f,
                          juce::String (where) + ": parameter " + id + " holds " + juce::String (v, 9));
        // The raw value is in the parameter's own unit, for instance decibels, so it is tested for
        // being finite but not against 0 to 1.
        const auto* raw = state.getRawParameterValue (id);
        KELVO_FUZZ_CHECK (raw != nullptr && std::isfinite (raw->load()),
                          juce::String (where) + ": raw value of " + id + " is not finite");
    }
    for (int s = 0; s < 2; ++s)
    {
        // A slot without a baseline is skipped entirely, its dirty mask included.
        if (! processor.slotHasBaseline (s))
            continue;
        for (const auto v : processor.getSlotBaseline (s))
            KELVO_FUZZ_CHECK (std::isfinite (v), juce::String (where) + ": a baseline value is not finite");
        // Any bit left after removing the tracked ones is an error: if the tracked bits were 0111,
        // a mask of 1010 would leave 1000.
        KELVO_FUZZ_CHECK ((processor.getSlotDirtyMask (s) & ~kelvo::state::trackedBitsMask) == 0,
                          juce::String (where) + ": dirty mask has untracked bits");
    }
}

std::unique_ptr<KelvoAudioProcessor> makeProcessor()
{
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    auto* kelvo = dynamic_cast<KelvoAudioProcessor*> (made.get());
    KELVO_FUZZ_CHECK (kelvo != nullptr, "createPluginFilter made something else");
    // Ownership stays with made until the cast has been checked, then passes to the returned
    // pointer, so the object has one owner throughout.
    made.release();
    return std::unique_ptr<KelvoAudioProcessor> (kelvo);
}

void restoreState (KelvoAudioProcessor& processor, const juce::MemoryBlock& state)
{
    // Uses the same entry point through which a host restores a saved session.
    processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}
} // namespace kelvo::fuzz

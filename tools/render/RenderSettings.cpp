/*
 * Brings a processor to the settings the command line asks for, and reads them back out. configure
 * is the way in: it sets the drift seed, then restores a state file, loads a preset and applies
 * the single settings, each step working on what the one before left. The first failure ends it,
 * and the steps already taken stay in the processor. saveState and listParameters report whatever
 * the processor holds when they are called, so they show the result of configure only if run after
 * it.
 */
#include "RenderSettings.h"

#include "processor/Parameters.h"
#include "state/AtomicFile.h"
#include "state/StateFormat.h"
#include "state/XmlSafety.h"

namespace kelvo::render
{
namespace
{
    // Case and surrounding spaces do not matter. Anything else, an empty text included, gives no
    // value, so callers must test for that before reading the bool.
    std::optional<bool> parseSwitch (const juce::String& text)
    {
        const auto t = text.trim().toLowerCase();
        if (t == "on" || t == "true" || t == "1" || t == "yes")
            return true;
        if (t == "off" || t == "false" || t == "0" || t == "no")
            return false;
        return std::nullopt;
    }

    /** Reads VALUE in the parameter's plain units, through its own text parsing where it has one,
        and returns the normalised value to set.
    */
    std::optional<Failure> applySetting (juce::AudioProcessorValueTreeState& state, const juce::String& setting)
    {
        // The parameter is set right here, and the return value carries only a failure. The split
        // is at the first '=', so the value may hold more of them. Zero or less covers both an
        // empty ID (0) and a missing '=' (-1).
        const auto eq = setting.indexOfChar ('=');
        if (eq <= 0)
            return Failure { exitUsage, "--set expects ID=VALUE, not '" + setting + "'" };

        const auto id = setting.substring (0, eq).trim();
        const auto text = setting.substring (eq + 1).trim();
        auto* parameter = state.getParameter (id);
        if (parameter == nullptr)
            return Failure { exitUsage, "unknown parameter '" + id + "' (see --list-params)" };

        const auto unparsable = [&] (const juce::String& expected) {
            return Failure { exitUsage, "cannot read '" + text + "' as a value of " + id + ": expected " + expected };
        };

        // The order of the type checks matters: choice and bool parameters are ranged parameters
        // too, so the numeric branch at the end would take them and turn down words such as "on".
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            // Names come first, ignoring case, and only a text that matches none is tried as an
            // index from zero. With choices "Low, Mid, High", both "mid" and "1" select the
            // second.
            auto index = choice->choices.indexOf (text, true);
            if (index < 0)
            {
                const auto n = parseInt (text);
                // Only the upper bound is tested here. A negative number gets through and is
                // caught by the check below, as an unmatched name is.
                if (n && *n < choice->choices.size())
                    index = *n;
            }
            if (index < 0)
                return unparsable (choice->choices.joinIntoString (", "));
            // Hosts and parameters exchange values from 0 to 1, so with three choices index 1 is
            // sent as 0.5.
            parameter->setValueNotifyingHost (choice->convertTo0to1 (static_cast<float> (index)));
            return std::nullopt;
        }

        if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        {
            const auto on = parseSwitch (text);
            if (! on)
                return unparsable ("on or off");
            parameter->setValueNotifyingHost (*on ? 1.0f : 0.0f);
            return std::nullopt;
        }

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        jassert (ranged != nullptr);
        const auto range = ranged->getNormalisableRange().getRange();
        // The two filters also accept "off", so they are read by the text functions of params
        // instead of parseNumber.
        const auto isFilter = id == params::ids::inputHpf || id == params::ids::inputLpf;

        float plainValue = 0.0f;
        if (isFilter)
        {
            // The text is checked before converting, because the result below is used as a plain
            // number with no test for failure.
            if (! text.equalsIgnoreCase ("off") && ! params::tryParseFrequencyText (text))
                return unparsable ("a frequency in Hz or off");
            plainValue = id == params::ids::inputHpf ? params::hpfFromText (text) : params::lpfFromText (text);
        }
        else
        {
            const auto number = parseNumber (text);
            if (! number)
                return unparsable ("a number from " + juce::String (range.getStart()) + " to " + juce::String (range.getEnd()));
            // Both ends of the range are allowed. A value beyond them is refused rather than
            // clamped, so with a range of 0 to 10 the text "10.5" ends the run with a usage error.
            if (*number < range.getStart() || *number > range.getEnd())
                return Failure { exitUsage, id + "=" + text + " is outside " + juce::String (range.getStart()) + " to " + juce::String (range.getEnd()) };
            plainValue = static_cast<float> (*number);
        }

        parameter->setValueNotifyingHost (ranged->convertTo0to1 (plainValue));
        return std::nullopt;
    }

    /** One warning line per part of a restored session that was damaged, saying what took its
        place. The processor was fresh, so its live parameters were the default settings.
    */
    void warnAboutDamage (const state::SessionRestoreResult& restored, const juce::String& activeSlotName, const juce::File& file, std::ostream& err)
    {
        // The position is the slot index used by the damage flags: 0 is A and 1 is B.
        const juce::String names[] = { "A", "B" };
        const auto warn = [&] (const juce::String& text) {
            err << "kelvo-render: warning: " << file.getFileName() << ": " << text << "\n";
        };
        for (size_t i = 0; i < 2; ++i)
        {
            if (! restored.isSlotDamaged[i])
                continue;
            // Damage means different things for the two slots. With B active and A damaged, the
            // line says that A was left empty and that switching to it keeps B's settings.
            if (names[i] == activeSlotName)
                warn ("slot " + names[i] + " was damaged and replaced by the default settings");
            else
                warn ("slot " + names[i] + " was damaged and left empty; switching to it keeps slot " + activeSlotName + "'s settings");
        }
        // If both baselines are damaged the two lines read as a chain: A's came from the active
        // slot, and B's then came from A's.
        if (restored.isBaselineDamaged[0])
            warn ("the baseline of slot A was damaged and replaced by slot " + activeSlotName + "'s settings");
        if (restored.isBaselineDamaged[1])
            warn ("the baseline of slot B was damaged and replaced by slot A's baseline");
    }

    /** Restores a session state file as a host restores its project; a file that is not a Kelvo
        state is refused before anything changes. Damaged parts are named on warnings, when given.
    */
    std::optional<Failure> loadState (KelvoAudioProcessor& processor, const juce::String& path, std::ostream* warnings)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (! file.existsAsFile())
            return Failure { exitFailed, "state file not found: " + file.getFullPathName() };
        // The size is checked before loading, so an oversized file is never read into memory.
        if (file.getSize() > maxStateFileBytes)
            return Failure { exitFailed, "not a Kelvo state file (too large): " + file.getFullPathName() };

        juce::MemoryBlock blob;
        if (! file.loadFileAsData (blob))
            return Failure { exitFailed, "cannot read the state file: " + file.getFullPathName() };

        // This parse only checks the root tag, which may be a whole session or bare parameters.
        // restoreState is given the raw bytes, not this tree, so the check has to come before it
        // to keep the processor unchanged on a refusal.
        const auto xml = kelvo::state::parseXmlBlob (blob.getData(), blob.getSize());
        if (xml == nullptr || ! (xml->hasTagName (state::format::sessionTag) || xml->hasTagName (state::format::paramsTag)))
            return Failure { exitFailed, "not a Kelvo state file: " + file.getFullPathName() };

        // The cast relies on maxStateFileBytes fitting into an int.
        const auto restored = processor.restoreState (blob.getData(), static_cast<int> (blob.getSize()));
        // The active slot is read after the restore, so the warnings name the slot that is active
        // now.
        if (warnings != nullptr)
            warnAboutDamage (restored, processor.activeSlotIndex.load() == 0 ? "A" : "B", file, *warnings);
        return std::nullopt;
    }

    /** Loads a preset the way the plug-in's own load command does: by key, keeping bypass as it
        was, and recorded as the active slot's preset.
    */
    std::optional<Failure> applyPreset (KelvoAudioProcessor& processor, const juce::String& key)
    {
        // The path serves only the messages below; an unknown key is reported by the key itself.
        const auto file = processor.getPresetStore().resolvePresetFile (key);
        // A wrong key is a mistake on the command line and gives exitUsage, while a file that
        // exists but cannot be used gives exitFailed.
        switch (processor.loadPresetByKey (key))
        {
            case PresetLoadResult::loaded:
                return std::nullopt;
            case PresetLoadResult::notFound:
                return Failure { exitUsage, "unknown preset '" + key + "' (see --list-presets)" };
            case PresetLoadResult::tooLarge:
                return Failure { exitFailed, "the preset file is unreadable or too large: " + file.getFullPathName() };
            case PresetLoadResult::malformed:
                return Failure { exitFailed, "damaged preset file: " + file.getFullPathName() };
        }
        // Reached only by a result without a case above, which would count as success, so a new
        // PresetLoadResult needs its own case.
        return std::nullopt;
    }
} // namespace

/** Writes the session state beside the target first, so a failure leaves any old file alone. */
std::optional<Failure> saveState (KelvoAudioProcessor& processor, const juce::String& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    if (state::writeFileAtomically (file, blob.getData(), blob.getSize()) != state::AtomicWriteResult::ok)
        return Failure { exitFailed, "cannot write the state file: " + file.getFullPathName() };
    return std::nullopt;
}

// Prints one line per parameter and leaves out those without an ID, since --set could not address
// them.
void listParameters (juce::AudioProcessor& processor, std::ostream& out)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr)
            continue;

        juce::String range;
        // As in applySetting, choice and bool must be tested before the general ranged type, or
        // they would be listed as bare numbers.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            range = choice->choices.joinIntoString (" | ");
        else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
            range = "off | on";
        else if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            range = juce::String (ranged->getNormalisableRange().start) + " .. " + juce::String (ranged->getNormalisableRange().end);

        // The widths are minimums: a longer text is printed whole and pushes the later columns to
        // the right.
        out << withId->paramID.paddedRight (' ', 16) << "  " << range.paddedRight (' ', 22)
            << "  default " << parameter->getText (parameter->getDefaultValue(), 32).paddedRight (' ', 8)
            << "  current " << parameter->getCurrentValueAsText() << "\n";
    }
}

/** Starts from the state file, then the preset, then the settings, as the options say.
    Warnings about the state file go to warnings, when given.
*/
std::optional<Failure> configure (KelvoAudioProcessor& kelvo, const Options& options, std::ostream* warnings)
{
    kelvo.setTrafoDriftSeed (options.seed);

    if (options.stateInPath.isNotEmpty())
        if (auto failure = loadState (kelvo, options.stateInPath, warnings))
            return failure;

    if (options.presetKey)
        if (auto failure = applyPreset (kelvo, *options.presetKey))
            return failure;

    // Settings apply in the order given, so the last one for an ID wins. If the third of four is
    // bad, the first two stay set and the fourth is not tried.
    for (const auto& setting : options.settings)
        if (auto failure = applySetting (kelvo.getValueTreeState(), setting))
            return failure;

    // The settings count as changes to the preset however soon after loading they came.
    if (! options.settings.isEmpty())
        kelvo.recomputeDirtyMask (kelvo.activeSlotIndex.load());
    return std::nullopt;
}
} // namespace kelvo::render

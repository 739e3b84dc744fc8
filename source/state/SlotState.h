#pragma once

#include "processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The A/B settings slots: the tracked parameter table, one slot's state, the slot normal form and
    the comparison keys of the dirty test. Pure data and functions, usable from any thread unless
    a member says otherwise.
*/
namespace kelvo::state
{
/** The fifteen tracked parameters; the position is the dirty-mask bit and the baseline index.
    bypassOn is never tracked and never carried in a slot.
*/
inline constexpr std::array<const char*, 15> kTrackedParameterIds {
    params::ids::inGainDb,
    params::ids::clampCeilDb,
    params::ids::outGainDb,
    params::ids::releaseMs,
    params::ids::inputHpf,
    params::ids::inputLpf,
    params::ids::warm,
    params::ids::trafo,
    params::ids::tube,
    params::ids::clara,
    params::ids::grit,
    params::ids::fx,
    params::ids::mode,
    params::ids::safeLimiterMode,
    params::ids::clampLinkMode
};
inline constexpr int numTracked = static_cast<int> (kTrackedParameterIds.size());
inline constexpr int32_t trackedBitsMask = (1 << numTracked) - 1;

inline constexpr const char* defaultPresetKey = "Factory/Default";

/** The largest slot blob read from outside; one is about a kilobyte, like a preset file. */
inline constexpr size_t maxSlotBlobBytes = 1 << 20;

/** Index of id in kTrackedParameterIds, or -1. */
int trackedIndex (const juce::String& id) noexcept;

/** One slot: its parameter blob, the preset it came from, its baseline and its dirty mask.

    The baseline, its flag and the mask are atomics because the dirty test reads and updates them
    from whatever thread a parameter change arrives on; slotData is guarded by the processor's
    slotLock; presetKey belongs to the thread holding the processor's slot operation lock.
*/
struct SlotState
{
    juce::MemoryBlock slotData;
    juce::String presetKey { defaultPresetKey };
    std::array<std::atomic<float>, numTracked> baseline {};
    std::atomic<bool> hasBaseline { false };
    std::atomic<int32_t> dirtyMask { 0 };

    std::array<float, numTracked> copyBaseline() const noexcept;
    void setBaseline (const std::array<float, numTracked>& values) noexcept;
};

/** Slot normal form: removes isStateA and presetName from the root and every top-level child
    carrying the bypassOn ID (a PARAM element, or any other the parameter tree would bind).
*/
void normaliseSlotTree (juce::ValueTree& tree);

/** Decodes a slot blob (copyXmlToBinary form) into a tree of the given type; an invalid tree when
    the blob is empty, undecodable or of another type.
*/
juce::ValueTree decodeSlotBlob (const juce::MemoryBlock& blob, const juce::Identifier& type);

/** Encodes a tree into the copyXmlToBinary form; false (and an empty block) without XML. */
bool encodeSlotTree (const juce::ValueTree& tree, juce::MemoryBlock& out);

/** The dirty test's comparison key of a tracked parameter's plain value, as a number: two keys are
    equal exactly when the texts the test compares are equal (two decimals for the gains and the
    release, "OFF" for a filter that is off, the nearest integer otherwise). Allocation-free, so the
    test can run on the audio thread.
*/
juce::int64 comparisonKey (int trackedIndex, float plainValue) noexcept;
} // namespace kelvo::state

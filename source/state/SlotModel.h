#pragma once

#include "state/PresetStore.h"
#include "state/SlotClipboard.h"
#include "state/SlotState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

namespace kelvo::state
{
/** What restoreSession() made of the state it was given. */
struct SessionRestoreResult
{
    bool isRestored = false; // a session or a bare parameter tree was applied
    // Parts of a session that held something unreadable and fell back (see restoreSession()).
    std::array<bool, 2> isSlotDamaged {};
    std::array<bool, 2> isBaselineDamaged {};
};

/** The two settings slots A and B with their preset keys, baselines and dirty masks, the
    dirty-tracking mute windows, the change notifications for the editor, and the session state
    the host stores in its project.

    It works on the live parameter tree and the preset store it is given and knows nothing of the
    processor that owns it.

    Threads and locks:
    - The message thread runs construction and every slot, preset and baseline operation; a host
      may call the session calls (writeSession, restoreSession) on another thread.
    - `operationLock` (a critical section, never taken on the audio thread) serialises whole slot
      and session operations between those threads, and guards the preset keys and `slotsPrimed`.
    - `slotLock` (a spin lock) guards the two slot blobs and nothing else; it is held only for a
      copy of a blob.
    - The live tree is read and replaced only through copyState() and replaceState(), under the
      tree's own lock.
    - parameterChanged() may run on any thread, the audio thread among them: it touches only
      atomics (the baselines, their flags, the masks and the mute limit) and never allocates, locks
      or waits. notifyUiStateChanged() is safe there too; it calls `onNotify` only on the message
      thread, and the owner's poll picks up what was raised elsewhere.
*/
class SlotModel
{
public:
    /** Millisecond clock of the mute windows; tests replace it to step time by hand. */
    using MillisecondClock = juce::uint32 (*)();

    /** Registers nothing: the owner forwards the tracked parameters' changes to
        parameterChanged(). onNotify runs on the message thread when the editor should refresh.
    */
    SlotModel (juce::AudioProcessorValueTreeState& parameters, PresetStore& presetStore, std::function<void()> onNotify);

    /** Loads "Factory/Default" into the live parameters, fills both slots with it and takes both
        baselines. Message thread, once, after the parameter tree exists.
    */
    void setUpAtConstruction();

    /** The first prepare fills an empty inactive slot from the live parameters. */
    void primeOnFirstPrepare();

    // Slot indices are clamped: below 0 is A, above 1 is B.
    void switchTo (int slot);
    void toggleAB();
    bool copySlot (int sourceSlot, int targetSlot);
    bool copyActiveSlotToOther();
    bool resetSlotToDefaults (int slot);
    bool readSlotSnapshot (int slot, juce::MemoryBlock& out);
    bool writeSlot (int slot, const juce::MemoryBlock& block);
    void setSlotMeta (int slot, const juce::String& presetKey, bool wasDirty, bool hadBaseline, const std::vector<float>& baselineValues);
    void captureBaseline (int slot);
    void ensureBaseline (int slot);
    void recomputeDirtyMask (int slot);
    void markPresetLoaded (int slot, const juce::String& presetKey);
    void setSlotPresetKey (int slot, const juce::String& presetKey);
    juce::String getSlotPresetKey (int slot) const;
    bool isSlotDirty (int slot) const noexcept;
    bool slotHasBaseline (int slot) const noexcept;
    int32_t getSlotDirtyMask (int slot) const noexcept;
    std::array<float, numTracked> getSlotBaseline (int slot) const noexcept;
    void muteDirtyTracking (int milliseconds) noexcept;
    bool isDirtyTrackingMuted() const noexcept;
    void notifyUiStateChanged() noexcept;

    /** Replaces the live parameters with a slot tree, keeping the current bypass; false for a tree
        of another type.
    */
    bool applySlotTree (juce::ValueTree tree);

    /** Loads the preset a key names and records it as the active slot's preset with a fresh
        baseline; bypass never changes, and "Factory/Default" switches the six character stages
        off and the link to stereo whatever the file says. Anything but `loaded` changes nothing.
    */
    PresetLoadResult loadPresetByKey (const juce::String& key);

    /** Reads a slot's blob, key, dirty flag and baseline together, under one lock, so a host
        restoring a session meanwhile cannot mix two states; false when the slot holds no
        usable state.
    */
    bool copySlotState (int slot, SlotClipboardEntry& out);

    /** Writes a copied state into a slot (applied at once when it is the active one, keeping the
        bypass) with its key, dirty flag and baseline; false, changing nothing, for a blob that is
        not a parameter tree.
    */
    bool pasteSlotState (int slot, const SlotClipboardEntry& entry);

    /** Updates the active slot's dirty mask for a tracked parameter's change; any thread. */
    void parameterChanged (const juce::String& parameterID) noexcept;

    /** The session state: both slots, keys, masks, baselines, the active slot, the shortcut switch
        and the bypass, in the document form hosts store.
    */
    void writeSession (juce::MemoryBlock& destData);

    /** Restores a session or a bare parameter tree; anything else changes nothing. A damaged
        slot of a session is left empty: the active one keeps the live parameters as they were,
        the other takes them when switched to. A damaged baseline falls back: A's to the live
        parameters after the restore, B's to A's baseline. The result names what fell back.
    */
    SessionRestoreResult restoreSession (const void* data, int sizeInBytes);

    void setMillisecondClock (MillisecondClock clock) noexcept { millisecondClock.store (clock); }

    std::atomic<bool> isStateA { true };
    std::atomic<int> activeSlotIndex { 0 };
    std::atomic<bool> uiShortcutsEnabled { true };
    std::atomic<int> uiStateRevision { 0 };
    std::atomic<bool> uiStateNotifyPending { false };
    std::atomic<bool> stateJustApplied { false };

private:
    static int clampSlot (int slot) noexcept { return slot < 0 ? 0 : (slot > 1 ? 1 : slot); }
    SlotState& slotAt (int slot) noexcept { return slots[static_cast<size_t> (clampSlot (slot))]; }
    const SlotState& slotAt (int slot) const noexcept { return slots[static_cast<size_t> (clampSlot (slot))]; }

    void captureLiveState (juce::MemoryBlock& out);
    juce::MemoryBlock copySlotData (int slot) const;
    void storeSlotData (int slot, const juce::MemoryBlock& blob);
    bool sameComparisonKey (int trackedIndex, float normalisedA, float normalisedB) const;

    /** Both slots hold the live parameters under the default key, A active, both clean with A's
        baseline: the state at start-up and after a bare parameter tree is restored.
    */
    void fillBothSlotsFromLive();

    /** A's baseline from the live parameters, B's a copy of it, both masks clear. */
    void takeBaselinesFromLive();

    bool restoreBareParameterTree (const juce::XmlElement& xml);
    SessionRestoreResult restoreKelvoState (const juce::XmlElement& xml);

    /** The key a slot without one falls back to. */
    juce::String fallbackPresetKey() const;

    juce::AudioProcessorValueTreeState& parameters;
    PresetStore& presetStore;
    std::function<void()> onNotify;

    std::array<SlotState, 2> slots;
    std::array<juce::RangedAudioParameter*, numTracked> trackedParameters {};
    bool slotsPrimed = false;
    std::atomic<juce::uint32> dirtyTrackingMutedUntil { 0 };
    std::atomic<MillisecondClock> millisecondClock { &juce::Time::getMillisecondCounter };

    mutable juce::SpinLock slotLock;
    mutable juce::CriticalSection operationLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotModel)
};
} // namespace kelvo::state

/*
 * Keeps two slots, A and B, over one live parameter tree. The active slot's current state is in
 * the parameters, and its stored blob is refreshed when the slot is left or the session is saved;
 * the other slot exists only as its blob. Each slot also has a preset key, a baseline of tracked
 * values and a mask of the parameters that differ from it. Operations that change slots run under
 * operationLock, which is re-entrant, so they can call one another, while parameterChanged() works
 * on atomics alone. Bulk changes mute dirty tracking before they touch the parameters.
 */
#include "state/SlotModel.h"

#include "state/StateIdentifiers.h"

#include <cmath>

namespace kelvo::state
{
namespace
{
    // Switching to an empty slot uses just the short window; when a tree is applied,
    // applySlotTree() extends it to the longer one.
    constexpr int switchMuteMs = 80;
    constexpr int applyMuteMs = 250;
    // Longer than any mute window; see isMuteActive().
    constexpr int maxMuteMs = 60000;
    // The millisecond counter wraps every 49.7 days, so times are compared by their signed difference,
    // and a limit further ahead than any mute window is a stale one from before a wrap.
    bool isMuteActive (juce::uint32 until, juce::uint32 now) noexcept
    {
        // Unsigned subtraction survives the wrap: with now at 4294967246 (50 before the wrap) and
        // a limit of 100 the difference is 150, so the mute is active; at now = 101 it is -1 and
        // the mute has ended.
        const auto remaining = static_cast<juce::int32> (until - now);
        return remaining > 0 && remaining <= maxMuteMs;
    }
} // namespace

SlotModel::SlotModel (juce::AudioProcessorValueTreeState& parametersToUse, PresetStore& presetStoreToUse, std::function<void()> notify)
    : parameters (parametersToUse),
      presetStore (presetStoreToUse),
      onNotify (std::move (notify))
{
    // Entries stay in the order of kTrackedParameterIds, since the same index selects a baseline
    // value and a mask bit. An unknown ID leaves a null pointer, which the users of this array
    // check for.
    for (size_t i = 0; i < trackedParameters.size(); ++i)
        trackedParameters[i] = parameters.getParameter (kTrackedParameterIds[i]);
}

// Gives the live parameters as a normalised blob. A failed encoding leaves the output empty, which
// the slots treat as having no state.
void SlotModel::captureLiveState (juce::MemoryBlock& out)
{
    auto tree = parameters.copyState();
    normaliseSlotTree (tree);
    if (! encodeSlotTree (tree, out))
        out.reset();
}

// The spin lock covers just the blob copy; callers decode the copy afterwards, so the lock is
// never held during slow work.
juce::MemoryBlock SlotModel::copySlotData (int slot) const
{
    const juce::SpinLock::ScopedLockType lock (slotLock);
    return slotAt (slot).slotData;
}

void SlotModel::storeSlotData (int slot, const juce::MemoryBlock& blob)
{
    const juce::SpinLock::ScopedLockType lock (slotLock);
    slotAt (slot).slotData = blob;
}

// Makes a slot tree the live state: it repairs values, carries over the current bypass and
// replaces the parameter tree. A tree of the wrong type is refused before anything changes.
bool SlotModel::applySlotTree (juce::ValueTree tree)
{
    if (! tree.isValid() || tree.getType() != identifiers::paramsTag)
        return false;

    // A ValueTree is a handle to shared data, so without the copy the repairs below would also
    // change the caller's tree.
    tree = tree.createCopy();
    // The mute must start before replaceState(), or the parameter changes it causes would be
    // counted as user edits.
    muteDirtyTracking (applyMuteMs);
    const auto current = parameters.copyState();
    normaliseSlotTree (tree);

    // A value that is not a finite number (a damaged session or file) falls back to the
    // parameter's default instead of reaching the audio thread. The parameter tree binds every
    // child that carries a parameter's ID, whatever its type, so every such child is checked.
    for (auto child : tree)
    {
        const auto value = child.getProperty (identifiers::valueAttribute);
        const auto number = static_cast<double> (value);
        // Blank text converts to 0, which is finite, so it needs its own test. Defaults are
        // normalised while the tree holds real values, hence the conversion.
        if (! std::isfinite (number) || (value.isString() && value.toString().trim().isEmpty()))
            if (auto* p = parameters.getParameter (child.getProperty (identifiers::idAttribute).toString()))
                child.setProperty (identifiers::valueAttribute, p->convertFrom0to1 (p->getDefaultValue()), nullptr);
    }

    // Switching, pasting, resetting and restoring never change the bypass.
    const auto bypass = current.getChildWithProperty (identifiers::idAttribute, params::ids::bypassOn);
    if (bypass.isValid() && bypass.hasType (identifiers::paramTag))
        tree.appendChild (bypass.createCopy(), nullptr);

    parameters.replaceState (tree);
    stateJustApplied.store (true);
    return true;
}

void SlotModel::toggleAB()
{
    switchTo (activeSlotIndex.load() == 0 ? 1 : 0);
}

// Saves the live state into the slot being left, then makes the target active and applies its
// blob. Switching to the slot that is already active does nothing.
void SlotModel::switchTo (int target)
{
    const juce::ScopedLock operation (operationLock);
    target = clampSlot (target);
    const auto active = activeSlotIndex.load();
    if (active == target)
        return;

    muteDirtyTracking (switchMuteMs);
    juce::MemoryBlock live;
    // This must come before the target is applied, which overwrites the parameters and with them
    // the edits made in the old slot.
    captureLiveState (live);
    storeSlotData (active, live);

    isStateA.store (target == 0);
    activeSlotIndex.store (target);

    // An empty slot starts as a copy of the other one: the live parameters stay.
    const auto tree = decodeSlotBlob (copySlotData (target), identifiers::paramsTag);
    if (tree.isValid())
        applySlotTree (tree);

    // Both calls read the live parameters, so they have to wait until the target's values are in
    // place.
    ensureBaseline (target);
    recomputeDirtyMask (target);
    notifyUiStateChanged();
}

// Gives a slot's current state as a blob. The inactive slot is read from storage; the active one
// is encoded from the parameters, because its stored blob lacks edits made since it was last
// saved. The result is false when the blob does not decode to a valid tree.
bool SlotModel::readSlotSnapshot (int slot, juce::MemoryBlock& out)
{
    const juce::ScopedLock operation (operationLock);
    slot = clampSlot (slot);
    out.reset();

    if (slot != activeSlotIndex.load())
    {
        out = copySlotData (slot);
        return decodeSlotBlob (out, identifiers::paramsTag).isValid();
    }

    // copyState flushes the parameter values into the tree first: a plain copy of the tree could
    // miss a change the tree has not picked up yet.
    auto tree = parameters.copyState();
    normaliseSlotTree (tree);
    if (! encodeSlotTree (tree, out))
        return false;
    return decodeSlotBlob (out, identifiers::paramsTag).isValid();
}

// Stores a blob in normal form and, for the active slot, applies it as well. A block that does not
// decode returns before anything is stored. Preset key, baseline and mask are left alone, so
// callers set them afterwards.
bool SlotModel::writeSlot (int slot, const juce::MemoryBlock& block)
{
    const juce::ScopedLock operation (operationLock);
    slot = clampSlot (slot);

    auto tree = decodeSlotBlob (block, identifiers::paramsTag);
    if (! tree.isValid())
        return false;

    normaliseSlotTree (tree);
    juce::MemoryBlock normalised;
    if (! encodeSlotTree (tree, normalised))
        return false;

    storeSlotData (slot, normalised);
    if (slot == activeSlotIndex.load())
        return applySlotTree (decodeSlotBlob (normalised, identifiers::paramsTag));
    return true;
}

// Sets what belongs to a slot besides its blob. A blank key becomes the default key, and a
// baseline list shorter than fifteen values leaves the rest at 0.
void SlotModel::setSlotMeta (int slot, const juce::String& presetKey, bool wasDirty, bool hadBaseline, const std::vector<float>& baselineValues)
{
    const juce::ScopedLock operation (operationLock);
    auto& s = slotAt (slot);
    const auto key = presetKey.trim();
    s.presetKey = key.isEmpty() ? juce::String (defaultPresetKey) : key;

    // A value that is not a finite number takes the parameter's default.
    std::array<float, numTracked> clamped {};
    for (size_t i = 0; i < clamped.size() && i < baselineValues.size(); ++i)
    {
        const auto* p = trackedParameters[i];
        const auto value = baselineValues[i];
        // Baselines are normalised, so 1.2 becomes 1.0.
        clamped[i] = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : (p != nullptr ? p->getDefaultValue() : 0.0f);
    }
    s.setBaseline (clamped);
    s.hasBaseline.store (hadBaseline);
    // Without a baseline there is nothing to differ from, so the slot counts as unchanged whatever
    // wasDirty says.
    s.dirtyMask.store (hadBaseline && wasDirty ? 1 : 0);
    notifyUiStateChanged();
}

// Copies blob and metadata to the other slot. Copying a slot to itself succeeds without doing
// anything, and a source without a valid state leaves the target untouched.
bool SlotModel::copySlot (int sourceSlot, int targetSlot)
{
    const juce::ScopedLock operation (operationLock);
    sourceSlot = clampSlot (sourceSlot);
    targetSlot = clampSlot (targetSlot);
    if (sourceSlot == targetSlot)
        return true;

    juce::MemoryBlock snapshot;
    if (! readSlotSnapshot (sourceSlot, snapshot))
        return false;

    const auto& source = slots[static_cast<size_t> (sourceSlot)];
    const auto baseline = source.copyBaseline();
    if (! writeSlot (targetSlot, snapshot))
        return false;

    setSlotMeta (targetSlot, source.presetKey, source.dirtyMask.load() != 0, source.hasBaseline.load(), std::vector<float> (baseline.begin(), baseline.end()));
    return true;
}

// Fills a local entry and moves it out at the end, so the caller's entry is unchanged when the
// slot has no valid state.
bool SlotModel::copySlotState (int slot, SlotClipboardEntry& out)
{
    const juce::ScopedLock operation (operationLock);
    SlotClipboardEntry entry;
    if (! readSlotSnapshot (slot, entry.slotData))
        return false;

    const auto& s = slotAt (slot);
    const auto key = s.presetKey.trim();
    entry.presetKey = key.isEmpty() ? juce::String (defaultPresetKey) : key;
    entry.wasDirty = s.dirtyMask.load() != 0;
    entry.hadBaseline = s.hasBaseline.load();
    const auto baseline = s.copyBaseline();
    entry.baseline.assign (baseline.begin(), baseline.end());
    out = std::move (entry);
    return true;
}

// The blob goes first: if it is rejected, the slot keeps its old key, baseline and mask.
bool SlotModel::pasteSlotState (int slot, const SlotClipboardEntry& entry)
{
    const juce::ScopedLock operation (operationLock);
    if (! writeSlot (slot, entry.slotData))
        return false;

    const auto key = entry.presetKey.trim();
    setSlotMeta (slot, key.isEmpty() ? juce::String (defaultPresetKey) : key, entry.wasDirty, entry.hadBaseline, entry.baseline);
    return true;
}

bool SlotModel::copyActiveSlotToOther()
{
    const auto active = activeSlotIndex.load();
    return copySlot (active, 1 - active);
}

// Uses the live tree as a template and sets each known parameter in it to its default, then writes
// the result to the slot. For the active slot this also changes the live parameters, apart from
// the bypass.
bool SlotModel::resetSlotToDefaults (int slot)
{
    const juce::ScopedLock operation (operationLock);
    slot = clampSlot (slot);

    auto tree = parameters.copyState();
    std::function<void (juce::ValueTree)> setDefaults = [&] (juce::ValueTree node) {
        if (node.hasType (identifiers::paramTag))
            if (auto* p = parameters.getParameter (node.getProperty (identifiers::idAttribute).toString()))
                node.setProperty (identifiers::valueAttribute, p->convertFrom0to1 (p->getDefaultValue()), nullptr);
        for (auto child : node)
            setDefaults (child);
    };
    setDefaults (tree);
    normaliseSlotTree (tree);

    juce::MemoryBlock block;
    if (! encodeSlotTree (tree, block) || ! writeSlot (slot, block))
        return false;

    auto& s = slots[static_cast<size_t> (slot)];
    // The parameters hold the defaults just for the active slot, so only then can the baseline be
    // captured now. For the other slot the flag is cleared and ensureBaseline() captures at the
    // next switch to it.
    if (slot == activeSlotIndex.load())
        captureBaseline (slot);
    else
        s.hasBaseline.store (false);
    s.presetKey = defaultPresetKey;
    s.dirtyMask.store (0);
    notifyUiStateChanged();
    return true;
}

// Makes the live parameter values the slot's reference and marks it unchanged. It reads the live
// values whichever slot is named.
void SlotModel::captureBaseline (int slot)
{
    auto& s = slotAt (slot);
    for (size_t i = 0; i < trackedParameters.size(); ++i)
        if (auto* p = trackedParameters[i])
            s.baseline[i].store (p->getValue(), std::memory_order_relaxed);
    // Set after the values, so that parameterChanged(), which tests this flag first, does not use
    // a first baseline before it is filled.
    s.hasBaseline.store (true);
    s.dirtyMask.store (0);
    notifyUiStateChanged();
}

// Captures a baseline just for a slot that has none, and gives it a fallback key if its key is
// empty. An existing baseline is kept, so edits against it still show.
void SlotModel::ensureBaseline (int slot)
{
    const juce::ScopedLock operation (operationLock);
    auto& s = slotAt (slot);
    if (s.hasBaseline.load())
        return;

    if (s.presetKey.isEmpty())
        s.presetKey = fallbackPresetKey();
    captureBaseline (slot);
}

// Compares two normalised values by their comparison keys, taken after conversion to the
// parameter's own range. Without a parameter, a difference of up to 0.000001 counts as equal.
bool SlotModel::sameComparisonKey (int index, float normalisedA, float normalisedB) const
{
    const auto* p = trackedParameters[static_cast<size_t> (index)];
    if (p == nullptr)
        return std::abs (normalisedA - normalisedB) <= 1.0e-6f;
    return comparisonKey (index, p->convertFrom0to1 (normalisedA)) == comparisonKey (index, p->convertFrom0to1 (normalisedB));
}

// Rebuilds the whole mask from the live parameters, so it suits the active slot. Bit i belongs to
// tracked parameter i: differences at 0 and 3 give 1 + 8 = 9.
void SlotModel::recomputeDirtyMask (int slot)
{
    auto& s = slotAt (slot);
    if (! s.hasBaseline.load())
    {
        s.dirtyMask.store (0);
        return;
    }

    int32_t mask = 0;
    for (int i = 0; i < numTracked; ++i)
        if (auto* p = trackedParameters[static_cast<size_t> (i)])
            if (! sameComparisonKey (i, p->getValue(), s.baseline[static_cast<size_t> (i)].load (std::memory_order_relaxed)))
                mask |= 1 << i;

    if (s.dirtyMask.exchange (mask) != mask)
        notifyUiStateChanged();
}

// Call this once the preset's values are live, since they become the baseline that makes the slot
// clean.
void SlotModel::markPresetLoaded (int slot, const juce::String& presetKey)
{
    const juce::ScopedLock operation (operationLock);
    setSlotPresetKey (slot, presetKey);
    captureBaseline (slot);
    stateJustApplied.store (true);
}

// Loads a preset into the active slot without changing the bypass. A blank key means the default
// preset. When the file is missing or refused, the function returns before the slot's key,
// baseline or mask are touched.
PresetLoadResult SlotModel::loadPresetByKey (const juce::String& key)
{
    const juce::ScopedLock operation (operationLock);
    const auto trimmed = key.trim();
    const auto k = trimmed.isEmpty() ? juce::String (defaultPresetKey) : trimmed;
    const auto file = presetStore.resolvePresetFile (k);
    if (! file.existsAsFile())
        return PresetLoadResult::notFound;

    // The file's own bypass entry is applied by loadPresetFile(), so the current setting is
    // remembered here and put back below.
    auto* bypass = parameters.getParameter (kelvo::params::ids::bypassOn);
    const auto wasBypassed = bypass != nullptr && bypass->getValue() > 0.5f;
    const auto slot = activeSlotIndex.load();

    muteDirtyTracking (applyMuteMs);
    const auto result = presetStore.loadPresetFile (file);
    if (result != PresetLoadResult::loaded)
        return result;

    // The start-up sound is the plain limiter, whatever an edited Default file holds.
    if (k == defaultPresetKey)
    {
        namespace ids = kelvo::params::ids;
        for (const auto* id : { ids::warm, ids::trafo, ids::tube, ids::clara, ids::grit, ids::fx, ids::clampLinkMode })
        {
            if (auto* p = parameters.getParameter (id))
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->convertTo0to1 (0.0f));
                p->endChangeGesture();
            }
        }
    }

    if (bypass != nullptr && (bypass->getValue() > 0.5f) != wasBypassed)
        bypass->setValueNotifyingHost (wasBypassed ? 1.0f : 0.0f);

    // Comes last so that the baseline includes the values forced above; captured earlier, they
    // would make a freshly loaded preset look edited.
    markPresetLoaded (slot, k);
    return PresetLoadResult::loaded;
}

void SlotModel::setSlotPresetKey (int slot, const juce::String& presetKey)
{
    const juce::ScopedLock operation (operationLock);
    auto& s = slotAt (slot);
    const auto key = presetKey.trim();
    if (key != s.presetKey)
    {
        s.presetKey = key;
        notifyUiStateChanged();
    }
}

// A string cannot be read atomically, so this getter takes the lock, unlike the ones below that
// read atomics.
juce::String SlotModel::getSlotPresetKey (int slot) const
{
    const juce::ScopedLock operation (operationLock);
    return slotAt (slot).presetKey;
}

bool SlotModel::isSlotDirty (int slot) const noexcept
{
    return slotAt (slot).dirtyMask.load() != 0;
}

bool SlotModel::slotHasBaseline (int slot) const noexcept
{
    return slotAt (slot).hasBaseline.load();
}

int32_t SlotModel::getSlotDirtyMask (int slot) const noexcept
{
    return slotAt (slot).dirtyMask.load();
}

std::array<float, numTracked> SlotModel::getSlotBaseline (int slot) const noexcept
{
    return slotAt (slot).copyBaseline();
}

// Extends the mute and never shortens it. If 250 ms were asked for at 1000, the limit is 1250; a
// request for 80 ms at 1010 gives 1090, which is 160 earlier, so the loop ends and 1250 stays. The
// exchange retries when another thread changes the limit meanwhile.
void SlotModel::muteDirtyTracking (int milliseconds) noexcept
{
    const auto now = millisecondClock.load()();
    const auto until = now + static_cast<juce::uint32> (std::clamp (milliseconds, 0, maxMuteMs));
    auto current = dirtyTrackingMutedUntil.load();
    while (! (isMuteActive (current, now) && static_cast<juce::int32> (until - current) <= 0)
           && ! dirtyTrackingMutedUntil.compare_exchange_weak (current, until))
    {
    }
}

bool SlotModel::isDirtyTrackingMuted() const noexcept
{
    return isMuteActive (dirtyTrackingMutedUntil.load(), millisecondClock.load()());
}

// Each call raises the revision, but while a notice is still pending the callback is not called
// again, so a burst of changes gives one message.
void SlotModel::notifyUiStateChanged() noexcept
{
    uiStateRevision.fetch_add (1);
    if (uiStateNotifyPending.exchange (true))
        return;

    // Off the message thread (host automation on the audio thread, a host's state thread) only
    // the flag is raised: posting a message would lock. The owner's poll delivers it.
    if (onNotify != nullptr && juce::MessageManager::existsAndIsCurrentThread())
        onNotify();
}

// Updates one mask bit of the active slot from the new value. It takes neither operationLock nor
// slotLock, so automation on the audio thread does not wait for a slot operation.
void SlotModel::parameterChanged (const juce::String& parameterID) noexcept
{
    if (isDirtyTrackingMuted())
        return;

    const auto index = trackedIndex (parameterID);
    if (index < 0)
        return;

    auto& s = slots[static_cast<size_t> (activeSlotIndex.load() == 0 ? 0 : 1)];
    if (! s.hasBaseline.load())
        return;

    const auto* p = trackedParameters[static_cast<size_t> (index)];
    if (p == nullptr)
        return;

    const auto isEqual = sameComparisonKey (index, p->getValue(), s.baseline[static_cast<size_t> (index)].load (std::memory_order_relaxed));
    const auto bit = static_cast<int32_t> (1 << index);
    // The exchange loop keeps bits that other threads set at the same moment. With mask 5,
    // parameter 2 returning to its baseline gives 5 without 4, so 1.
    auto mask = s.dirtyMask.load();
    int32_t updated = 0;
    do
    {
        updated = isEqual ? (mask & ~bit) : (mask | bit);
    } while (! s.dirtyMask.compare_exchange_weak (mask, updated));

    // Only a change between clean and dirty is announced: 5 to 1 is silent, 1 to 0 is not.
    if ((mask == 0) != (updated == 0))
        notifyUiStateChanged();
}

void SlotModel::takeBaselinesFromLive()
{
    captureBaseline (0);
    slots[1].setBaseline (slots[0].copyBaseline());
    slots[1].hasBaseline.store (true);
    slots[0].dirtyMask.store (0);
    slots[1].dirtyMask.store (0);
}

// Makes both slots equal to the live state, with A active and both clean under the default key.
// Callers hold operationLock.
void SlotModel::fillBothSlotsFromLive()
{
    juce::MemoryBlock live;
    captureLiveState (live);
    storeSlotData (0, live);
    storeSlotData (1, live);
    isStateA.store (true);
    activeSlotIndex.store (0);
    slots[0].presetKey = defaultPresetKey;
    slots[1].presetKey = defaultPresetKey;
    takeBaselinesFromLive();
    slotsPrimed = true;
}

// Loads the start-up preset into both slots. If it is missing or refused, just the baselines are
// taken and slotsPrimed stays unset, which leaves the filling to primeOnFirstPrepare().
void SlotModel::setUpAtConstruction()
{
    const juce::ScopedLock operation (operationLock);
    const auto file = presetStore.resolvePresetFile (defaultPresetKey);
    if (file.existsAsFile())
    {
        muteDirtyTracking (applyMuteMs);
        if (presetStore.loadPresetFile (file) == PresetLoadResult::loaded)
        {
            fillBothSlotsFromLive();
            return;
        }
    }

    // Without the start-up preset the slots stay empty until the first prepare fills one.
    takeBaselinesFromLive();
}

// Runs its work once, however often it is called. Only the inactive slot needs filling, because
// the active one is captured from the parameters when it is left or saved.
void SlotModel::primeOnFirstPrepare()
{
    const juce::ScopedLock operation (operationLock);
    if (slotsPrimed)
        return;

    const auto inactive = 1 - activeSlotIndex.load();
    if (copySlotData (inactive).isEmpty())
    {
        juce::MemoryBlock live;
        captureLiveState (live);
        storeSlotData (inactive, live);
    }
    slotsPrimed = true;
}

// Tries the default key, then a bare "Default", which may also be a user preset, then the first
// listed key. With no presets at all it still returns the default key, so the result can name a
// file that does not exist.
juce::String SlotModel::fallbackPresetKey() const
{
    for (const auto* key : { defaultPresetKey, "Default" })
        if (presetStore.resolvePresetFile (key).existsAsFile())
            return key;

    const auto keys = presetStore.listPresetKeys();
    return keys.isEmpty() ? juce::String (defaultPresetKey) : keys[0];
}
} // namespace kelvo::state

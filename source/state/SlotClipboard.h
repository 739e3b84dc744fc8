#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace kelvo::state
{
/** One slot's state as the A/B state menu copies and pastes it. */
struct SlotClipboardEntry
{
    juce::MemoryBlock slotData; // a slot blob as readSlotSnapshot() makes it; empty before any copy
    juce::String presetKey; // never empty once copied: "Factory/Default" stands in
    bool wasDirty = false;
    bool hadBaseline = false;
    std::vector<float> baseline; // the fifteen baseline values
};

/** The state clipboard shared by every Kelvo instance in the host process, so a slot can be
    carried from one instance to another. Created on first use; every member is safe from any
    thread (the contents are read and written only under the clipboard's own lock, and callers
    work on copies).
*/
class SlotClipboard
{
public:
    static SlotClipboard& instance();

    void store (const SlotClipboardEntry& entry);
    SlotClipboardEntry copy() const;

    /** True when the clipboard holds a slot blob that decodes to a parameter tree. */
    bool canPaste() const;

private:
    SlotClipboard() = default;

    mutable juce::CriticalSection lock;
    SlotClipboardEntry contents;
};
} // namespace kelvo::state

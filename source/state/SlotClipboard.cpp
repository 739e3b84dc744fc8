/*
 * Passes one slot's state between plugin instances through a single process-wide object; entries
 * go in and out as whole copies under its lock, so canPaste() decodes its own copy after the lock
 * is released.
 */
#include "state/SlotClipboard.h"

#include "state/SlotState.h"
#include "state/StateFormat.h"

namespace kelvo::state
{
SlotClipboard& SlotClipboard::instance()
{
    static SlotClipboard clipboard;
    return clipboard;
}

void SlotClipboard::store (const SlotClipboardEntry& entry)
{
    const juce::ScopedLock scope (lock);
    contents = entry;
}

SlotClipboardEntry SlotClipboard::copy() const
{
    const juce::ScopedLock scope (lock);
    return contents;
}

bool SlotClipboard::canPaste() const
{
    const auto blob = copy().slotData;
    return decodeSlotBlob (blob, juce::Identifier (format::paramsTag)).isValid();
}
} // namespace kelvo::state

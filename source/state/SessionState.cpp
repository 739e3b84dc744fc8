/*
 * Turns the two-slot A/B model into one XML blob for the host project and back. Saving first
 * copies the live parameters into the active slot, then writes both slots with their preset keys,
 * dirty masks and baselines. Restoring accepts that session tree or a bare parameter tree, and for
 * a session goes through slot blobs, active index, live parameters, keys and masks, baselines and
 * bypass in that order, because later steps read what earlier ones set. Damaged slots and
 * baselines are reported in the result and do not stop the restore.
 */
#include "state/SlotModel.h"

#include "state/StateFormat.h"
#include "state/StateIdentifiers.h"
#include "state/XmlSafety.h"

#include <KelvoVersion.h>

#include <cmath>
#include <cstring>
#include <optional>

// The session state: what the host stores in its project and hands back.

namespace kelvo::state
{
namespace
{
    const juce::Identifier& liveTreeType = identifiers::paramsTag;
    const std::array<const char*, 2> stateTags { format::stateATag, format::stateBTag };
    const std::array<const char*, 2> baselineTags { format::baselineATag, format::baselineBTag };
    const std::array<const char*, 2> presetAttributes { format::presetAAttribute, format::presetBAttribute };
    const std::array<const char*, 2> dirtyMaskAttributes { format::dirtyMaskAAttribute, format::dirtyMaskBAttribute };

    // Fifteen floats of four bytes make 60 bytes, the one size a decoded baseline may have.
    constexpr size_t baselineBytes = numTracked * sizeof (float);

    void appendTextChild (juce::XmlElement& parent, const char* tag, const juce::String& text)
    {
        parent.createNewChildElement (tag)->addTextElement (text);
    }

    // Shifting writes the low byte first whatever the machine's own byte order: 1.0f has the bits
    // 0x3f800000 and becomes 00 00 80 3f.
    juce::MemoryBlock encodeBaseline (const std::array<float, numTracked>& values)
    {
        juce::MemoryBlock block (baselineBytes, true);
        auto* bytes = static_cast<char*> (block.getData());
        for (size_t i = 0; i < values.size(); ++i)
        {
            juce::uint32 bits = 0;
            std::memcpy (&bits, &values[i], sizeof (float));
            for (size_t k = 0; k < sizeof (float); ++k)
                bytes[i * sizeof (float) + k] = static_cast<char> ((bits >> (8 * k)) & 0xffu);
        }
        return block;
    }

    // Reads the bytes in the order encodeBaseline() wrote them. The block must hold baselineBytes
    // bytes; decodeBaselineText() checks that before calling.
    std::array<float, numTracked> decodeBaseline (const juce::MemoryBlock& block)
    {
        std::array<float, numTracked> values {};
        const auto* bytes = static_cast<const char*> (block.getData());
        for (size_t i = 0; i < values.size(); ++i)
        {
            const auto bits = juce::ByteOrder::littleEndianInt (bytes + i * sizeof (float));
            std::memcpy (&values[i], &bits, sizeof (float));
        }
        return values;
    }

    /** Decodes one STATE_x text into a slot blob in normal form; empty when it is not a valid tree. */
    juce::MemoryBlock decodeSlotText (const juce::String& text)
    {
        juce::MemoryBlock blob;
        if (! decodeBase64Block (text, maxSlotBlobBytes, blob) || blob.isEmpty())
            return {};

        auto tree = decodeSlotBlob (blob, liveTreeType);
        if (! tree.isValid())
            return {};

        // Normalising and encoding again gives a restored slot the same form as one made by
        // captureLiveState().
        normaliseSlotTree (tree);
        juce::MemoryBlock normalised;
        return encodeSlotTree (tree, normalised) ? normalised : juce::MemoryBlock {};
    }

    /** A baseline text is accepted only when it decodes to exactly fifteen finite floats. */
    std::optional<std::array<float, numTracked>> decodeBaselineText (const juce::String& text)
    {
        juce::MemoryBlock block;
        if (! decodeBase64Block (text, baselineBytes, block) || block.getSize() != baselineBytes)
            return std::nullopt;

        const auto values = decodeBaseline (block);
        for (const auto v : values)
            if (! std::isfinite (v))
                return std::nullopt;
        return values;
    }
} // namespace

void SlotModel::writeSession (juce::MemoryBlock& destData)
{
    const juce::ScopedLock operation (operationLock);

    // The bypass travels as its own attribute because applySlotTree() keeps the current bypass, so
    // a slot blob could not bring it back.
    const auto* bypass = parameters.getParameter (params::ids::bypassOn);
    juce::XmlElement root (format::sessionTag);
    root.setAttribute (format::isStateAAttribute, isStateA.load() ? 1 : 0);
    root.setAttribute (format::shortcutsAttribute, uiShortcutsEnabled.load() ? 1 : 0);
    root.setAttribute (format::bypassAttribute, bypass != nullptr && bypass->getValue() > 0.5f ? 1 : 0);

    // Edits made since the last switch are only in the parameters; without this capture the active
    // slot would be saved in an older state.
    juce::MemoryBlock live;
    captureLiveState (live);
    storeSlotData (activeSlotIndex.load(), live);

    for (size_t i = 0; i < 2; ++i)
        appendTextChild (root, stateTags[i], copySlotData (static_cast<int> (i)).toBase64Encoding());

    for (size_t i = 0; i < 2; ++i)
        root.setAttribute (presetAttributes[i], slots[i].presetKey);
    for (size_t i = 0; i < 2; ++i)
        root.setAttribute (dirtyMaskAttributes[i], static_cast<int> (slots[i].dirtyMask.load()));

    for (size_t i = 0; i < 2; ++i)
        appendTextChild (root, baselineTags[i], encodeBaseline (slots[i].copyBaseline()).toBase64Encoding());

    root.setAttribute (format::versionAttribute, kelvo::versionString);
    juce::AudioProcessor::copyXmlToBinary (root, destData);
}

SessionRestoreResult SlotModel::restoreSession (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    const auto xml = kelvo::state::parseXmlBlob (data, static_cast<size_t> (sizeInBytes));
    if (xml == nullptr)
        return {};

    if (xml->hasTagName (format::paramsTag))
    {
        SessionRestoreResult result;
        result.isRestored = restoreBareParameterTree (*xml);
        return result;
    }
    if (xml->hasTagName (format::sessionTag))
        return restoreKelvoState (*xml);
    return {};
}

// Loads a lone parameter tree and makes both slots copies of it, with A active. A tree that
// applySlotTree() rejects leaves the slots as they were.
bool SlotModel::restoreBareParameterTree (const juce::XmlElement& xml)
{
    const juce::ScopedLock operation (operationLock);

    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid() || ! applySlotTree (tree))
        return false;

    fillBothSlotsFromLive();
    // The notice sent inside fillBothSlotsFromLive() comes before slot B's baseline is written, so
    // this one covers the finished state.
    notifyUiStateChanged();
    return true;
}

SessionRestoreResult SlotModel::restoreKelvoState (const juce::XmlElement& xml)
{
    const juce::ScopedLock operation (operationLock);

    SessionRestoreResult result;
    result.isRestored = true;
    const auto bypass = xml.getIntAttribute (format::bypassAttribute, 0);

    // An empty text is an empty slot, as the writer writes one; anything else must decode.
    for (size_t i = 0; i < 2; ++i)
    {
        // A missing child leaves the slot's data alone. Text that fails to decode empties the slot
        // and marks it damaged; blank text empties it without a mark.
        if (const auto* child = xml.getChildByName (stateTags[i]))
        {
            const auto text = child->getAllSubText();
            const auto blob = decodeSlotText (text);
            result.isSlotDamaged[i] = blob.isEmpty() && text.trim().isNotEmpty();
            storeSlotData (static_cast<int> (i), blob);
        }
    }

    const auto restoredA = xml.getBoolAttribute (format::isStateAAttribute, true);
    isStateA.store (restoredA);
    uiShortcutsEnabled.store (xml.getIntAttribute (format::shortcutsAttribute, 1) != 0);
    activeSlotIndex.store (restoredA ? 0 : 1);
    const auto active = activeSlotIndex.load();

    // Without a valid tree in the active slot, the live parameters stay as they are.
    const auto activeTree = decodeSlotBlob (copySlotData (active), liveTreeType);
    if (activeTree.isValid())
        applySlotTree (activeTree);

    std::array<bool, 2> hasMaskAttribute {};
    for (size_t i = 0; i < 2; ++i)
    {
        slots[i].presetKey = xml.getStringAttribute (presetAttributes[i], defaultPresetKey);
        hasMaskAttribute[i] = xml.hasAttribute (dirtyMaskAttributes[i]);
        // Only the fifteen tracked bits mean anything.
        slots[i].dirtyMask.store (xml.getIntAttribute (dirtyMaskAttributes[i], 0) & trackedBitsMask);
    }

    std::array<bool, 2> baselineAccepted {};
    for (size_t i = 0; i < 2; ++i)
    {
        if (const auto* child = xml.getChildByName (baselineTags[i]))
        {
            if (const auto decoded = decodeBaselineText (child->getAllSubText()))
            {
                slots[i].setBaseline (*decoded);
                slots[i].hasBaseline.store (true);
                baselineAccepted[i] = true;
            }
            else
                result.isBaselineDamaged[i] = child->getAllSubText().trim().isNotEmpty();
        }
    }

    // Without a usable baseline A takes the live values, which also clears the mask read for it
    // above; B falls back to A's baseline. This has to follow applySlotTree(), or values from
    // before the restore would become the reference.
    if (! baselineAccepted[0])
        captureBaseline (0);
    if (! baselineAccepted[1])
    {
        slots[1].setBaseline (slots[0].copyBaseline());
        slots[1].hasBaseline.store (true);
    }

    // The mask is rebuilt from the live parameters, which belong to the active slot, so the other
    // slot cannot be handled this way.
    if (! hasMaskAttribute[static_cast<size_t> (active)])
        recomputeDirtyMask (active);

    // Keeps primeOnFirstPrepare() from filling a slot that the session left empty.
    slotsPrimed = true;

    // Set after the slot is applied, since applySlotTree() carried over the bypass that was live
    // before. A session without the attribute switches the bypass off.
    if (auto* bypassParameter = parameters.getParameter (params::ids::bypassOn))
    {
        bypassParameter->beginChangeGesture();
        bypassParameter->setValueNotifyingHost (bypass != 0 ? 1.0f : 0.0f);
        bypassParameter->endChangeGesture();
    }

    notifyUiStateChanged();
    return result;
}
} // namespace kelvo::state

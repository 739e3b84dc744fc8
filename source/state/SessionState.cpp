// KelvoAudioProcessor's session state: what the host stores in its project and hands back.

#include "processor/PluginProcessor.h"
#include "state/XmlSafety.h"

#include <cmath>
#include <cstring>
#include <optional>

namespace
{
using namespace kelvo::state;

const juce::Identifier liveTreeType (kelvo::params::stateType);

// Tag and attribute names shared by the writer and the reader.
const juce::String sessionTag ("KelvoState");
const juce::String isStateAAttribute ("isStateA");
const juce::String shortcutsAttribute ("uiShortcutsEnabled");
const juce::String bypassAttribute ("globalBypassOn");
const juce::String presetAAttribute ("presetAPath");
const juce::String presetBAttribute ("presetBPath");
const juce::String dirtyMaskAAttribute ("dirtyMaskA");
const juce::String dirtyMaskBAttribute ("dirtyMaskB");
const juce::String versionAttribute ("pluginVersion");
const std::array<juce::String, 2> stateTags { "STATE_A", "STATE_B" };
const std::array<juce::String, 2> baselineTags { "BASELINE_A", "BASELINE_B" };
const std::array<juce::String, 2> presetAttributes { presetAAttribute, presetBAttribute };
const std::array<juce::String, 2> dirtyMaskAttributes { dirtyMaskAAttribute, dirtyMaskBAttribute };

constexpr const char* pluginVersion = "1.3.4";
constexpr size_t baselineBytes = numTracked * sizeof (float);

void appendTextChild (juce::XmlElement& parent, const juce::String& tag, const juce::String& text)
{
    parent.createNewChildElement (tag)->addTextElement (text);
}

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

void KelvoAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock operation (slotOperationLock);

    juce::XmlElement root (sessionTag);
    root.setAttribute (isStateAAttribute, isStateA.load() ? 1 : 0);
    root.setAttribute (shortcutsAttribute, uiShortcutsEnabled.load() ? 1 : 0);
    root.setAttribute (bypassAttribute, values.bypassOn->load() > 0.5f ? 1 : 0);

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

    root.setAttribute (versionAttribute, pluginVersion);
    copyXmlToBinary (root, destData);
}

void KelvoAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = kelvo::state::parseXmlBlob (data, static_cast<size_t> (sizeInBytes));
    if (xml == nullptr)
        return;

    if (xml->hasTagName (liveTreeType.toString()))
        restoreBareParameterTree (*xml);
    else if (xml->hasTagName (sessionTag))
        restoreSession (*xml);
}

void KelvoAudioProcessor::restoreBareParameterTree (const juce::XmlElement& xml)
{
    const juce::ScopedLock operation (slotOperationLock);

    auto tree = juce::ValueTree::fromXml (xml);
    if (! tree.isValid() || ! applySlotTree (tree))
        return;

    juce::MemoryBlock live;
    captureLiveState (live);
    storeSlotData (0, live);
    storeSlotData (1, live);
    isStateA.store (true);
    activeSlotIndex.store (0);
    slots[0].presetKey = defaultPresetKey;
    slots[1].presetKey = defaultPresetKey;
    captureBaseline (0);
    slots[1].setBaseline (slots[0].copyBaseline());
    slots[1].hasBaseline.store (true);
    slots[0].dirtyMask.store (0);
    slots[1].dirtyMask.store (0);
    slotsPrimed = true;
    notifyUiStateChanged();
}

void KelvoAudioProcessor::restoreSession (const juce::XmlElement& xml)
{
    const juce::ScopedLock operation (slotOperationLock);

    const auto bypass = xml.getIntAttribute (bypassAttribute, 0);

    for (size_t i = 0; i < 2; ++i)
        if (const auto* child = xml.getChildByName (stateTags[i]))
            storeSlotData (static_cast<int> (i), decodeSlotText (child->getAllSubText()));

    const auto restoredA = xml.getBoolAttribute (isStateAAttribute, true);
    isStateA.store (restoredA);
    uiShortcutsEnabled.store (xml.getIntAttribute (shortcutsAttribute, 1) != 0);
    activeSlotIndex.store (restoredA ? 0 : 1);
    const auto active = activeSlotIndex.load();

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
        }
    }

    if (! baselineAccepted[0])
        captureBaseline (0);
    if (! baselineAccepted[1])
    {
        slots[1].setBaseline (slots[0].copyBaseline());
        slots[1].hasBaseline.store (true);
    }

    if (! hasMaskAttribute[static_cast<size_t> (active)])
        recomputeDirtyMask (active);

    slotsPrimed = true;

    if (auto* bypassParameter = parameters.getParameter (kelvo::params::ids::bypassOn))
    {
        bypassParameter->beginChangeGesture();
        bypassParameter->setValueNotifyingHost (bypass != 0 ? 1.0f : 0.0f);
        bypassParameter->endChangeGesture();
    }

    notifyUiStateChanged();
}

/*
 * Holds the lookup, copying, encoding and comparison steps that slot handling is built on. A slot
 * travels as a binary XML blob: decodeSlotBlob checks and parses it into a tree, normaliseSlotTree
 * strips what a slot must not carry, and encodeSlotTree turns a tree back into a blob. Neither
 * codec function normalises, so a caller that needs the normal form has to ask for it. The dirty
 * test instead finds a parameter's index with trackedIndex and compares integer keys from
 * comparisonKey.
 */
#include "state/SlotState.h"

#include "state/StateIdentifiers.h"
#include "state/XmlSafety.h"

#include <cmath>
#include <limits>

namespace kelvo::state
{
int trackedIndex (const juce::String& id) noexcept
{
    for (int i = 0; i < numTracked; ++i)
        if (id == kTrackedParameterIds[static_cast<size_t> (i)])
            return i;
    return -1;
}

std::array<float, numTracked> SlotState::copyBaseline() const noexcept
{
    // Each float is atomic but the array is not: a copy that overlaps setBaseline can mix old and
    // new values, so a consistent set needs the writer kept out.
    std::array<float, numTracked> values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = baseline[i].load (std::memory_order_relaxed);
    return values;
}

void SlotState::setBaseline (const std::array<float, numTracked>& values) noexcept
{
    // Touches neither hasBaseline nor dirtyMask; the caller keeps those in step.
    for (size_t i = 0; i < values.size(); ++i)
        baseline[i].store (values[i], std::memory_order_relaxed);
}

void normaliseSlotTree (juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    tree.removeProperty (identifiers::isStateAProperty, nullptr);
    tree.removeProperty (identifiers::presetNameProperty, nullptr);
    // Runs from the last child down, so a removal never shifts an index still to be visited.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        // Any child carrying the bypass ID, whatever its tag: the parameter tree binds them all.
        if (tree.getChild (i).getProperty (identifiers::idAttribute).toString() == params::ids::bypassOn)
            tree.removeChild (i, nullptr);
    }
}

juce::ValueTree decodeSlotBlob (const juce::MemoryBlock& blob, const juce::Identifier& type)
{
    if (blob.isEmpty())
        return {};

    const auto xml = parseXmlBlob (blob.getData(), blob.getSize());
    if (xml == nullptr)
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || tree.getType() != type)
        return {};
    return tree;
}

bool encodeSlotTree (const juce::ValueTree& tree, juce::MemoryBlock& out)
{
    out.reset();
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return ! out.isEmpty();
}

juce::int64 comparisonKey (int index, float plainValue) noexcept
{
    constexpr auto offKey = std::numeric_limits<juce::int64>::min();
    const auto v = static_cast<double> (plainValue);
    // Casting NaN or an infinity to an integer is undefined. They all share one key, distinct from
    // the off key.
    if (! std::isfinite (v))
        return offKey + 1;

    switch (index)
    {
        case 0: // inGainDb
        case 1: // clampCeilDb
        case 2: // outGainDb
        case 3: // releaseMs
            // Text with two decimals: v x 100 is exact in double, and rounding it to the nearest
            // integer with ties to even is what the fixed two-decimal text does; -0.00 reads 0.00.
            return static_cast<juce::int64> (std::nearbyint (v * 100.0));
        case 4: // inputHpf
            // The off test uses the rounded value: 9.4 rounds to 9 and is off, while 9.5 rounds to
            // 10 and gets key 10.
            return std::round (v) < 10.0 ? offKey : static_cast<juce::int64> (std::nearbyint (v));
        case 5: // inputLpf
            // Here 20000.4 still gives key 20000, and 20000.5 rounds to 20001 and is off.
            return std::round (v) > 20000.0 ? offKey : static_cast<juce::int64> (std::nearbyint (v));
        default:
            return static_cast<juce::int64> (std::nearbyint (v));
    }
}
} // namespace kelvo::state

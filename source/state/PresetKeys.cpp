/*
 * Splits preset keys such as "Factory/Default" into folder and name, and puts them in order for
 * listing and stepping. groupPresetKeys uses splitPresetKey to send each key to a folder or to the
 * loose list, then orders the folders and their contents. presetBrowseOrder flattens that same
 * grouping, so the stepping order follows the listing. All of it works on the text of the keys
 * alone, without looking at the disk.
 */
#include "state/PresetKeys.h"

#include "state/SlotState.h"

#include <algorithm>

namespace kelvo::state
{
std::optional<PresetKeyParts> splitPresetKey (const juce::String& key)
{
    // One test covers three cases: indexOfChar() gives -1 without a slash, 0 for a leading one,
    // and the last index when nothing follows it.
    const int firstSlash = key.indexOfChar ('/');
    if (firstSlash <= 0 || firstSlash >= key.length() - 1)
        return std::nullopt;

    // "Packs/Bass/Deep" gives "Packs" and "Deep"; the middle level is in neither part.
    // "Packs/Bass/" gets this far but leaves an empty name, which the next check refuses.
    PresetKeyParts parts { key.substring (0, firstSlash), key.fromLastOccurrenceOf ("/", false, false) };
    if (parts.folder.isEmpty() || parts.name.isEmpty())
        return std::nullopt;

    return parts;
}

juce::String presetDisplayName (const juce::String& key)
{
    if (const auto parts = splitPresetKey (key))
        return parts->name;

    return key;
}

int comparePresetNames (const juce::String& a, const juce::String& b)
{
    return a.compareNatural (b, false);
}

PresetGrouping groupPresetKeys (const std::vector<juce::String>& keys)
{
    static const juce::String factoryFolder { "Factory" }, userFolder { "User" };

    PresetGrouping grouping;
    std::vector<PresetGroup> others;
    PresetGroup factory { factoryFolder, {} }, user { userFolder, {} };

    for (const auto& key : keys)
    {
        const auto parts = splitPresetKey (key);
        if (! parts)
        {
            grouping.loose.push_back (key);
            continue;
        }

        PresetGroup* group = nullptr;
        // Folders match by exact case, so "user/Lead" lands among the others, not in User.
        if (parts->folder == factoryFolder)
            group = &factory;
        else if (parts->folder == userFolder)
            group = &user;
        else
        {
            auto found = std::find_if (others.begin(), others.end(), [&parts] (const PresetGroup& g) { return g.folder == parts->folder; });
            if (found == others.end())
            {
                others.push_back ({ parts->folder, {} });
                // push_back() may move the vector's storage, so the iterator is taken afresh
                // before group points at the element.
                found = others.end() - 1;
            }
            group = &*found;
        }
        group->keys.push_back (key);
    }

    const auto byDisplayName = [] (const juce::String& a, const juce::String& b) {
        return comparePresetNames (presetDisplayName (a).toLowerCase(), presetDisplayName (b).toLowerCase()) < 0;
    };

    // "Factory/Default" heads its folder; the rest follow by name.
    std::stable_sort (factory.keys.begin(), factory.keys.end(), [&byDisplayName] (const juce::String& a, const juce::String& b) {
        // When both keys are the default the names decide and neither comes first, which keeps the
        // ordering strict as std::stable_sort requires.
        const bool aDefault = a == defaultPresetKey, bDefault = b == defaultPresetKey;
        if (aDefault != bDefault)
            return aDefault;
        return byDisplayName (a, b);
    });

    for (auto& group : others)
        std::stable_sort (group.keys.begin(), group.keys.end(), byDisplayName);
    std::stable_sort (user.keys.begin(), user.keys.end(), byDisplayName);
    std::stable_sort (others.begin(), others.end(), [] (const PresetGroup& a, const PresetGroup& b) { return a.folder < b.folder; });
    std::stable_sort (grouping.loose.begin(), grouping.loose.end(), [] (const juce::String& a, const juce::String& b) {
        return comparePresetNames (a, b) < 0;
    });

    if (! factory.keys.empty())
        grouping.groups.push_back (std::move (factory));
    // An entry in others is created only for a key that then goes into it, so these groups need no
    // check for being empty.
    for (auto& group : others)
        grouping.groups.push_back (std::move (group));
    if (! user.keys.empty())
        grouping.groups.push_back (std::move (user));

    return grouping;
}

std::vector<juce::String> presetBrowseOrder (const std::vector<juce::String>& keys)
{
    const auto grouping = groupPresetKeys (keys);

    std::vector<juce::String> order;
    for (const auto& group : grouping.groups)
        order.insert (order.end(), group.keys.begin(), group.keys.end());
    order.insert (order.end(), grouping.loose.begin(), grouping.loose.end());

    if (order.empty())
        order.push_back (defaultPresetKey);

    return order;
}
} // namespace kelvo::state

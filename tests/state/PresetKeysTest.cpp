/*
 * Checks how preset keys such as "Factory/Default" are split, shown and put in browsing order. The
 * functions under test take and return plain strings, so no store or folder is set up. Each test
 * walks a table of inputs and expected results.
 */
#include "state/PresetKeys.h"

#include <gtest/gtest.h>

namespace
{
using namespace kelvo::state;

// Lets the tables below spell key lists as plain literals.
std::vector<juce::String> keys (std::initializer_list<const char*> texts)
{
    std::vector<juce::String> out;
    for (auto* t : texts)
        out.emplace_back (t);
    return out;
}

TEST (PresetKeys, SplitsOnlyKeysWithAFolderAndAName)
{
    struct Case
    {
        const char* key;
        bool splits;
        const char* folder;
        const char* name;
    };
    // The folder ends at the first slash and the name starts after the last, so "User/Sub/Deep"
    // loses "Sub". Either part being empty refuses the key.
    const Case cases[] = {
        { "Factory/Default", true, "Factory", "Default" },
        { "User/Sub/Deep", true, "User", "Deep" },
        { "Default", false, "", "" },
        { "/Leading", false, "", "" },
        { "Trailing/", false, "", "" },
        { "A//", false, "", "" },
        { "", false, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto parts = splitPresetKey (c.key);
        ASSERT_EQ (parts.has_value(), c.splits);
        if (c.splits)
        {
            EXPECT_EQ (parts->folder, c.folder);
            EXPECT_EQ (parts->name, c.name);
        }
        // A key that does not split is displayed unchanged.
        EXPECT_EQ (presetDisplayName (c.key), c.splits ? juce::String (c.name) : juce::String (c.key));
    }
}

TEST (PresetKeys, BrowseOrderPutsDefaultFirstUserLastAndLooseKeysAfter)
{
    struct Case
    {
        std::vector<juce::String> input, expected;
    };
    // Sorting ignores case and compares digits as numbers, so 9 precedes 10. Factory/Default is
    // supplied only for an empty list; the second case lacks it and does not gain it.
    const Case cases[] = {
        { keys ({ "User/Zed", "Factory/beta", "Factory/Alpha", "Factory/Default" }),
          keys ({ "Factory/Default", "Factory/Alpha", "Factory/beta", "User/Zed" }) },
        { keys ({ "Loose b", "User/a", "Zoo/x", "Bank/y", "loose A", "Factory/Preset 10", "Factory/Preset 9" }),
          keys ({ "Factory/Preset 9", "Factory/Preset 10", "Bank/y", "Zoo/x", "User/a", "loose A", "Loose b" }) },
        { {}, keys ({ "Factory/Default" }) },
    };

    for (const auto& c : cases)
        EXPECT_EQ (presetBrowseOrder (c.input), c.expected);
}
} // namespace

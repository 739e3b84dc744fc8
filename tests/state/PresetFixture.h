#pragma once

#include "helpers/ParameterHost.h"
#include "state/FactoryPresets.h"
#include "state/PresetStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvo::test
{
/** A temporary preset root (never the real one) with a parameter tree and a store on it. */
class PresetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kelvo-presets-test", "");
        ASSERT_TRUE (folder.createDirectory());
        root = folder.getChildFile ("Presets");
        outside = folder.getChildFile ("outside");
        ASSERT_TRUE (outside.createDirectory());
    }

    void TearDown() override
    {
        store.reset();
        folder.deleteRecursively();
    }

    PresetStore& openStore()
    {
        store = std::make_unique<PresetStore> (host.state, root);
        return *store;
    }

    /** Writes text into a file below the root, creating folders on the way. */
    juce::File writeRootFile (const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = root.getChildFile (relativePath);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    /** The live tree as text: equal texts mean an unchanged state. */
    juce::String liveStateText() { return host.state.copyState().toXmlString(); }

    ParameterHost host;
    std::unique_ptr<PresetStore> store;
    juce::File folder, root, outside;
};
} // namespace kelvo::test

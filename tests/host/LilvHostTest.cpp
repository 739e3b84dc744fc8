// Drives the built LV2 bundle through lilv, a host library independent of JUCE: the plug-in must
// instantiate with the features it declares and return audio through its ports, and its Turtle
// must read as a host reads it.

#include "helpers/BuiltPaths.h"

#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
/** The plug-in keeps its preset folders in the user's home, so this executable, which does not use
    the shared test main, points HOME at a temporary folder of its own as well.
*/
class TemporaryHome : public ::testing::Environment
{
public:
    // The framework calls this once, before the first test starts, so the variables are in place
    // before lilv loads any plug-in code.
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the string must be writable, and
        // afterwards it holds the name of the folder that was created.
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvo-lilv-home-XXXXXX").string();
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        home = pattern;
        setenv ("HOME", home.c_str(), 1);
        // Both XDG folders are replaced too, because values inherited from the caller would
        // otherwise still point outside the temporary home.
        setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    }

    void TearDown() override
    {
        // With an error code passed in, a folder that cannot be removed does not throw out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all (home, ec);
    }

private:
    std::string home;
};

// Registered while statics are initialised, before any test runs; the framework takes ownership of
// the object and deletes it.
[[maybe_unused]] auto* const temporaryHome = ::testing::AddGlobalTestEnvironment (new TemporaryHome);

/** The smallest URID map a host can offer. */
struct UridMap
{
    std::map<std::string, LV2_URID> ids;

    // Static so that it fits the C callback, with the map object passed as the handle. A known URI
    // gets its earlier number back; a new one gets the map's size plus one, so the first is 1 and
    // the second 2. Zero is never handed out, as LV2 reserves it for "no URID".
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& self = *static_cast<UridMap*> (handle);
        const auto found = self.ids.find (uri);
        if (found != self.ids.end())
            return found->second;
        const auto id = static_cast<LV2_URID> (self.ids.size() + 1);
        self.ids.emplace (uri, id);
        return id;
    }
};

/** The bundle under test: the built one, or the one named by KELVO_TEST_LV2_BUNDLE (an installed
    or unpacked copy).
*/
std::filesystem::path lv2Bundle()
{
    // A variable that is set but empty counts as unset.
    if (const auto* chosen = std::getenv ("KELVO_TEST_LV2_BUNDLE"); chosen != nullptr && *chosen != 0)
        return chosen;
    return kelvo::test::built::lv2Bundle;
}

/** A lilv world that sees only the folder holding the bundle under test. */
class LilvHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must be set before lilv_world_load_all, which searches the folders it lists. It names
        // the bundle's parent, since lilv looks for bundles inside each folder.
        setenv ("LV2_PATH", lv2Bundle().parent_path().c_str(), 1);
        world = lilv_world_new();
        lilv_world_load_all (world);

        uri = lilv_new_uri (world, KELVO_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        ASSERT_NE (plugin, nullptr) << "lilv does not find " << KELVO_LV2_URI << " in " << lv2Bundle().parent_path();
    }

    void TearDown() override
    {
        // The node belongs to the world, so it is freed first.
        lilv_node_free (uri);
        lilv_world_free (world);
    }

    LilvWorld* world = nullptr;
    LilvNode* uri = nullptr;
    // Borrowed from the world's plug-in list, so it is never freed here and is valid only as long
    // as the world.
    const LilvPlugin* plugin = nullptr;
};

TEST_F (LilvHost, PresetsHaveLabelsAndTheMakerAMailAddress)
{
    LilvNode* presetClass = lilv_new_uri (world, LV2_PRESETS__Preset);
    LilvNode* label = lilv_new_uri (world, LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related (plugin, presetClass);
    ASSERT_NE (presets, nullptr);
    EXPECT_GE (lilv_nodes_size (presets), 1u);

    LILV_FOREACH (nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get (presets, i);
        // A preset's details may sit in a file of their own that loading the world does not read;
        // the label query below needs them loaded first.
        lilv_world_load_resource (world, preset);
        LilvNodes* labels = lilv_world_find_nodes (world, preset, label, nullptr);
        ASSERT_EQ (lilv_nodes_size (labels), 1u) << lilv_node_as_uri (preset);
        EXPECT_STRNE (lilv_node_as_string (lilv_nodes_get_first (labels)), "") << lilv_node_as_uri (preset);
        lilv_nodes_free (labels);
    }
    lilv_nodes_free (presets);

    // A bare address would be read as a file inside the bundle.
    LilvNode* email = lilv_plugin_get_author_email (plugin);
    ASSERT_NE (email, nullptr);
    // Fatal, because lilv_node_as_uri returns null for other kinds of node and a std::string
    // cannot be built from null.
    ASSERT_TRUE (lilv_node_is_uri (email));
    EXPECT_EQ (std::string (lilv_node_as_uri (email)), "mailto:support@tavlab.example");
    lilv_node_free (email);

    lilv_node_free (label);
    lilv_node_free (presetClass);
}

TEST_F (LilvHost, InstantiatesAndProcessesAudio)
{
    LilvNode* name = lilv_plugin_get_name (plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Kelvo");
    lilv_node_free (name);

    UridMap uridMap;
    // The plug-in and the test share this one map, so the numbers the test writes into options and
    // atom buffers mean the same URIs to both.
    LV2_URID_Map mapFeatureData { &uridMap, &UridMap::map };
    constexpr int blockSize = 256;
    const int32_t maxBlock = blockSize;
    // The option holds a pointer to maxBlock rather than its value, and the entry with key 0 and a
    // null value ends the list.
    const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), UridMap::map (&uridMap, LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    LV2_Feature mapFeature { LV2_URID__map, &mapFeatureData };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, 48000.0, features);
    ASSERT_NE (instance, nullptr);

    LilvNode* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    LilvNode* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

    // Adding a channel may move the inner vectors, but each keeps its heap block, so pointers
    // already connected to ports stay valid.
    std::vector<std::vector<float>> audioIn, audioOut;
    // Sized for every port up front and never resized, because ports keep the addresses of single
    // elements.
    std::vector<float> controls (lilv_plugin_get_num_ports (plugin), 0.0f);
    struct AtomBuffer
    {
        // The room directly follows the sequence header, giving the plug-in one continuous block
        // to write events into.
        LV2_Atom_Sequence sequence;
        uint8_t room[8192];
    };
    std::vector<AtomBuffer> atoms (lilv_plugin_get_num_ports (plugin));

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
        {
            auto& list = isInput ? audioIn : audioOut;
            list.emplace_back (blockSize, 0.0f);
            lilv_instance_connect_port (instance, i, list.back().data());
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            auto& atom = atoms[i];
            atom.sequence.body.unit = 0;
            atom.sequence.body.pad = 0;
            atom.sequence.atom.type = UridMap::map (&uridMap, isInput ? LV2_ATOM__Sequence : LV2_ATOM__Chunk);
            // An input announces just the sequence body, which means no events; an output
            // announces the 8192 bytes the plug-in may fill.
            atom.sequence.atom.size = isInput ? sizeof (LV2_Atom_Sequence_Body) : sizeof (atom.room);
            lilv_instance_connect_port (instance, i, &atom);
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            LilvNode* defaultValue = nullptr;
            lilv_port_get_range (plugin, port, &defaultValue, nullptr, nullptr);
            // Each control starts at the default its Turtle declares, which the pass-through check
            // at the end relies on.
            controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
            lilv_node_free (defaultValue);
            lilv_instance_connect_port (instance, i, &controls[i]);
        }
    }

    // The loops below index two channels each way, so any other count must stop the test here.
    ASSERT_EQ (audioIn.size(), 2u);
    ASSERT_EQ (audioOut.size(), 2u);

    lilv_instance_activate (instance);
    float largestError = 0.0f;
    float outputPeak = 0.0f;
    for (int block = 0; block < 40; ++block)
    {
        // The phase runs on across blocks: block 1 begins at sample 256. At 48000 Hz, 0.0576
        // radians per sample is about 440 Hz. The second channel is one radian ahead, so swapped
        // channels would show up as an error.
        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                audioIn[ch][static_cast<size_t> (i)] = 0.25f * std::sin (0.0576f * static_cast<float> (block * blockSize + i) + static_cast<float> (ch));

        for (size_t p = 0; p < atoms.size(); ++p)
            if (atoms[p].sequence.atom.type == UridMap::map (&uridMap, LV2_ATOM__Chunk))
                atoms[p].sequence.atom.size = sizeof (atoms[p].room);

        lilv_instance_run (instance, blockSize);

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < static_cast<size_t> (blockSize); ++i)
            {
                // Compares equal sample positions, so a delay in the plug-in would count as an
                // error just as a change in level would.
                largestError = std::max (largestError, std::abs (audioOut[ch][i] - audioIn[ch][i]));
                outputPeak = std::max (outputPeak, std::abs (audioOut[ch][i]));
            }
    }
    lilv_instance_deactivate (instance);

    // At the default settings a quiet sine passes unchanged.
    EXPECT_NEAR (outputPeak, 0.25f, 1.0e-3f);
    EXPECT_LT (largestError, 1.0e-4f);

    // Freed before TearDown releases the world the plug-in came from.
    lilv_instance_free (instance);
    for (auto* node : { audioClass, controlClass, atomClass, inputClass })
        lilv_node_free (node);
}
} // namespace

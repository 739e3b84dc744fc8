/*
 * Checks how the plug-in's parameters convert between the forms a host deals with: the normalised
 * value from 0 to 1, the plain value in Hz, ms or dB, and the text shown or typed. Tests of
 * registered parameters look them up by ID in a live processor, so range, snapping and text
 * functions are exercised together, while the frequency parser, snap and text helpers are also
 * called directly. The remaining tests pin what a host stores or displays: parameter order,
 * groups, IDs, names and defaults. Changing a range, an off zone or an ID changes a number or
 * string expected here.
 */
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <limits>

namespace params = kelvo::params;

namespace
{
class ParametersTest : public ::testing::Test
{
protected:
    // The test framework builds a new fixture for each test, so a test starts with parameters at
    // their defaults and can't see values set by another one.
    KelvoAudioProcessor processor;

    // Finds the parameter in the processor's value tree. The reference points into the processor,
    // so it must not outlive the fixture.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};

// One point on a parameter's curve. The unit of the plain value depends on the ID: Hz for the
// filters, ms for the release, dB for the gains and the ceiling.
struct MappingCase
{
    const char* id;
    float normalised;
    float plain;
};

class NormalisedToPlain : public ParametersTest
    , public ::testing::WithParamInterface<MappingCase>
{
};

TEST_P (NormalisedToPlain, MapsAsTheHostSeesIt)
{
    const auto& c = GetParam();
    EXPECT_NEAR (parameter (c.id).convertFrom0to1 (c.normalised), c.plain, 1.0e-3f);
}

// Each filter gives up 0.02 of its travel to an off zone, the high-pass at the bottom and the
// low-pass at the top. At 0.51 the high-pass is halfway along the rest, (0.51 - 0.02) / 0.98 =
// 0.5, and reads 200 Hz; the low-pass is halfway at 0.98 / 2 = 0.49 and reads 2000 Hz. The release
// curve changes at 0.5: 0.75 is half of the upper travel but covers a quarter of the upper span,
// 150 + 1850 * 0.25 = 612.5 ms.
INSTANTIATE_TEST_SUITE_P (Mappings,
                          NormalisedToPlain,
                          ::testing::Values (MappingCase { params::ids::inputHpf, 0.0f, 0.0f },
                                             MappingCase { params::ids::inputHpf, 0.02f, 0.0f },
                                             MappingCase { params::ids::inputHpf, 0.0201f, 10.0f },
                                             MappingCase { params::ids::inputHpf, 0.51f, 200.0f },
                                             MappingCase { params::ids::inputHpf, 1.0f, 20000.0f },
                                             MappingCase { params::ids::inputLpf, 0.0f, 10.0f },
                                             MappingCase { params::ids::inputLpf, 0.49f, 2000.0f },
                                             MappingCase { params::ids::inputLpf, 0.98f, 20001.0f },
                                             MappingCase { params::ids::inputLpf, 0.99f, 20001.0f },
                                             MappingCase { params::ids::releaseMs, 0.0f, 1.0f },
                                             MappingCase { params::ids::releaseMs, 0.5f, 150.0f },
                                             MappingCase { params::ids::releaseMs, 0.75f, 612.5f },
                                             MappingCase { params::ids::releaseMs, 1.0f, 2000.0f },
                                             MappingCase { params::ids::clampCeilDb, 0.5f, -15.0f },
                                             MappingCase { params::ids::inGainDb, 0.75f, 15.0f }));

TEST_F (ParametersTest, PlainToNormalisedInvertsTheCurves)
{
    // Compared exactly, without a tolerance: 150 ms is the joint of the release curve and also its
    // default, so it has to land on 0.5 itself.
    EXPECT_EQ (parameter (params::ids::releaseMs).convertTo0to1 (150.0f), 0.5f);

    for (const auto* id : { params::ids::releaseMs, params::ids::inputHpf, params::ids::inputLpf })
    {
        auto& p = parameter (id);
        for (int i = 0; i <= 200; ++i)
        {
            // The round trip is judged on plain values because the off zones can't be inverted:
            // steps 0 to 4 of the high-pass (0.0 to 0.02) all read 0 Hz, so the normalised value
            // they came from is lost.
            const auto plainValue = p.convertFrom0to1 (static_cast<float> (i) / 200.0f);
            const auto again = p.convertFrom0to1 (p.convertTo0to1 (plainValue));
            // The allowed error is 1 unit up to 10000 and one part in ten thousand above that, so
            // 2 Hz at 20000 Hz, where the same normalised rounding error moves the plain value
            // further.
            EXPECT_NEAR (again, plainValue, std::max (1.0f, plainValue * 1.0e-4f)) << id << " at step " << i;
        }
    }
}

TEST_F (ParametersTest, TheFilterLimitsSurviveARoundTripThroughNormalisedValues)
{
    // The edge of an off zone reads as off, so the frequencies next to it must map inside: a
    // saved 10 Hz high-pass or 20000 Hz low-pass comes back as itself.
    struct Case
    {
        const char* id;
        float hz;
        const char* text;
    };
    // Off is stored as a plain value outside 10 to 20000 Hz: 0 for the high-pass and 20001, one
    // above the top, for the low-pass. The pairs on either side of an off zone must therefore keep
    // different texts.
    const Case cases[] = {
        { params::ids::inputHpf, 10.0f, "10" },
        { params::ids::inputHpf, 20000.0f, "20000" },
        { params::ids::inputLpf, 10.0f, "10" },
        { params::ids::inputLpf, 20000.0f, "20000" },
        { params::ids::inputHpf, 0.0f, "OFF" },
        { params::ids::inputLpf, 20001.0f, "OFF" },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        const auto normalised = p.convertTo0to1 (c.hz);
        EXPECT_EQ (p.getText (normalised, 16), c.text) << c.id << " " << c.hz;
        // Sends the value through plain and back once more before reading it. A limit that only
        // just escaped the off zone the first time could otherwise slip into it when a session is
        // saved and loaded again.
        EXPECT_EQ (p.getText (p.convertTo0to1 (p.convertFrom0to1 (normalised)), 16), c.text) << c.id << " " << c.hz;
    }
}

struct TextCase
{
    const char* id;
    const char* text;
    float plain;
};

class TextToValue : public ParametersTest
    , public ::testing::WithParamInterface<TextCase>
{
};

TEST_P (TextToValue, ParsesTypedText)
{
    const auto& c = GetParam();
    auto& p = parameter (c.id);
    // The parameter returns a normalised value for the text, so it is turned back to plain before
    // comparing. The expected number thus includes the snapping and clamping of the range, not
    // just the parsing.
    EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValueForText (c.text)), c.plain) << '"' << c.text << '"';
}

// Text that can't be parsed counts as 0, which each filter then fits to its own range: "2k" turns
// the high-pass off but puts the low-pass at 10 Hz. The same fitting makes "25000" the top
// frequency for the high-pass and off for the low-pass. Some endings are dropped before parsing,
// in either case and with or without a space, so "300 DB" is 300, while "Hz" and "k" are not among
// them and make the whole text invalid.
INSTANTIATE_TEST_SUITE_P (FilterTexts,
                          TextToValue,
                          ::testing::Values (TextCase { params::ids::inputHpf, "Off", 0.0f },
                                             TextCase { params::ids::inputHpf, "OFF", 0.0f },
                                             TextCase { params::ids::inputHpf, " off ", 0.0f },
                                             TextCase { params::ids::inputLpf, "Off", 20001.0f },
                                             TextCase { params::ids::inputLpf, " off ", 20001.0f },
                                             TextCase { params::ids::inputHpf, "5", 0.0f },
                                             TextCase { params::ids::inputHpf, "25000", 20000.0f },
                                             TextCase { params::ids::inputLpf, "25000", 20001.0f },
                                             TextCase { params::ids::inputHpf, "120Hz", 0.0f },
                                             TextCase { params::ids::inputHpf, "2k", 0.0f },
                                             TextCase { params::ids::inputLpf, "120 Hz", 10.0f },
                                             TextCase { params::ids::inputLpf, "2k", 10.0f },
                                             TextCase { params::ids::inputHpf, "300dB", 300.0f },
                                             TextCase { params::ids::inputHpf, "300 DB", 300.0f },
                                             TextCase { params::ids::inputHpf, "300ms", 300.0f },
                                             TextCase { params::ids::inputHpf, "300 Sec", 300.0f },
                                             TextCase { params::ids::inputLpf, "300 sec", 300.0f },
                                             TextCase { params::ids::inputLpf, "300s", 300.0f },
                                             TextCase { params::ids::inputLpf, "300x", 300.0f },
                                             TextCase { params::ids::inputLpf, "300 %", 300.0f },
                                             TextCase { params::ids::inputHpf, "+150.4", 150.0f },
                                             TextCase { params::ids::inputHpf, "", 0.0f },
                                             TextCase { params::ids::inputHpf, "1.2.3", 0.0f },
                                             TextCase { params::ids::inputHpf, "1-2", 0.0f },
                                             TextCase { params::ids::inputHpf, "-", 0.0f }));

// The strict parser reports failure as an empty optional, so a caller can tell bad text from a
// typed 0; parseFrequencyText folds both into 0.0. A sign and a missing leading digit are
// accepted, an exponent or an inner space is not.
TEST (FrequencyParser, AcceptsOnlyPlainNumbers)
{
    EXPECT_EQ (params::tryParseFrequencyText ("440"), 440.0);
    EXPECT_EQ (params::tryParseFrequencyText ("-.5"), -0.5);
    EXPECT_FALSE (params::tryParseFrequencyText ("1e3").has_value());
    EXPECT_FALSE (params::tryParseFrequencyText ("12 34").has_value());
    EXPECT_FALSE (params::tryParseFrequencyText ("ms").has_value());
    EXPECT_EQ (params::parseFrequencyText ("abc"), 0.0);
}

TEST (FilterValues, SnapAndTextFollowTheRounding)
{
    // Snapping rounds to whole Hz and then applies the limits. For the low-pass the rounding
    // decides between the top frequency and off: 20000.4 becomes 20000, but 20000.6 becomes 20001,
    // which is off.
    EXPECT_EQ (params::hpfSnap (199.6f), 200.0f);
    EXPECT_EQ (params::hpfSnap (9.4f), 0.0f);
    EXPECT_EQ (params::hpfSnap (25000.0f), 20000.0f);
    EXPECT_EQ (params::lpfSnap (20000.4f), 20000.0f);
    EXPECT_EQ (params::lpfSnap (20000.6f), 20001.0f);
    EXPECT_EQ (params::lpfSnap (3.0f), 10.0f);

    EXPECT_EQ (params::hpfToText (0.0f), "OFF");
    EXPECT_EQ (params::hpfToText (9.4f), "OFF");
    EXPECT_EQ (params::hpfToText (199.6f), "200");
    EXPECT_EQ (params::lpfToText (20001.0f), "OFF");
    EXPECT_EQ (params::lpfToText (20000.0f), "20000");
    // A half rounds up here; rounding halves to the even neighbour would give 1234.
    EXPECT_EQ (params::lpfToText (1234.5f), "1235");
}

TEST_F (ParametersTest, NonFiniteValuesGiveTheTextOfARangeEnd)
{
    // A host or a damaged file can hand in NaN; the texts must not cast it to an integer.
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    for (const auto* id : { params::ids::inputHpf, params::ids::inputLpf, params::ids::releaseMs })
        EXPECT_EQ (parameter (id).getText (nan, 16), parameter (id).getText (0.0f, 16)) << id;

    // These helpers take plain values, where NaN means off for both filters. The loop above passes
    // NaN as a normalised value, which reads like 0.0, so the low-pass parameter shows its bottom
    // frequency there instead of OFF.
    EXPECT_EQ (params::hpfToText (nan), "OFF");
    EXPECT_EQ (params::hpfToText (inf), "20000");
    EXPECT_EQ (params::lpfToText (nan), "OFF");
    EXPECT_EQ (params::lpfToText (-inf), "10");
    EXPECT_EQ (params::hpfSnap (nan), 0.0f);
    EXPECT_EQ (params::lpfSnap (nan), 20001.0f);
}

TEST_F (ParametersTest, HostSeesSixteenParametersInOrderWithGroups)
{
    const auto& all = processor.getParameters();
    // Stops the test on a wrong count, since the loop below indexes both lists up to 15.
    ASSERT_EQ (all.size(), 16);
    for (int i = 0; i < 16; ++i)
    {
        // The base parameter type carries no paramID, hence the cast.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (all[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, params::hostOrder[static_cast<size_t> (i)]);
    }

    struct Group
    {
        const char* id;
        const char* name;
        juce::StringArray members;
    };
    // The IDs are written out instead of taken from the constants, so editing a constant's value
    // fails here. The string arrays compare in order, which makes the sequence inside a group part
    // of the check as well.
    const std::vector<Group> groups {
        { "general", "General", { "inGainDb", "outGainDb", "bypassOn" } },
        { "mainLimiter", "Main Limiter", { "clampCeilDb", "releaseMs" } },
        { "advanced", "Advanced", { "inputHpf", "inputLpf", "safeLimiterMode", "clampLinkMode" } },
        { "character", "Character", { "warm", "clara", "mode", "trafo", "tube", "grit", "fx" } },
    };

    const auto& tree = processor.getParameterTree();
    ASSERT_EQ (tree.getSubgroups (false).size(), 4);
    for (size_t g = 0; g < groups.size(); ++g)
    {
        const auto* group = tree.getSubgroups (false)[static_cast<int> (g)];
        EXPECT_EQ (group->getID(), groups[g].id);
        EXPECT_EQ (group->getName(), groups[g].name);
        EXPECT_EQ (group->getSeparator(), "/");
        juce::StringArray ids;
        for (auto* p : group->getParameters (false))
            ids.add (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID);
        EXPECT_EQ (ids, groups[g].members) << groups[g].id;
    }
}

TEST_F (ParametersTest, HostTextsAlwaysReadAsAValueInRange)
{
    // The framework's number reader takes "nan" (and what starts with it) as NaN; it reads as 0
    // like any other text that is not a number. Infinities are a range end.
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };
    // "1e999" is beyond the largest double and reads as infinity, so the input gain ends at its
    // maximum of 30 dB. "nan" counts as 0, which lies below the release range and becomes its
    // minimum of 1 ms.
    const Case cases[] = {
        { params::ids::inGainDb, "nan", 0.0f },
        { params::ids::outGainDb, "nan5 dB", 0.0f },
        { params::ids::clampCeilDb, "-NaN", 0.0f },
        { params::ids::releaseMs, "nan", 1.0f },
        { params::ids::inGainDb, "abc", 0.0f },
        { params::ids::inGainDb, "1e999", 30.0f },
        { params::ids::releaseMs, "-1e999", 1.0f },
        { params::ids::outGainDb, "-4.5", -4.5f },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter (c.id);
        const auto value = p.getValueForText (c.text);
        // Ends the test before a NaN could be passed on to the range conversion.
        ASSERT_TRUE (std::isfinite (value)) << c.id << " '" << c.text << "'";
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (value), c.plain) << c.id << " '" << c.text << "'";
    }
}

TEST_F (ParametersTest, NamesDefaultsAndHostTexts)
{
    struct Expected
    {
        const char* id;
        const char* name;
        float defaultNormalised;
        const char* defaultText;
    };
    // The limiter mode runs from 0 to 2, so its default of 0.5 is the middle choice. A null text
    // skips the text check for that row; the release default is checked in ms below.
    const Expected table[] {
        { "inGainDb", "Input", 0.5f, "0.00" },
        { "outGainDb", "Output", 0.5f, "0.00" },
        { "bypassOn", "Bypass", 0.0f, "Off" },
        { "clampCeilDb", "Clamp", 1.0f, "0.00" },
        { "releaseMs", "Release", 0.5f, nullptr },
        { "inputHpf", "HPF", 0.0f, "OFF" },
        { "inputLpf", "LPF", 1.0f, "OFF" },
        { "safeLimiterMode", "Limiter Mode", 0.5f, "Safe" },
        { "clampLinkMode", "Clamp Link", 0.0f, "Stereo" },
        { "warm", "Warm", 0.0f, "Off" },
        { "clara", "Clara", 0.0f, "Off" },
        { "mode", "Mode", 0.0f, "Modern" },
        { "trafo", "Trafo", 0.0f, "Off" },
        { "tube", "Tube", 0.0f, "Off" },
        { "grit", "Grit", 0.0f, "Off" },
        { "fx", "FX", 0.0f, "Off" },
    };

    for (const auto& e : table)
    {
        auto& p = parameter (e.id);
        EXPECT_EQ (p.getName (64), e.name);
        EXPECT_FLOAT_EQ (p.getDefaultValue(), e.defaultNormalised) << e.id;
        // The current value must equal the default too, which holds because nothing has touched
        // this fresh processor.
        EXPECT_FLOAT_EQ (p.getValue(), e.defaultNormalised) << e.id;
        if (e.defaultText != nullptr)
        {
            EXPECT_EQ (p.getText (p.getDefaultValue(), 32), e.defaultText) << e.id;
        }
    }

    EXPECT_FLOAT_EQ (parameter (params::ids::releaseMs).convertFrom0to1 (parameter (params::ids::releaseMs).getDefaultValue()), 150.0f);
    EXPECT_FLOAT_EQ (parameter (params::ids::clampCeilDb).getNormalisableRange().interval, 0.01f);
    // An interval of 0 means the range has no steps, so the release time is continuous, unlike the
    // ceiling with its steps of 0.01 dB.
    EXPECT_EQ (parameter (params::ids::releaseMs).getNormalisableRange().interval, 0.0f);
}
} // namespace

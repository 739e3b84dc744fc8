/*
 * Drives the editor's level and gain-reduction meters tick by tick and checks what they show. A
 * test stores readings in the processor's atomics and bumps its update counter through publish,
 * then calls uiTick, which moves the displayed values; dot brightness and painted pixels follow
 * from those. When the counter stops moving, the sixth tick drops the readings, so longer runs go
 * through settle, which keeps it moving. The layout checks rely on both meters using the same grid
 * of two columns by fifteen dots.
 */
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "ui/Palette.h"

#include "UiTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using LevelMeter = KelvoAudioProcessorEditor::KelvoLEDBar;
using ReductionMeter = KelvoAudioProcessorEditor::KelvoGRBar;

class MeterTest : public ::testing::Test
{
protected:
    // Tests build their meters as locals on this object's address, so it has to outlive them; as a
    // fixture member it does.
    KelvoAudioProcessor processor;

    // Gain reduction is given as zero or negative decibels. The counter goes up last, so a meter
    // that sees a new count finds all four readings in place.
    void publish (float levelL, float levelR, float grL = 0.0f, float grR = 0.0f)
    {
        processor.outputLevelDb[0].store (levelL);
        processor.outputLevelDb[1].store (levelR);
        processor.totalGainReductionDb[0].store (grL);
        processor.totalGainReductionDb[1].store (grR);
        processor.meterUpdateCount.fetch_add (1);
    }

    // Raises the counter on each tick without touching the readings, so they count as fresh; with
    // plain uiTick calls the sixth would already replace them with silence. A fall from -45 to -80
    // dB at 1.3125 dB per tick takes 27 ticks, well within the default of 120.
    template <typename Meter>
    void settle (Meter& m, int ticks = 120)
    {
        for (int i = 0; i < ticks; ++i)
        {
            processor.meterUpdateCount.fetch_add (1);
            m.uiTick();
        }
    }
};
} // namespace

TEST (MeterMath, SegmentLight)
{
    EXPECT_FLOAT_EQ (meter::segmentLight (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (meter::segmentLight (0.1f), 0.0f); // eased to 0.028, below the 8 % gap
    EXPECT_NEAR (meter::segmentLight (0.5f), 0.4743f, 0.0005f);
    EXPECT_FLOAT_EQ (meter::segmentLight (1.0f), 0.92f);
    EXPECT_FLOAT_EQ (meter::segmentLight (2.0f), 0.92f);
}

TEST_F (MeterTest, LayoutAt272And140PixelsAndCentredWhenTaller)
{
    LevelMeter level (&processor);
    ReductionMeter reduction (&processor);

    // One pixel of border on each side leaves 46 x 138. Fifteen dots of 17 units with 14 gaps of
    // 1.5 make 276 units, so the scale is 138 / 276 = 0.5: dots of 8.5 and gaps of 0.75.
    level.setSize (48, 140);
    reduction.setSize (48, 140);
    EXPECT_FLOAT_EQ (level.getSegmentRect (0, 0).getWidth(), 8.5f);
    EXPECT_FLOAT_EQ (level.getSegmentRect (0, 1).getY() - level.getSegmentRect (0, 0).getY(), -(8.5f + 0.75f));
    EXPECT_FLOAT_EQ (level.getSegmentRect (1, 0).getX() - level.getSegmentRect (0, 0).getX(), 8.5f + 0.75f);
    // Two scaled columns and their gap take 17.75 of the 46 pixels; half of the rest plus the
    // border pixel gives 15.125.
    EXPECT_FLOAT_EQ (level.getSegmentRect (0, 0).getX(), (46.0f - 17.75f) / 2.0f + 1.0f);
    // Level dot 0 sits at the bottom, reduction dot 0 at the top.
    EXPECT_GT (level.getSegmentRect (0, 0).getY(), level.getSegmentRect (0, 14).getY());
    EXPECT_LT (reduction.getSegmentRect (0, 0).getY(), reduction.getSegmentRect (0, 14).getY());
    EXPECT_FLOAT_EQ (reduction.getSegmentRect (0, 0).getY(), level.getSegmentRect (0, 14).getY());

    level.setSize (48, 272);
    const float k = 270.0f / 276.0f;
    EXPECT_FLOAT_EQ (level.getSegmentRect (0, 0).getWidth(), 17.0f * k);
    EXPECT_NEAR (level.getSegmentRect (0, 14).getY(), 1.0f, 1e-4f);
    EXPECT_NEAR (level.getSegmentRect (0, 0).getBottom(), 271.0f, 1e-3f);

    // The scale stops at 1: the dots stay at 17, and half of the spare 122 pixels plus the border
    // puts the top dot at 62.
    level.setSize (48, 400);
    EXPECT_FLOAT_EQ (level.getSegmentRect (0, 0).getWidth(), 17.0f);
    EXPECT_FLOAT_EQ (level.getSegmentRect (0, 14).getY(), (398.0f - 276.0f) / 2.0f + 1.0f);
}

TEST_F (MeterTest, LevelJumpsUpFallsAtItsRateAndGoesSilentWhenStale)
{
    LevelMeter m (&processor);
    m.setSize (48, 272);

    publish (-10.0f, -20.0f);
    m.uiTick();
    EXPECT_FLOAT_EQ (m.getDisplayDb (0), -10.0f);
    EXPECT_FLOAT_EQ (m.getDisplayDb (1), -20.0f);

    // The left channel drops by one tick's fall instead of going to -40 at once; the right one
    // rises and is taken in full.
    publish (-40.0f, 3.0f);
    m.uiTick();
    EXPECT_FLOAT_EQ (m.getDisplayDb (0), -11.3125f);
    EXPECT_FLOAT_EQ (m.getDisplayDb (1), 3.0f);

    // NaN must not reach the display: the right channel treats it as a drop and falls one step,
    // from 3 to 1.6875 dB.
    publish (12.0f, std::numeric_limits<float>::quiet_NaN());
    m.uiTick();
    EXPECT_FLOAT_EQ (m.getDisplayDb (0), 6.0f); // clamped to +6
    EXPECT_FLOAT_EQ (m.getDisplayDb (1), 3.0f - 1.3125f);

    // The counter stops: five ticks keep the last readings, the sixth takes silence.
    for (int i = 0; i < 5; ++i)
        m.uiTick();
    EXPECT_FLOAT_EQ (m.getDisplayDb (0), 6.0f);
    // The stored left reading is still 12 dB; only the unchanged counter makes this tick start the
    // fall.
    m.uiTick();
    EXPECT_FLOAT_EQ (m.getDisplayDb (0), 6.0f - 1.3125f);
}

TEST_F (MeterTest, ReductionJumpsDownRecoversAtItsRateAndMonoMirrorsLeft)
{
    ReductionMeter m (&processor);
    m.setSize (48, 272);

    publish (0.0f, 0.0f, -12.0f, -3.0f);
    m.uiTick();
    EXPECT_FLOAT_EQ (m.getDisplayDb (0), -12.0f);
    EXPECT_FLOAT_EQ (m.getDisplayDb (1), -3.0f);

    // Reduction runs the other way round: a deeper value shows at once, a shallower one is
    // approached by 0.6 dB per tick.
    publish (0.0f, 0.0f, 0.0f, -90.0f);
    m.uiTick();
    EXPECT_FLOAT_EQ (m.getDisplayDb (0), -11.4f);
    EXPECT_FLOAT_EQ (m.getDisplayDb (1), -60.0f); // clamped

    for (int i = 0; i < 6; ++i)
        m.uiTick(); // stale: recovers toward 0
    // Seven steps, one after the publish and six in the loop, take -12 to -7.8 dB.
    EXPECT_NEAR (m.getDisplayDb (0), -12.0f + 7 * 0.6f, 1e-4f);

    ASSERT_TRUE (processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    ReductionMeter mono (&processor);
    LevelMeter monoLevel (&processor);
    // The right readings differ sharply from the left ones, so a meter that still read the second
    // channel would show 0 or -90 here.
    publish (-20.0f, -90.0f, -5.0f, 0.0f);
    mono.uiTick();
    monoLevel.uiTick();
    EXPECT_FLOAT_EQ (mono.getDisplayDb (1), -5.0f);
    EXPECT_FLOAT_EQ (monoLevel.getDisplayDb (1), -20.0f);
}

TEST_F (MeterTest, DotsSettleToThresholdBrightness)
{
    LevelMeter level (&processor);
    ReductionMeter reduction (&processor);
    level.setSize (48, 272);
    reduction.setSize (48, 272);

    struct Case
    {
        float levelDb;
        float dot0, dot1, dot2;
    };
    // At -57.5 dB dot 1 shows the 0.4743 that segmentLight gives for 0.5, while dot 0 is full. -80
    // comes last, so dots lit by the earlier cases must go out again.
    for (const auto& c : { Case { -65.0f, 1.0f, 0.0f, 0.0f }, Case { -57.5f, 1.0f, 0.4743f, 0.0f }, Case { -45.0f, 1.0f, 1.0f, 1.0f }, Case { -80.0f, 0.0f, 0.0f, 0.0f } })
    {
        publish (c.levelDb, c.levelDb);
        settle (level);
        EXPECT_NEAR (level.getSegmentBrightness (0, 0), c.dot0, 0.003f) << c.levelDb;
        EXPECT_NEAR (level.getSegmentBrightness (1, 1), c.dot1, 0.003f) << c.levelDb;
        EXPECT_NEAR (level.getSegmentBrightness (0, 2), c.dot2, 0.003f) << c.levelDb;
    }

    publish (0.0f, 0.0f, -30.0f, -0.4f);
    settle (reduction);
    for (size_t dot = 0; dot < 15; ++dot)
    {
        EXPECT_FLOAT_EQ (reduction.getSegmentBrightness (0, dot), 1.0f) << dot;
        EXPECT_FLOAT_EQ (reduction.getSegmentBrightness (1, dot), 0.0f) << dot;
    }
}

TEST_F (MeterTest, LitAndPartlyLitDotsArePainted)
{
    LevelMeter level (&processor);
    level.setSize (48, 272);
    publish (-57.5f, -57.5f);
    settle (level);

    const auto image = uitest::render (level);
    auto centre = [&] (size_t dot) {
        const auto r = level.getSegmentRect (0, dot).getCentre();
        return image.getPixelAt (juce::roundToInt (r.x), juce::roundToInt (r.y));
    };

    const auto full = centre (0), partial = centre (1), unlit = centre (5);
    EXPECT_GT (full.getBrightness(), 0.95f); // white
    EXPECT_GT (partial.getBrightness(), unlit.getBrightness() + 0.2f);
    EXPECT_LT (partial.getBrightness(), full.getBrightness() - 0.2f);
    EXPECT_NEAR (unlit.getRed(), paletteDark.getRed(), 2); // paletteDark at alpha 230
    EXPECT_NEAR (unlit.getAlpha(), 230, 2);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0); // nothing between the dots

    // The top dot glows red, the upper ones magenta.
    EXPECT_EQ (LevelMeter::litColourFor (14), paletteRed);
    EXPECT_EQ (LevelMeter::litColourFor (12), paletteMagentaMeter);
    EXPECT_EQ (LevelMeter::litColourFor (3), paletteWhite);
}

TEST_F (MeterTest, MetersSubscribeForTheirWholeLife)
{
    auto& ticker = TavUiTicker::instance();
    // The ticker is shared by the whole process, so the test compares with the count it found.
    const int before = ticker.getNumClients();
    {
        LevelMeter level (&processor);
        ReductionMeter reduction (&processor);
        EXPECT_EQ (ticker.getNumClients(), before + 2);
        EXPECT_TRUE (ticker.isTimerRunning());
    }
    EXPECT_EQ (ticker.getNumClients(), before);
}

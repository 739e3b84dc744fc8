/*
 * Tests the A/B slots of one processor: switching, copying, resetting and pasting them, and the
 * tracking that marks a slot dirty when a value leaves its baseline. Changes count only outside
 * the mute windows that follow a switch or an explicit mute, so the fixture replaces the
 * processor's clock with fakeNow and wait() steps it forward. The usual sequence is to set a
 * baseline, let the windows run out, change a parameter and look at the slot's mask or values. The
 * comparison keys that decide whether two values count as equal are also tested on their own.
 */
#include "helpers/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace kelvo::test;
namespace ids = kelvo::params::ids;

/** A hand-stepped clock for the dirty-tracking mute windows. */
juce::uint32 fakeNow = 1000000;
juce::uint32 fakeClock() { return fakeNow; }

class SlotsTest : public ::testing::Test
{
protected:
    // The processor member already exists when this body runs, so its first mute used the real
    // counter. Starting 100 seconds beyond that leaves the window closed, and it also undoes
    // whatever time the previous test left in fakeNow.
    SlotsTest()
    {
        // The processor muted tracking on the real clock while loading its start-up preset.
        fakeNow = juce::Time::getMillisecondCounter() + 100000;
        processor.setMillisecondClock (&fakeClock);
    }

    /** Lets every mute window run out. */
    static void wait (juce::uint32 ms) { fakeNow += ms; }

    // Turns the normalised 0 to 1 value into the parameter's own units, so tests can expect -7.5
    // dB instead of a position in the range.
    float plain (const char* id) { return processor.getValueTreeState().getParameter (id)->convertFrom0to1 (processor.getValueTreeState().getParameter (id)->getValue()); }

    KelvoAudioProcessor processor;
};

TEST_F (SlotsTest, StartsCleanOnAWithBothBaselines)
{
    juce::MemoryBlock a, b;
    ASSERT_TRUE (processor.readSlotSnapshot (0, a));
    ASSERT_TRUE (processor.readSlotSnapshot (1, b));
    EXPECT_EQ (a, b) << "both slots hold the start-up preset";
    EXPECT_TRUE (processor.isStateA.load());
    EXPECT_EQ (processor.activeSlotIndex.load(), 0);
    for (int slot : { 0, 1 })
    {
        EXPECT_TRUE (processor.slotHasBaseline (slot));
        EXPECT_FALSE (processor.isSlotDirty (slot));
        EXPECT_EQ (processor.getSlotPresetKey (slot), "Factory/Default");
    }
    EXPECT_EQ (processor.getSlotBaseline (0), processor.getSlotBaseline (1));
}

// Switching has to store the live values in the slot being left before it loads the other. A
// leaves with a ceiling of -7.5 and B with -20, and each must find its own value again on return.
TEST_F (SlotsTest, ABAGivesBackAExactlyAndKeepsTheBypassAsItIs)
{
    setParameter (processor, ids::clampCeilDb, -7.5f);
    setParameter (processor, ids::warm, 1.0f);
    processor.prepareToPlay (48000.0, 512);
    wait (1000);

    processor.switchToB();
    EXPECT_FALSE (processor.isStateA.load());
    EXPECT_FLOAT_EQ (plain (ids::clampCeilDb), 0.0f) << "B holds the start-up preset";
    wait (1000);
    setParameter (processor, ids::clampCeilDb, -20.0f);
    setParameter (processor, ids::mode, 1.0f);
    setParameter (processor, ids::bypassOn, 1.0f);

    processor.switchToA();
    EXPECT_FLOAT_EQ (plain (ids::clampCeilDb), -7.5f);
    EXPECT_FLOAT_EQ (plain (ids::mode), 0.0f);
    EXPECT_FLOAT_EQ (plain (ids::warm), 1.0f);
    EXPECT_FLOAT_EQ (plain (ids::bypassOn), 1.0f) << "switching never touches the bypass";
    // Reads the flag and clears it in one step. It is set here because the switch has just
    // replaced the live values.
    EXPECT_TRUE (processor.stateJustApplied.exchange (false));

    processor.switchToB();
    EXPECT_FLOAT_EQ (plain (ids::clampCeilDb), -20.0f);
    EXPECT_FLOAT_EQ (plain (ids::mode), 1.0f);
}

// One round trip of a parameter: the baseline is captured, the away value must mark the slot
// dirty, and the back value may or may not clear it again.
struct DirtyCase
{
    const char* id;
    // Plain units, not normalised ones. The away value must differ from the baseline by more than
    // the comparison ignores, or the first expectation fails.
    float baseline, awayValue, backValue;
    bool dirtyAfterReturn;
};

class DirtyTracking : public SlotsTest
    , public ::testing::WithParamInterface<DirtyCase>
{
};

// The wait after capturing matters: a change made while tracking is muted would leave the slot
// clean and fail the first check for the wrong reason.
TEST_P (DirtyTracking, AValueMovedAwayAndBackByItsComparisonKey)
{
    const auto c = GetParam();
    setParameter (processor, c.id, c.baseline);
    processor.captureBaseline (0);
    wait (1000);

    setParameter (processor, c.id, c.awayValue);
    EXPECT_TRUE (processor.isSlotDirty (0)) << c.id;
    setParameter (processor, c.id, c.backValue);
    EXPECT_EQ (processor.isSlotDirty (0), c.dirtyAfterReturn) << c.id << " back at " << c.backValue;
}

// A return need not be exact. 150.001 ms counts as 150 and clears the mark, while 151 keeps it. A
// high-pass of 11 is a real setting and differs from 0, which means off. The last case never goes
// back, so it has to stay dirty.
INSTANTIATE_TEST_SUITE_P (Keys,
                          DirtyTracking,
                          ::testing::Values (DirtyCase { "inGainDb", 1.25f, 3.0f, 1.25f, false },
                                             DirtyCase { "releaseMs", 150.0f, 300.0f, 150.001f, false },
                                             DirtyCase { "releaseMs", 150.0f, 300.0f, 151.0f, true },
                                             DirtyCase { "inputLpf", 20001.0f, 5000.0f, 20001.0f, false },
                                             DirtyCase { "inputHpf", 0.0f, 120.0f, 0.0f, false },
                                             DirtyCase { "inputHpf", 0.0f, 120.0f, 11.0f, true },
                                             DirtyCase { "safeLimiterMode", 1.0f, 2.0f, 1.0f, false },
                                             DirtyCase { "mode", 0.0f, 1.0f, 1.0f, true }));

TEST (ComparisonKeys, MatchTheTextsTheyStandFor)
{
    using kelvo::state::comparisonKey;
    // The first argument is the index of the tracked parameter, which selects the rounding. Index
    // 0 compares two decimals: 1.004 becomes 1.00 and equals 1.0, while 1.006 becomes 1.01 and
    // does not.
    EXPECT_EQ (comparisonKey (0, -0.001f), comparisonKey (0, 0.0f)) << "-0.00 reads as 0.00";
    EXPECT_EQ (comparisonKey (0, 1.004f), comparisonKey (0, 1.0f));
    EXPECT_NE (comparisonKey (0, 1.006f), comparisonKey (0, 1.0f));
    // The pair of 20000.6 and 20000.4 fits rounding to a whole number before the test against
    // 20000: the first gives 20001 and counts as off, the second gives 20000 and does not.
    EXPECT_EQ (comparisonKey (5, 20000.6f), comparisonKey (5, 20001.0f)) << "every LPF above 20000 is OFF";
    EXPECT_NE (comparisonKey (5, 20000.4f), comparisonKey (5, 20001.0f));
    EXPECT_EQ (comparisonKey (4, 9.4f), comparisonKey (4, 0.0f)) << "every HPF below 10 is OFF";
    // With ties going to even, 0.5 becomes 0 and 1.5 becomes 2, so the second differs from 1.
    // Rounding halves upwards would turn 0.5 into 1 and break the first expectation.
    EXPECT_EQ (comparisonKey (12, 0.5f), comparisonKey (12, 0.0f)) << "ties go to even";
    EXPECT_NE (comparisonKey (12, 1.5f), comparisonKey (12, 1.0f));
}

TEST_F (SlotsTest, ChangesInsideTheMuteWindowsDoNotMarkDirty)
{
    processor.prepareToPlay (48000.0, 512);
    wait (1000);

    processor.switchToB(); // mutes for 80 ms, and the applied tree for 250 ms
    // At 200 ms the 80 ms window is over but the 250 ms one is still open, so the longer of the
    // two decides. After another 100 ms both have passed.
    wait (200);
    setParameter (processor, ids::outGainDb, 4.0f);
    EXPECT_FALSE (processor.isSlotDirty (1));

    wait (100);
    setParameter (processor, ids::outGainDb, 5.0f);
    EXPECT_TRUE (processor.isSlotDirty (1));

    // The longer window wins, whichever order the calls come in. At 20 ms the request for 10 has
    // expired but the one for 30 has not; at 35 ms both are over.
    processor.muteDirtyTracking (30);
    processor.muteDirtyTracking (10); // never lowers the window
    wait (20);
    EXPECT_TRUE (processor.isDirtyTrackingMuted());
    wait (15);
    EXPECT_FALSE (processor.isDirtyTrackingMuted());
}

TEST_F (SlotsTest, MuteWindowsSurviveTheMillisecondCounterWrap)
{
    // 101 ms before the 32-bit counter returns to zero. A 250 ms window opened here ends at 149, a
    // number far smaller than its start.
    constexpr juce::uint32 beforeWrap = 0xffffffffu - 100u;
    // 2592000000 ms still fits in 32 unsigned bits but is more than half the counter's range.
    // Taking the signed difference between limit and time would therefore make a limit this old
    // look like one in the future.
    constexpr juce::uint32 thirtyDaysMs = 30u * 24u * 3600u * 1000u;
    struct Case
    {
        const char* name;
        juce::uint32 muteAt, checkAt;
        bool muted;
    };
    // In the first pair the clock reads 99 and then 199 against a limit of 149. In the third case
    // a plain comparison of 0x1000 with a limit near 0xffff0000 would report the window as open
    // for weeks.
    const Case cases[] = {
        { "a window across the wrap is still open", beforeWrap, beforeWrap + 200u, true },
        { "a window across the wrap closes", beforeWrap, beforeWrap + 300u, false },
        { "a limit from before the wrap is not far in the future", 0xffff0000u, 0x00001000u, false },
        { "a limit from weeks ago is stale", 5000u, 5000u + thirtyDaysMs, false },
    };

    for (const auto& c : cases)
    {
        // The cases share one processor, so the limit left by one case is still stored when the
        // next one mutes. The clock may also jump backwards here.
        fakeNow = c.muteAt;
        processor.muteDirtyTracking (250);
        fakeNow = c.checkAt;
        EXPECT_EQ (processor.isDirtyTrackingMuted(), c.muted) << c.name;

        if (! c.muted)
        {
            // Dirty tracking works again, and a new, shorter window replaces the stale limit.
            setParameter (processor, ids::outGainDb, processor.isSlotDirty (0) ? 0.0f : 3.0f);
            // The line above moves the gain away from the 2 dB that an earlier case may have left
            // behind. If that value became the baseline, setting 2 dB again would be no change and
            // the slot would stay clean.
            processor.captureBaseline (0);
            setParameter (processor, ids::outGainDb, 2.0f);
            EXPECT_TRUE (processor.isSlotDirty (0)) << c.name;
            processor.muteDirtyTracking (50);
            EXPECT_TRUE (processor.isDirtyTrackingMuted()) << c.name;
            wait (60);
            EXPECT_FALSE (processor.isDirtyTrackingMuted()) << c.name;
        }
        wait (1000);
    }
}

TEST_F (SlotsTest, SlotMetaNeverStoresANonFiniteBaseline)
{
    std::vector<float> values (15, 0.25f);
    values[1] = std::numeric_limits<float>::quiet_NaN();
    values[2] = std::numeric_limits<float>::infinity();
    values[3] = 7.0f;
    // Metadata goes straight into the slot without passing through the parameters, so their own
    // range limits do not protect it and setSlotMeta has to check each value itself.
    processor.setSlotMeta (1, "User/Odd", true, true, values);

    const auto baseline = processor.getSlotBaseline (1);
    const auto* ceiling = processor.getValueTreeState().getParameter (ids::clampCeilDb);
    // Baselines hold normalised values, hence the comparison with getDefaultValue, which is
    // normalised too. Index 1 is the ceiling and index 2 the output gain.
    EXPECT_EQ (baseline[1], ceiling->getDefaultValue()) << "NaN takes the parameter's default";
    EXPECT_EQ (baseline[2], processor.getValueTreeState().getParameter (ids::outGainDb)->getDefaultValue());
    EXPECT_EQ (baseline[3], 1.0f) << "finite values are limited to 0..1";
    EXPECT_EQ (baseline[0], 0.25f);
}

TEST_F (SlotsTest, StateClipboardCarriesASlotToAnotherInstance)
{
    using kelvo::state::SlotClipboard;
    processor.prepareToPlay (48000.0, 512);
    processor.setSlotPresetKey (0, "User/Bus Glue");
    wait (1000);
    // The edit comes after the key is set and the windows have passed, so the copied slot is dirty
    // against its baseline.
    setParameter (processor, ids::clampCeilDb, -12.0f);
    ASSERT_TRUE (processor.isSlotDirty (0));

    kelvo::state::SlotClipboardEntry copied;
    ASSERT_TRUE (processor.copySlotState (0, copied));
    // The clipboard is a single object for the whole process, which is what lets a second
    // processor reach the entry. Its content also outlives this test.
    SlotClipboard::instance().store (copied);
    EXPECT_TRUE (SlotClipboard::instance().canPaste());

    // Another instance of the same process pastes it into its active slot: the sound, the key
    // and the dirty state arrive; the bypass stays.
    KelvoAudioProcessor other;
    other.setMillisecondClock (&fakeClock);
    setParameter (other, ids::bypassOn, 1.0f);
    ASSERT_TRUE (other.pasteSlotState (0, SlotClipboard::instance().copy()));
    EXPECT_FLOAT_EQ (other.getValueTreeState().getParameter (ids::clampCeilDb)->convertFrom0to1 (other.getValueTreeState().getParameter (ids::clampCeilDb)->getValue()), -12.0f);
    EXPECT_EQ (other.getSlotPresetKey (0), "User/Bus Glue");
    // The copy carries only the fact that it was dirty, not which values changed. The ceiling is
    // tracked value 1 and would be bit 1 in the source, whereas the target gets bit 0 as a general
    // mark.
    EXPECT_EQ (other.getSlotDirtyMask (0), 1) << "a dirty copy with a baseline marks the target dirty";
    EXPECT_EQ (other.getSlotBaseline (0), processor.getSlotBaseline (0));
    EXPECT_EQ (other.getValueTreeState().getParameter (ids::bypassOn)->getValue(), 1.0f);

    // Something that is not a slot state changes nothing.
    const auto before = other.getSlotPresetKey (1);
    kelvo::state::SlotClipboardEntry junk;
    junk.slotData = juce::MemoryBlock ("not a slot", 10);
    junk.presetKey = "User/Junk";
    // The data has to be checked before the key is stored, otherwise the slot would be renamed to
    // User/Junk while keeping its old sound.
    EXPECT_FALSE (other.pasteSlotState (1, junk));
    EXPECT_EQ (other.getSlotPresetKey (1), before);
}

TEST_F (SlotsTest, CopyingADirtyAToBCarriesValuesKeyAndBaseline)
{
    processor.prepareToPlay (48000.0, 512);
    processor.setSlotPresetKey (0, "User/Bus Glue");
    wait (1000);
    setParameter (processor, ids::tube, 1.0f);
    ASSERT_TRUE (processor.isSlotDirty (0));

    // The target receives the source's baseline along with its values. As with a paste, its dirty
    // state is reduced to the single bit 0.
    ASSERT_TRUE (processor.copyActiveSlotToOther());
    EXPECT_EQ (processor.getSlotPresetKey (1), "User/Bus Glue");
    EXPECT_EQ (processor.getSlotDirtyMask (1), 1);
    EXPECT_EQ (processor.getSlotBaseline (1), processor.getSlotBaseline (0));
    EXPECT_TRUE (processor.isStateA.load()) << "copying never changes the active slot";

    wait (1000);
    processor.switchToB();
    EXPECT_FLOAT_EQ (plain (ids::tube), 1.0f);
}

// Resetting a slot that is not playing changes only its stored data. The baseline is taken when
// the slot is switched to, since that is when its values become the live ones.
TEST_F (SlotsTest, ResettingTheInactiveSlotLeavesItWithoutBaselineUntilActivated)
{
    processor.prepareToPlay (48000.0, 512);
    setParameter (processor, ids::clampCeilDb, -3.0f);
    wait (1000);
    ASSERT_TRUE (processor.resetSlotToDefaults (1));
    EXPECT_FALSE (processor.slotHasBaseline (1));
    EXPECT_FALSE (processor.isSlotDirty (1));
    EXPECT_FLOAT_EQ (plain (ids::clampCeilDb), -3.0f) << "the live slot is untouched";

    processor.switchToB();
    EXPECT_TRUE (processor.slotHasBaseline (1));
    EXPECT_FALSE (processor.isSlotDirty (1));
    // The three defaults expected after the switch: ceiling at 0 dB, release at 150 ms, and the
    // low-pass at 20001, the value that stands for off.
    EXPECT_FLOAT_EQ (plain (ids::clampCeilDb), 0.0f);
    EXPECT_FLOAT_EQ (plain (ids::releaseMs), 150.0f);
    EXPECT_FLOAT_EQ (plain (ids::inputLpf), 20001.0f);
}

TEST_F (SlotsTest, SlotIndicesAreClamped)
{
    processor.setSlotPresetKey (-1, "Factory/Minus One");
    processor.setSlotPresetKey (2, "Factory/Two");
    EXPECT_EQ (processor.getSlotPresetKey (0), "Factory/Minus One");
    EXPECT_EQ (processor.getSlotPresetKey (1), "Factory/Two");
    // Both indices are below zero and end up as 0, so this copies A onto itself, which has to
    // succeed.
    EXPECT_TRUE (processor.copySlot (-5, -1)) << "a slot copied onto itself";
}

// The rejected blocks fail at different stages: bytes with no recognisable header, no bytes at
// all, and a proper XML document whose root has the wrong name.
TEST_F (SlotsTest, BadBlocksChangeNothing)
{
    processor.prepareToPlay (48000.0, 512);
    juce::MemoryBlock before;
    ASSERT_TRUE (processor.readSlotSnapshot (1, before));

    juce::MemoryBlock garbage ("not a slot", 10);
    EXPECT_FALSE (processor.writeSlot (1, garbage));
    EXPECT_FALSE (processor.writeSlot (1, {}));

    juce::MemoryBlock wrongType;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), wrongType);
    EXPECT_FALSE (processor.writeSlot (1, wrongType));

    juce::MemoryBlock after;
    ASSERT_TRUE (processor.readSlotSnapshot (1, after));
    EXPECT_EQ (before, after);
}

TEST_F (SlotsTest, NotificationsCollapseIntoOneChangeMessage)
{
    // Counts delivered messages and not calls to notify, since the test is about several changes
    // sharing one delivery.
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++messages; }
        int messages = 0;
    } counter;
    processor.addChangeListener (&counter);

    const auto revision = processor.uiStateRevision.load();
    processor.setSlotPresetKey (0, "A");
    processor.setSlotPresetKey (0, "B");
    processor.setSlotPresetKey (0, "C");
    // The revision counts each of the three changes, although the listeners hear of them only
    // once. Code that polls the revision therefore misses nothing when messages are merged.
    EXPECT_EQ (processor.uiStateRevision.load(), revision + 3);

    // What the message thread does with the queued update, twice: only the first sends.
    processor.handleAsyncUpdate();
    processor.dispatchPendingMessages();
    processor.handleAsyncUpdate();
    processor.dispatchPendingMessages();
    EXPECT_EQ (counter.messages, 1);
    // The counter is a local object and is destroyed before the processor, which belongs to the
    // fixture. Left registered, it would be a dangling listener.
    processor.removeChangeListener (&counter);
}
} // namespace

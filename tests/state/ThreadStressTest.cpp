// Audio, automation, host-state and message-thread work at the same time, as a busy session does.
// Built into its own executable so the thread-sanitizer build can run it on its own.

#include "helpers/ProcessorDriver.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace kelvo::test;

TEST (ThreadStress, SlotsStateAutomationAndAudioTogether)
{
    KelvoAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> done { false };
    std::atomic<int> audioBlocks { 0 }, automationMoves { 0 }, stateCalls { 0 };

    std::thread audio ([&] {
        auto buffer = makeNoise (2, 256, 1.2f, 3);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, 255)));
            audioBlocks.fetch_add (1);
        }
    });

    std::thread automation ([&] {
        juce::Random random (5);
        const auto& all = processor.getParameters();
        while (! done.load())
        {
            auto* parameter = all[random.nextInt (all.size())];
            parameter->setValueNotifyingHost (random.nextFloat());
            automationMoves.fetch_add (1);
        }
    });

    std::thread host ([&] {
        juce::MemoryBlock saved;
        while (! done.load())
        {
            processor.getStateInformation (saved);
            processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
            stateCalls.fetch_add (1);
        }
    });

    // The message thread: the editor's slot commands.
    for (int i = 0; i < 400; ++i)
    {
        switch (i % 5)
        {
            case 0:
                processor.toggleAB();
                break;
            case 1:
                processor.copyActiveSlotToOther();
                break;
            case 2:
                processor.resetSlotToDefaults (i % 2);
                break;
            case 3:
                processor.setSlotPresetKey (i % 2, "User/Take " + juce::String (i));
                break;
            default:
            {
                juce::MemoryBlock snapshot;
                if (processor.readSlotSnapshot (0, snapshot))
                    processor.writeSlot (1, snapshot);
            }
        }
    }

    // Make sure every thread got a real share of the time before stopping.
    while (audioBlocks.load() < 50 || automationMoves.load() < 50 || stateCalls.load() < 20)
        std::this_thread::yield();
    done = true;
    audio.join();
    automation.join();
    host.join();

    // A consistent end state: both slots hold usable trees, the masks only tracked bits, and a
    // save-restore round trip into a fresh instance reproduces it.
    for (int slot : { 0, 1 })
    {
        juce::MemoryBlock snapshot;
        EXPECT_TRUE (processor.readSlotSnapshot (slot, snapshot)) << slot;
        EXPECT_EQ (processor.getSlotDirtyMask (slot) & ~kelvo::state::trackedBitsMask, 0);
    }
    EXPECT_EQ (processor.isStateA.load(), processor.activeSlotIndex.load() == 0);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    KelvoAudioProcessor copy;
    copy.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (copy.getParameters()[i]->getCurrentValueAsText(), processor.getParameters()[i]->getCurrentValueAsText()) << i;
    EXPECT_EQ (copy.getSlotPresetKey (0), processor.getSlotPresetKey (0));
    EXPECT_EQ (copy.getSlotPresetKey (1), processor.getSlotPresetKey (1));
}
} // namespace

// Audio, automation, host-state and message-thread work at the same time, as a busy session does.
// Built into its own executable so the thread-sanitizer build can run it on its own.

#include "helpers/ProcessorDriver.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (Linux).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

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

TEST (ThreadStress, HostThreadDeletesTheInstanceWhileTheMessageThreadWritesParameterState)
{
    // The parameter state's timer writes automated values into the state tree on the message
    // thread. A listener parks the message thread inside that write while the host, on its own
    // thread as some plug-in formats do, deletes the instance: the deletion has to wait for the
    // write to end, or the write goes on in freed memory (the sanitizer builds report it).
    struct ParkInsideWrite : juce::ValueTree::Listener
    {
        std::atomic<bool> armed { true };
        juce::WaitableEvent entered;

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            if (armed.exchange (false))
            {
                entered.signal();
                juce::Thread::sleep (30);
            }
        }
    };

    for (int round = 0; round < 3; ++round)
    {
        ParkInsideWrite park;
        auto processor = std::make_unique<KelvoAudioProcessor>();
        processor->getValueTreeState().state.addListener (&park);
        std::atomic<bool> deleted { false }, sawWrite { false };

        std::thread host ([&] {
            processor->getParameters()[round]->setValueNotifyingHost (0.8f);
            sawWrite = park.entered.wait (5000);
            processor.reset();
            deleted = true;
        });
        while (! deleted.load())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        host.join();
        EXPECT_TRUE (sawWrite.load()) << round;
    }
}

TEST (ThreadStress, HostThreadDeletesTheInstanceWhileNoMessageLoopRuns)
{
    // A host that deletes the instance on its own thread while its event loop stands still: the
    // deletion waits a bounded time for the message thread, then goes on instead of hanging.
    auto processor = std::make_unique<KelvoAudioProcessor>();
    processor->getParameters()[0]->setValueNotifyingHost (0.3f);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    std::thread host ([&] { processor.reset(); });
    host.join();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 4.0 * MessageThreadHold::waitLimitMs);

    // The abandoned request reaches the message loop later and does nothing.
    for (int i = 0; i < 20; ++i)
        juce::dispatchNextMessageOnSystemQueue (true);
}
} // namespace

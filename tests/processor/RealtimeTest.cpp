// The audio thread must never allocate, lock or wait after prepareToPlay. This executable replaces
// the global allocation functions and interposes the pthread locking and waiting calls, counting
// them on a thread while a guard is active there, and runs processBlock through every setting, and
// host automation with the editor open, with it active.

#include "editor/EditorTestHelpers.h"
#include "helpers/ProcessorDriver.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <thread>
#include <time.h>

namespace
{
// Only the watching thread counts: the framework's timer thread may post messages meanwhile.
thread_local bool watching = false;
std::atomic<int> allocations { 0 };
std::atomic<int> blockingCalls { 0 };

void* countedAlloc (std::size_t size)
{
    if (watching)
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAlloc (std::size_t size, std::align_val_t alignment)
{
    if (watching)
        allocations.fetch_add (1, std::memory_order_relaxed);
    void* p = nullptr;
    if (posix_memalign (&p, std::max (sizeof (void*), static_cast<std::size_t> (alignment)), size == 0 ? 1 : size) == 0)
        return p;
    throw std::bad_alloc();
}

void noteBlockingCall()
{
    if (watching)
        blockingCalls.fetch_add (1, std::memory_order_relaxed);
}

template <typename Fn>
Fn realFunction (const char* name)
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

using MutexFn = int (*) (pthread_mutex_t*);
using CondWaitFn = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitFn = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using SemWaitFn = int (*) (sem_t*);
using SleepFn = int (*) (const struct timespec*, struct timespec*);

// Resolved before main, so nothing is looked up while the guard is active.
const MutexFn realMutexLock = realFunction<MutexFn> ("pthread_mutex_lock");
const CondWaitFn realCondWait = realFunction<CondWaitFn> ("pthread_cond_wait");
const CondTimedWaitFn realCondTimedWait = realFunction<CondTimedWaitFn> ("pthread_cond_timedwait");
const SemWaitFn realSemWait = realFunction<SemWaitFn> ("sem_wait");
const SleepFn realNanosleep = realFunction<SleepFn> ("nanosleep");

/** Counts allocations and blocking calls made on this thread, between construction and
    destruction.
*/
struct RealtimeWatch
{
    RealtimeWatch()
    {
        allocations = 0;
        blockingCalls = 0;
        watching = true;
    }
    ~RealtimeWatch() { watching = false; }
};
} // namespace

void* operator new (std::size_t size) { return countedAlloc (size); }
void* operator new[] (std::size_t size) { return countedAlloc (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return countedAlignedAlloc (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return countedAlignedAlloc (size, alignment); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

extern "C" {
int pthread_mutex_lock (pthread_mutex_t* m)
{
    noteBlockingCall();
    return realMutexLock (m);
}
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    noteBlockingCall();
    return realCondWait (c, m);
}
int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    noteBlockingCall();
    return realCondTimedWait (c, m, t);
}
int sem_wait (sem_t* s)
{
    noteBlockingCall();
    return realSemWait (s);
}
int nanosleep (const struct timespec* requested, struct timespec* remaining)
{
    noteBlockingCall();
    return realNanosleep (requested, remaining);
}
}

namespace
{
using namespace kelvo::test;
namespace ids = kelvo::params::ids;

TEST (RealtimeWatch, SeesAllocationsAndLocks)
{
    RealtimeWatch watch;
    auto* p = new int (3);
    delete p;
    juce::CriticalSection lock;
    {
        const juce::ScopedLock sl (lock);
    }
    EXPECT_GE (allocations.load(), 1);
    EXPECT_GE (blockingCalls.load(), 1);
}

struct LayoutCase
{
    int channels;
    int blockSize;
};

class RealtimeSafety : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (RealtimeSafety, ProcessBlockNeverAllocatesLocksOrWaits)
{
    const auto [channels, blockSize] = GetParam();
    KelvoAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, std::min (blockSize, 4096));

    const auto signal = makeNoise (channels, blockSize, 1.4f, 5);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    int totalAllocations = 0;
    int totalBlockingCalls = 0;

    auto processOne = [&] {
        buffer.makeCopyOf (signal, true);
        RealtimeWatch watch;
        processor.processBlock (buffer, midi);
        totalAllocations += allocations.load();
        totalBlockingCalls += blockingCalls.load();
    };

    // Every parameter through its range, several blocks each, with the switches that start
    // crossfades in between.
    for (const auto* id : kelvo::params::hostOrder)
    {
        auto* parameter = processor.getValueTreeState().getParameter (id);
        for (const float normalised : { 1.0f, 0.0f, 0.37f, 0.5f, 1.0f })
        {
            parameter->setValueNotifyingHost (normalised);
            processOne();
            processOne();
        }
    }

    for (int shape = 0; shape <= 2; ++shape)
    {
        processor.clampShape = shape;
        processor.inputFiltersBypassed = shape % 2;
        setParameter (processor, ids::mode, static_cast<float> (shape % 2));
        setParameter (processor, ids::clampLinkMode, static_cast<float> ((shape + 1) % 2));
        setParameter (processor, ids::bypassOn, shape == 1 ? 1.0f : 0.0f);
        processor.stateJustApplied = true;
        for (int i = 0; i < 4; ++i)
            processOne();
    }

    EXPECT_EQ (totalAllocations, 0);
    EXPECT_EQ (totalBlockingCalls, 0);
}

juce::uint32 lateClock() { return 0xf0000000u; }

TEST (RealtimeSafety, DirtyTrackingOnTheAudioThreadNeverAllocatesLocksOrWaits)
{
    KelvoAudioProcessor processor;
    processor.setMillisecondClock (&lateClock); // past every mute window
    processor.captureBaseline (0);

    // Host automation arrives on the audio thread, which is not the message thread.
    std::vector<int> dirtyBitSeen (kelvo::state::kTrackedParameterIds.size(), 0);
    std::thread audioThread ([&] {
        for (size_t index = 0; index < kelvo::state::kTrackedParameterIds.size(); ++index)
        {
            const juce::String id (kelvo::state::kTrackedParameterIds[index]);
            auto* parameter = processor.getValueTreeState().getParameter (id);
            for (const float normalised : { 1.0f, 0.0f, parameter->getDefaultValue() })
            {
                parameter->setValueNotifyingHost (normalised);
                const auto plainValue = parameter->convertFrom0to1 (normalised);
                {
                    RealtimeWatch watch;
                    processor.parameterChanged (id, plainValue);
                }
                EXPECT_EQ (allocations.load(), 0) << id;
                EXPECT_EQ (blockingCalls.load(), 0) << id;
                if ((processor.getSlotDirtyMask (0) & (1 << index)) != 0)
                    dirtyBitSeen[index] = 1;
            }
        }
    });
    audioThread.join();

    // One of the two ends of every range differs from the baseline: each change was tracked.
    for (size_t index = 0; index < dirtyBitSeen.size(); ++index)
        EXPECT_EQ (dirtyBitSeen[index], 1) << kelvo::state::kTrackedParameterIds[index];
}

TEST (RealtimeSafety, HostAutomationWithTheEditorOpenNeverAllocatesLocksOrWaits)
{
    KelvoAudioProcessor processor;
    auto editor = std::make_unique<KelvoAudioProcessorEditor> (processor);
    auto c = editor->controls();
    edtest::pump (20);

    // Every parameter the editor shows, to each end and back; the last value of each stays.
    struct Step
    {
        const char* id;
        float plain;
    };
    const Step steps[] = {
        { ids::bypassOn, 1.0f },
        { ids::bypassOn, 0.0f },
        { ids::bypassOn, 1.0f },
        { ids::grit, 1.0f },
        { ids::grit, 0.0f },
        { ids::grit, 1.0f },
        { ids::mode, 1.0f },
        { ids::mode, 0.0f },
        { ids::mode, 1.0f },
        { ids::safeLimiterMode, 0.0f },
        { ids::safeLimiterMode, 2.0f },
        { ids::clampLinkMode, 1.0f },
        { ids::clampLinkMode, 0.0f },
        { ids::clampLinkMode, 1.0f },
    };

    for (const auto& step : steps)
    {
        const juce::String id (step.id); // the framework passes the parameter's own ID
        auto* parameter = processor.getValueTreeState().getParameter (id);
        std::thread audioThread ([&] {
            // What the framework calls on the audio thread when the host automates the parameter.
            {
                RealtimeWatch watch;
                editor->parameterChanged (id, step.plain);
            }
            // The value itself, through the framework's own dispatch, which takes a lock of its own.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (step.plain));
        });
        audioThread.join();
        EXPECT_EQ (allocations.load(), 0) << step.id << " " << step.plain;
        EXPECT_EQ (blockingCalls.load(), 0) << step.id << " " << step.plain;

        // The message thread runs between automation steps, as it does in a host.
        edtest::pump (40);
    }

    // The window shows what the host set.
    EXPECT_TRUE (edtest::pumpUntil ([&] { return editor->isBypassShown() && c.background.getGritOpacity() > 0.99f; }));
    EXPECT_EQ (c.mode.getButtonText(), "VINTAGE");
    EXPECT_EQ (c.limiterMode.getButtonText(), "AGGRO");
    EXPECT_EQ (c.linkMode.getButtonText(), "DUAL MONO");

    editor.reset();
    edtest::pump (KelvoAudioProcessorEditor::calloutFadeMs + 50);
}

INSTANTIATE_TEST_SUITE_P (Layouts,
                          RealtimeSafety,
                          ::testing::Values (LayoutCase { 2, 512 },
                                             LayoutCase { 1, 512 },
                                             LayoutCase { 2, 1 },
                                             LayoutCase { 2, 17 },
                                             LayoutCase { 2, 40000 }));
} // namespace

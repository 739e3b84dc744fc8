#include "processor/MessageThreadHold.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

void MessageThreadHold::hold()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (held || manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
        return;

    // The lock waits for the message thread without a limit of its own: a watchdog gives up for it.
    std::mutex mutex;
    std::condition_variable answered;
    auto done = false;
    std::thread watchdog ([&] {
        std::unique_lock<std::mutex> guard (mutex);
        if (! answered.wait_for (guard, std::chrono::milliseconds (waitLimitMs), [&] { return done; }))
            lock.abort();
    });

    held = lock.tryEnter();
    {
        const std::lock_guard<std::mutex> guard (mutex);
        done = true;
    }
    answered.notify_one();
    watchdog.join();
}

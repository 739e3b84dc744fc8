#pragma once

#include <juce_events/juce_events.h>

/** Keeps the message thread parked while an object that message-thread callbacks reach (timers,
    asynchronous updates, parameter-state flushes) is torn down on another thread, as hosts that
    delete the instance on their own thread do.

    hold() waits until the message thread has finished whatever callback it is in and parks it; the
    hold ends when this object goes. On the message thread, with no message manager, or when the
    message thread does not answer within the wait limit (a host that is not running its event
    loop), hold() does nothing and the teardown goes on unheld.
    Threads: any thread but the audio thread; one hold at a time per object.
*/
class MessageThreadHold
{
public:
    static constexpr int waitLimitMs = 2000;

    MessageThreadHold() = default;

    void hold();

private:
    juce::MessageManager::Lock lock; // leaves the message thread when it goes, if it holds it
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};

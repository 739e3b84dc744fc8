#include "ui/UiTicker.h"

namespace
{
UiClock::ScopedManual* manualClock = nullptr;
}

juce::uint32 UiClock::nowMs()
{
    return manualClock != nullptr ? manualClock->now() : juce::Time::getMillisecondCounter();
}

juce::int64 UiClock::wallMs()
{
    return manualClock != nullptr ? static_cast<juce::int64> (manualClock->now()) : juce::Time::currentTimeMillis();
}

UiClock::ScopedManual::ScopedManual (juce::uint32 startMs)
    : current (startMs),
      previous (manualClock)
{
    manualClock = this;
}

UiClock::ScopedManual::~ScopedManual()
{
    manualClock = previous;
}

TavUiTicker::~TavUiTicker()
{
    stopTimer();
}

TavUiTicker& TavUiTicker::instance()
{
    static TavUiTicker ticker;
    return ticker;
}

void TavUiTicker::addClient (Client* client)
{
    if (client != nullptr)
        clients.addIfNotAlreadyThere (client);

    if (! isTimerRunning())
        startTimer (intervalMs);
}

void TavUiTicker::removeClient (Client* client)
{
    clients.removeFirstMatchingValue (client);

    if (clients.isEmpty())
        stopTimer();
}

void TavUiTicker::timerCallback()
{
    // A snapshot, so clients may subscribe or unsubscribe themselves or others while being called:
    // one removed during this tick is skipped, one added is first called on the next tick.
    // The snapshot's storage is kept between ticks, so a tick allocates nothing.
    snapshot.clearQuick();
    snapshot.addArray (clients);

    for (auto* client : snapshot)
        if (client != nullptr && clients.contains (client))
            client->uiTick();
}

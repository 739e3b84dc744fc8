#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The clock every animated control reads: the framework's millisecond counter, or a manual clock a
    test or gallery installs so animations can be stepped without waiting. Message thread only. */
struct UiClock
{
    /** Milliseconds of the animation clock (juce::Time::getMillisecondCounter() by default). */
    static juce::uint32 nowMs();

    /** Wall-clock milliseconds (juce::Time::currentTimeMillis() by default). */
    static juce::int64 wallMs();

    /** Replaces both clocks with one manual counter for as long as it lives. */
    class ScopedManual
    {
    public:
        explicit ScopedManual (juce::uint32 startMs = 100000);
        ~ScopedManual();

        void advance (juce::uint32 ms) noexcept { current += ms; }
        void set (juce::uint32 ms) noexcept { current = ms; }
        juce::uint32 now() const noexcept { return current; }

    private:
        juce::uint32 current;
        ScopedManual* previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedManual)
    };
};

/** Easing of every 150 ms UI transition: t is clamped to 0..1 and eased as t * t * (3 - 2t). */
constexpr float smoothStep (float t) noexcept
{
    const float c = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return c * c * (3.0f - 2.0f * c);
}

/** The one 16 ms animation clock of the user interface.

    Exists once per process, runs only while at least one client is subscribed, and calls every
    subscribed client once per tick on the message thread. Clients keep their own start times and
    progress; the ticker never owns or deletes them.
*/
class TavUiTicker : public juce::Timer
{
public:
    static constexpr int intervalMs = 16;

    /** Something that animates on the shared tick. Unsubscribe in the destructor. */
    class Client
    {
    public:
        virtual ~Client() = default;
        virtual void uiTick() = 0;
    };

    ~TavUiTicker() override;

    /** The process-wide ticker, created stopped on first use. */
    static TavUiTicker& instance();

    /** Subscribes a client once (identity by pointer) and makes sure the timer runs. */
    void addClient (Client* client);

    /** Unsubscribes a client if present; stops the timer when none is left. */
    void removeClient (Client* client);

    bool isSubscribed (const Client* client) const noexcept { return clients.contains (const_cast<Client*> (client)); }
    int getNumClients() const noexcept { return clients.size(); }

    /** One tick: calls each client of a snapshot that is still subscribed when its turn comes. */
    void timerCallback() override;

private:
    TavUiTicker() = default;

    juce::Array<Client*> clients;
    juce::Array<Client*> snapshot;

    JUCE_DECLARE_NON_COPYABLE (TavUiTicker)
};

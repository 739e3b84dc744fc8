/*
 * Checks the shared ticker that calls its subscribed clients from one timer: when the timer runs,
 * who is called, and in which order when clients come and go during a tick. Ticks are delivered by
 * calling timerCallback directly, so the counts do not depend on real time. The easing function
 * smoothStep is checked as well.
 */
#include "ui/UiTicker.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
struct RecordingClient : TavUiTicker::Client
{
    std::function<void()> onTick;
    int ticks = 0;

    void uiTick() override
    {
        ++ticks;
        if (onTick)
            onTick();
    }
};

class UiTickerTest : public ::testing::Test
{
protected:
    TavUiTicker& ticker = TavUiTicker::instance();
    RecordingClient a, b, c;

    void TearDown() override
    {
        // The ticker outlives the fixture and would keep pointers to these members, so all three
        // come off its list before they are destroyed.
        for (auto* client : { &a, &b, &c })
            ticker.removeClient (client);
    }
};
} // namespace

TEST_F (UiTickerTest, RunsAt16msOnlyWhileClientsAreSubscribedAndIgnoresDuplicates)
{
    // Needs an empty list, so tests run earlier in this process must have unsubscribed their
    // clients.
    ASSERT_EQ (ticker.getNumClients(), 0);
    EXPECT_FALSE (ticker.isTimerRunning());

    ticker.addClient (&a);
    ticker.addClient (&a);
    EXPECT_TRUE (ticker.isTimerRunning());
    EXPECT_EQ (ticker.getTimerInterval(), 16);
    EXPECT_EQ (ticker.getNumClients(), 1);

    ticker.timerCallback();
    EXPECT_EQ (a.ticks, 1);

    ticker.removeClient (&a);
    EXPECT_FALSE (ticker.isTimerRunning());
    ticker.timerCallback();
    EXPECT_EQ (a.ticks, 1);

    ticker.removeClient (&b); // not subscribed: harmless
    ticker.addClient (&b);
    EXPECT_TRUE (ticker.isTimerRunning());
    EXPECT_EQ (ticker.getTimerInterval(), 16);
}

TEST_F (UiTickerTest, TickUsesASnapshotButSkipsClientsRemovedDuringIt)
{
    // a removes itself and c; b adds a back. Order of calls within the tick: a, b (c skipped).
    std::vector<char> order;
    a.onTick = [&] {
        order.push_back ('a');
        ticker.removeClient (&a);
        ticker.removeClient (&c);
    };
    b.onTick = [&] {
        order.push_back ('b');
        ticker.addClient (&a);
    };
    c.onTick = [&] { order.push_back ('c'); };

    ticker.addClient (&a);
    ticker.addClient (&b);
    ticker.addClient (&c);
    ticker.timerCallback();

    EXPECT_EQ (order, (std::vector<char> { 'a', 'b' }));
    EXPECT_EQ (c.ticks, 0);

    // a was added during the tick: it is first called on the next one, after b.
    order.clear();
    // Replaces the callback that unsubscribes a. The callback of b still adds a, now a duplicate
    // that changes nothing, so the order stays b, a.
    a.onTick = [&] { order.push_back ('a'); };
    ticker.timerCallback();
    EXPECT_EQ (order, (std::vector<char> { 'b', 'a' }));
}

TEST (SmoothStep, EasesAndClamps)
{
    EXPECT_FLOAT_EQ (smoothStep (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (smoothStep (0.0f), 0.0f);
    // Follows t * t * (3 - 2 * t): 0.0625 * 2.5 = 0.15625.
    EXPECT_FLOAT_EQ (smoothStep (0.25f), 0.15625f);
    EXPECT_FLOAT_EQ (smoothStep (0.5f), 0.5f);
    EXPECT_FLOAT_EQ (smoothStep (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (smoothStep (3.0f), 1.0f);
}

// What a host cannot see of the card-event wait: the event slot and the
// lifetime of the events in it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "driver/process_state.h"
#include "ferrandel.h"

namespace {

using namespace std::chrono_literals;

struct Wait {
    int32_t event = -1;
    std::future<int32_t> result;

    // A wait that a failed test left pending would block the future's
    // destructor for ever: end it, or end the process.
    ~Wait() {
        if (!result.valid()) return;
        for (int i = 0; i < 1000 && result.wait_for(5ms) != std::future_status::ready; ++i) {
            cancelWaitForCardEvent();
        }
        if (result.wait_for(0ms) != std::future_status::ready) {
            std::fprintf(stderr, "a card-event wait could not be ended\n");
            std::_Exit(1);
        }
    }
};

void startWait(Wait& wait) {
    wait.result = std::async(std::launch::async, [&wait] { return waitForCardEvent("reader", &wait.event); });
}

// The event of the wait that holds the slot, once a wait other than
// `previous` has put one there.
std::weak_ptr<platform::ManualResetEvent> eventInSlot(const platform::EventHandle& previous = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        platform::EventHandle event = driver::instance().eventSlot().current();
        if (event && event != previous) return event;
        std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "no wait took the slot";
    return {};
}

// The thread that signalled an event may still hold it for a moment after
// its waiter woke.
bool releasedSoon(const std::weak_ptr<platform::ManualResetEvent>& event) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!event.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return event.expired();
}

// The wait's result once it has ended; 0, a failure, if it does not end.
int32_t finish(Wait& wait) {
    if (wait.result.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the wait never ended";
        return 0;
    }
    int32_t result = wait.result.get();
    EXPECT_EQ(0, wait.event);
    return result;
}

TEST(EventSlot, IsEmptiedAndItsEventReleasedWhenTheWaitEnds) {
    ASSERT_EQ(nullptr, driver::instance().eventSlot().current()) << "empty at load";
    Wait wait;
    startWait(wait);
    std::weak_ptr<platform::ManualResetEvent> event = eventInSlot();
    EXPECT_FALSE(platform::isEventSet(event.lock()));
    EXPECT_EQ(VSC_OK, cancelWaitForCardEvent());
    EXPECT_EQ(SCARD_E_CANCELLED, finish(wait));
    EXPECT_EQ(nullptr, driver::instance().eventSlot().current());
    EXPECT_TRUE(releasedSoon(event)) << "the ended wait's event leaked";
}

TEST(EventSlot, ASecondWaitSignalsTheEventItReplaces) {
    Wait first, second;
    startWait(first);
    std::weak_ptr<platform::ManualResetEvent> firstEvent = eventInSlot();
    startWait(second);
    std::weak_ptr<platform::ManualResetEvent> secondEvent = eventInSlot(firstEvent.lock());

    EXPECT_EQ(SCARD_E_CANCELLED, finish(first));
    EXPECT_TRUE(releasedSoon(firstEvent));
    EXPECT_EQ(secondEvent.lock(), driver::instance().eventSlot().current()) << "the first wait emptied the second's slot";
    EXPECT_FALSE(platform::isEventSet(secondEvent.lock()));

    EXPECT_EQ(VSC_OK, cancelWaitForCardEvent());
    EXPECT_EQ(SCARD_E_CANCELLED, finish(second));
    EXPECT_EQ(nullptr, driver::instance().eventSlot().current());
    EXPECT_TRUE(releasedSoon(secondEvent));
}

}  // namespace

// The wait for card events, on one thread, and its cancellation from another.
//
// A host cannot see when a wait holds the event slot, and a cancel given
// before that does not end it; so a test that means to end a wait cancels
// again and again until the wait is over.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"

namespace {

using namespace std::chrono_literals;
using testing_support::DriverHost;

// Longer than any wait could take to begin: a wait still pending then is
// blocked. Also the hang guard for a wait that should end.
constexpr auto kSettle = 200ms;
constexpr auto kHangGuard = 10s;

struct Wait {
    int32_t event = -1;
    std::future<int32_t> result;
    ~Wait();
};

// `wait` must outlive the wait it starts.
void startWait(Wait& wait) {
    WaitForCardEventFunction waitForCardEvent = DriverHost::instance().waitForCardEvent();
    wait.result = std::async(std::launch::async,
                             [waitForCardEvent, &wait] { return waitForCardEvent("Virtual Smart Card Reader", &wait.event); });
}

bool ended(Wait& wait, std::chrono::milliseconds within) {
    return wait.result.wait_for(within) == std::future_status::ready;
}

void cancelUntilEnded(Wait& wait) {
    CancelWaitForCardEventFunction cancel = DriverHost::instance().cancelWaitForCardEvent();
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!ended(wait, 5ms) && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(VSC_OK, cancel());
    }
}

// A wait that a failed test left pending would block the future's
// destructor for ever: end it, or end the process.
Wait::~Wait() {
    if (!result.valid() || ended(*this, 0ms)) return;
    cancelUntilEnded(*this);
    if (!ended(*this, 0ms)) {
        std::fprintf(stderr, "a card-event wait could not be ended\n");
        std::_Exit(1);
    }
}

void expectCancelled(Wait& wait) {
    ASSERT_TRUE(ended(wait, kHangGuard)) << "the wait never ended";
    EXPECT_EQ(SCARD_E_CANCELLED, wait.result.get());
    EXPECT_EQ(0, wait.event);
}

TEST(CardEvents, AWaitEndsWhenAnotherThreadCancels) {
    ASSERT_NE(nullptr, DriverHost::instance().waitForCardEvent());
    ASSERT_NE(nullptr, DriverHost::instance().cancelWaitForCardEvent());
    Wait wait;
    startWait(wait);
    cancelUntilEnded(wait);
    expectCancelled(wait);
}

TEST(CardEvents, ACancelWithNoWaitPendingEndsNoLaterWait) {
    CancelWaitForCardEventFunction cancel = DriverHost::instance().cancelWaitForCardEvent();
    EXPECT_EQ(VSC_OK, cancel());
    EXPECT_EQ(VSC_OK, cancel());
    for (const char* round : {"after cancels before any wait", "after cancels of an ended wait"}) {
        SCOPED_TRACE(round);
        Wait wait;
        startWait(wait);
        EXPECT_FALSE(ended(wait, kSettle)) << "an earlier cancel ended it";
        cancelUntilEnded(wait);
        expectCancelled(wait);
        EXPECT_EQ(VSC_OK, cancel());
        EXPECT_EQ(VSC_OK, cancel());
    }
}

TEST(CardEvents, ASecondWaitEndsTheFirstAndStaysCancellable) {
    Wait first, second;
    startWait(first);
    startWait(second);
    // Whichever took the slot last ends the other, with no cancel given.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!ended(first, 5ms) && !ended(second, 5ms) && std::chrono::steady_clock::now() < deadline) {
    }
    Wait& endedFirst = ended(first, 0ms) ? first : second;
    Wait& pending = &endedFirst == &first ? second : first;
    expectCancelled(endedFirst);
    EXPECT_FALSE(ended(pending, kSettle)) << "both ended without a cancel";

    cancelUntilEnded(pending);
    expectCancelled(pending);
}

}  // namespace

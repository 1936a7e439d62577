// The thread that raises one half while the caller raises the other: both
// halves always run, each exactly once, a busy worker is never waited for,
// failures come back to the caller, and a forked child gets a worker too.
#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/library_threads.h"
#include "rsa/half_worker.h"
#include "tests/support/hang_guard.h"

namespace {

using namespace std::chrono_literals;
using testing_support::runWithin;

TEST(HalfWorker, RunsEachHalfOnceAndTheOtherBesideTheCaller) {
    rsa::HalfWorker worker;
    for (int call = 0; call < 3; ++call) {
        int own = 0, other = 0;
        std::thread::id otherThread;
        worker.runTogether([&] { ++own; }, [&] {
            ++other;
            otherThread = std::this_thread::get_id();
        });
        EXPECT_EQ(1, own);
        EXPECT_EQ(1, other);
        // Where the library keeps no thread of its own, the caller runs both.
        EXPECT_EQ(platform::libraryMayKeepThreads(), otherThread != std::this_thread::get_id()) << call;
    }
}

TEST(HalfWorker, ACallerFindingItBusyRunsBothHalvesItself) {
    rsa::HalfWorker worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> otherStarted{false};
    std::thread first([&] {
        worker.runTogether([&] { released.wait(); }, [&] {
            otherStarted = true;
            released.wait();
        });
    });
    while (platform::libraryMayKeepThreads() && !otherStarted) std::this_thread::sleep_for(1ms);
    // The worker is held by the first caller: the second does not wait for it.
    std::thread::id callerThread, otherThread;
    runWithin(
        10s,
        [&] {
            callerThread = std::this_thread::get_id();
            worker.runTogether([] {}, [&] { otherThread = std::this_thread::get_id(); });
        },
        "a second caller while the worker is busy");
    EXPECT_EQ(callerThread, otherThread);
    release.set_value();
    first.join();
}

TEST(HalfWorker, AFailureOfEitherHalfComesBackAfterBoth) {
    rsa::HalfWorker worker;
    struct Case {
        const char* what;
        bool ownFails, otherFails;
    } cases[] = {{"own half", true, false}, {"other half", false, true}, {"both", true, true}};
    for (const Case& c : cases) {
        std::atomic<int> ran{0};
        auto half = [&](bool fails) {
            return [&ran, fails] {
                std::this_thread::sleep_for(2ms);
                ++ran;
                if (fails) throw std::runtime_error("half failed");
            };
        };
        EXPECT_THROW(worker.runTogether(half(c.ownFails), half(c.otherFails)), std::runtime_error) << c.what;
        EXPECT_EQ(2, ran.load()) << c.what;
    }
    std::atomic<int> ran{0};
    worker.runTogether([&] { ++ran; }, [&] { ++ran; });
    EXPECT_EQ(2, ran.load()) << "the worker serves again after failures";
}

#if !defined(_WIN32)
TEST(HalfWorker, AForkedChildRunsBothHalvesWithoutTheParentsThread) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer ends a child of a threaded process that starts a thread";
#endif
    rsa::HalfWorker worker;
    worker.runTogether([] {}, [] {});  // the parent's thread is started
    worker.holdForFork();
    pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        worker.renewInChild();
        std::atomic<int> ran{0};
        std::thread::id otherThread;
        worker.runTogether([&] { ++ran; }, [&] {
            ++ran;
            otherThread = std::this_thread::get_id();
        });
        _exit(ran.load() == 2 && otherThread != std::this_thread::get_id() ? 0 : 1);
    }
    worker.releaseAfterFork();
    int status = 0;
    runWithin(20s, [&] { waitpid(child, &status, 0); }, "the forked child's halves");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::atomic<int> ran{0};
    worker.runTogether([&] { ++ran; }, [&] { ++ran; });
    EXPECT_EQ(2, ran.load());
}
#endif

}  // namespace

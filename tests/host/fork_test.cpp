// A host that forks while another of its threads is inside a change of the
// token: the child has that thread no more, and must not find the token
// taken for ever.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/driver_host.h"

namespace {

using namespace testing_support;

// Whether the child ended by itself, with 0, within `limit`; else it is
// killed.
bool childSucceeds(pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ForkedHost, AChildForkedWhileAThreadIsInsideAChangeWorksAtItsFirstCall) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh("forked");
    ASSERT_EQ(VSC_OK, host.updateObject()(card, "before", 0, bytesOf("01")));

    // The test holds the token's lock, so the change below stays inside,
    // with the token taken, until the test lets the lock go.
    int lock = open((host.tokenPath("forked") + ".lock").c_str(), O_RDWR);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(0, flock(lock, LOCK_EX));
    std::thread parked([&] { EXPECT_EQ(VSC_OK, host.updateObject()(card, "parked", 0, bytesOf("02"))); });
    // Time for the change to start; should it start later, the fork comes
    // first and the test shows less, but never fails by it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    pid_t child = -1;
    std::thread forking([&] {
        child = fork();
        if (child == 0) {
            // The child's first call: a change, which takes the token too.
            int32_t status = host.updateObject()(card, "child", 0, bytesOf("03"));
            ZEVByteArray value;
            host.readObject()(card, "child", 0, value);
            _exit(status == VSC_OK && hexOf(value) == "03" ? 0 : 1);
        }
    });
    // The fork may wait for the change under way, which ends once the lock
    // is free.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flock(lock, LOCK_UN);
    close(lock);
    forking.join();
    parked.join();
    ASSERT_GT(child, 0);
    EXPECT_TRUE(childSucceeds(child, std::chrono::seconds(15))) << "the child hangs or fails at its first call";
    ZEVByteArray value;
    EXPECT_EQ(VSC_OK, host.readObject()(card, "child", 0, value));
    EXPECT_EQ("03", hexOf(value));
}

}  // namespace

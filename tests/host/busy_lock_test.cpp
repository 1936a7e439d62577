// A program that holds the token's lock and stops (a host stopped in a
// debugger, or by SIGSTOP, in the middle of a change): a change of another
// program gives up after the lock wait and writes nothing; reads, and
// Connect, never wait for the lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "ferrandel.h"
#include "tests/support/probe_runner.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

constexpr const char* kReader = "Busy";
constexpr const char* kConfiguration = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillmark\\Merrowin]\n";
// Far beyond the lock wait the test sets, far below one that never ends.
constexpr auto kHangGuard = std::chrono::seconds(20);

// A process that takes the lock file's lock and is then stopped.
class StoppedHolder {
public:
    explicit StoppedHolder(const std::string& lockPath) {
        int ready[2];
        EXPECT_EQ(0, pipe(ready));
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
            char taken = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &taken, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char taken = 0;
        EXPECT_EQ(1, read(ready[0], &taken, 1));
        close(ready[0]);
        EXPECT_EQ('y', taken) << "the holder could not take the lock";
        EXPECT_EQ(0, kill(pid_, SIGSTOP));
    }
    ~StoppedHolder() { end(); }
    // The system drops the lock of a holder that dies.
    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

class BusyLock : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(environment.registryFile, std::string(kConfiguration) + "lockwait=2\nloglevel=1\n");
        ProbeRun made = runProbe(environment, {"connect", kReader, "update", "obj", "01", "change", "1", "1234"});
        ASSERT_EQ("connect=0\nupdate=0\nchange=0\n", made.output);
        before = readFile(tokenPath());
    }

    std::string tokenPath() const { return environment.dataFolder + "/" + kReader + ".bin"; }

    // The probe, with a guard: a run that hangs on the lock fails the test
    // once the holder is ended.
    ProbeRun runGuarded(const std::vector<std::string>& commands, StoppedHolder& holder,
                        Clock::duration& took) {
        const Clock::time_point start = Clock::now();
        auto run = std::async(std::launch::async, [&] { return runProbe(environment, commands); });
        if (run.wait_for(kHangGuard) != std::future_status::ready) {
            ADD_FAILURE() << "the probe still waits for the lock after " << kHangGuard.count() << " s";
            holder.end();
        }
        ProbeRun result = run.get();
        took = Clock::now() - start;
        return result;
    }

    TempFolder folder;
    ProbeEnvironment environment{tokenFolderIn(folder), folder.file("registry.ini"), folder.path()};
    std::string before;
};

TEST_F(BusyLock, ReadsAndConnectGoOnAtOnceWhileAChangeGivesUpAndWritesNothing) {
    StoppedHolder holder(tokenPath() + ".lock");
    Clock::duration took{};
    ProbeRun reads = runGuarded({"connect", kReader, "read", "obj", "verify", "1", "1234"}, holder, took);
    EXPECT_EQ("connect=0\nread=0 01\nverify=0\n", reads.output);
    // Well below the lock wait of two seconds: none of them waited.
    EXPECT_LT(took, std::chrono::milliseconds(1800)) << "the reads waited for the lock";

    const std::string failed = std::to_string(static_cast<int32_t>(VSC_E_FAILED));
    ProbeRun changes = runGuarded(
        {"connect", kReader, "update", "obj", "02", "change", "1", "5678", "read", "obj", "verify", "1", "1234"},
        holder, took);
    EXPECT_EQ("connect=0\nupdate=" + failed + "\nchange=" + failed + "\nread=0 01\nverify=0\n", changes.output);
    // Two changes, each after the whole wait.
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_EQ(before, readFile(tokenPath())) << "a change was written while another program held the lock";
    EXPECT_NE(std::string::npos, readFile(folder.file("ferrandel.log")).find("the token is busy"));

    // Once the holder is gone, changes go through again.
    holder.end();
    ProbeRun after = runProbe(environment, {"connect", kReader, "update", "obj", "03", "read", "obj"});
    EXPECT_EQ("connect=0\nupdate=0\nread=0 03\n", after.output);
}

}  // namespace

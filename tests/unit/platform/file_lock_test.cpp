// The lock processes take on a token's lock file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FileLock;
using platform::FileResult;
using testing_support::fileExists;
using testing_support::TempFolder;

// A child process that takes the lock, says so through a pipe and then
// waits to be killed.
pid_t startHolder(const std::string& lockPath) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        FileLock lock;
        char result = lock.acquire(lockPath.c_str()) == FileResult::Ok ? 'y' : 'n';
        if (write(ready[1], &result, 1) != 1) _exit(2);
        for (;;) pause();
    }
    close(ready[1]);
    char result = 0;
    bool said = read(ready[0], &result, 1) == 1 && result == 'y';
    close(ready[0]);
    if (!said && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST(FileLock, AnotherProcessWaitsUntilTheHolderIsKilled) {
    TempFolder folder;
    const std::string path = folder.file("t.bin.lock");
    pid_t holder = startHolder(path);
    ASSERT_GT(holder, 0);

    FileLock lock;
    EXPECT_EQ(FileResult::Busy, lock.tryAcquire(path.c_str()));
    EXPECT_FALSE(lock.held());

    ASSERT_EQ(0, kill(holder, SIGKILL));
    ASSERT_EQ(holder, waitpid(holder, nullptr, 0));
    // The kernel dropped the dead holder's lock: no wait, no stale lock.
    EXPECT_EQ(FileResult::Ok, lock.tryAcquire(path.c_str()));
    EXPECT_TRUE(lock.held());
}

TEST(FileLock, ExcludesAnotherLockOfTheSameProcessUntilReleased) {
    TempFolder folder;
    const std::string path = folder.file("t.bin.lock");
    FileLock first;
    ASSERT_EQ(FileResult::Ok, first.acquire(path.c_str()));
    EXPECT_TRUE(fileExists(path));

    FileLock second;
    EXPECT_EQ(FileResult::Busy, second.tryAcquire(path.c_str()));

    FileLock moved = std::move(first);
    EXPECT_FALSE(first.held());
    EXPECT_EQ(FileResult::Busy, second.tryAcquire(path.c_str())) << "a moved lock is still held";

    moved.release();
    EXPECT_EQ(FileResult::Ok, second.tryAcquire(path.c_str()));
    {
        FileLock scoped = std::move(second);
    }
    EXPECT_EQ(FileResult::Ok, first.tryAcquire(path.c_str())) << "destruction releases";
}

TEST(FileLock, LockFileInAMissingFolderIsReported) {
    TempFolder folder;
    FileLock lock;
    EXPECT_EQ(FileResult::NotFound, lock.acquire(folder.file("missing/t.bin.lock").c_str()));
    EXPECT_FALSE(lock.held());
}

}  // namespace

// The lock processes take on the token folder before they change a token.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/folder_lock.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FileResult;
using platform::FolderLock;
using testing_support::TempFolder;

// A child that tries the lock without waiting, says through a pipe whether
// it got it, and waits to be killed; -1 when it did not get it.
pid_t startHolder(const std::string& folder) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        FolderLock lock;
        char result = lock.tryAcquire(folder.c_str()) == FileResult::Ok ? 'y' : 'n';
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

TEST(FolderLock, AnotherProcessWaitsUntilTheHolderIsKilledAndNothingIsLeft) {
    TempFolder folder;
    pid_t holder = startHolder(folder.path());
    ASSERT_GT(holder, 0);

    FolderLock lock;
    EXPECT_EQ(FileResult::Busy, lock.tryAcquire(folder.path().c_str()));
    ASSERT_EQ(0, kill(holder, SIGKILL));
    ASSERT_EQ(holder, waitpid(holder, nullptr, 0));
    EXPECT_EQ(FileResult::Ok, lock.acquire(folder.path().c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the lock left a file";
}

// A forked child inherits the parent's descriptors; a lock the parent holds
// must still keep the child out.
TEST(FolderLock, AChildForkedWhileTheParentHoldsItIsKeptOut) {
    TempFolder folder;
    FolderLock parent;
    ASSERT_EQ(FileResult::Ok, parent.acquire(folder.path().c_str()));
    EXPECT_EQ(-1, startHolder(folder.path()));
    parent.release();
    pid_t holder = startHolder(folder.path());
    ASSERT_GT(holder, 0) << "released, the lock is free for the child";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

TEST(FolderLock, ExcludesAnotherLockOfTheSameProcessUntilReleased) {
    TempFolder folder;
    FolderLock first;
    ASSERT_EQ(FileResult::Ok, first.acquire(folder.path().c_str()));
    FolderLock second;
    EXPECT_EQ(FileResult::Busy, second.tryAcquire(folder.path().c_str()));
    first.release();
    EXPECT_EQ(FileResult::Ok, second.tryAcquire(folder.path().c_str()));
}

TEST(FolderLock, AMissingFolderIsReported) {
    TempFolder folder;
    FolderLock lock;
    EXPECT_EQ(FileResult::NotFound, lock.acquire(folder.file("missing").c_str()));
    EXPECT_FALSE(lock.held());
}

}  // namespace

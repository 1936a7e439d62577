// The lock processes take on a token's lock file.
#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::FileLock;
using platform::FileResult;
using testing_support::fileExists;
using testing_support::TempFolder;

#if !defined(_WIN32)
// A child process that takes the lock (without waiting for it when `wait`
// is false), says so through a pipe and then waits to be killed; -1 when it
// did not get it.
pid_t startHolder(const std::string& lockPath, bool wait = true) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        FileLock lock;
        FileResult taken = wait ? lock.acquire(lockPath.c_str()) : lock.tryAcquire(lockPath.c_str());
        char result = taken == FileResult::Ok ? 'y' : 'n';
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
#endif

#if defined(_WIN32)
TEST(FileLock, AnotherProcessWaitsUntilTheHolderIsTerminated) {
    TempFolder folder;
    const std::string path = folder.file("t.bin.lock");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = std::string("\"") + FERRANDEL_LOCK_HOLDER_PATH + "\" \"" + path + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION holder{};
    BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &holder);
    CloseHandle(writeEnd);
    ASSERT_TRUE(started);
    char said[8] = {};
    DWORD count = 0;
    ReadFile(readEnd, said, 4, &count, nullptr);
    CloseHandle(readEnd);
    ASSERT_EQ("held", std::string(said, count));

    FileLock lock;
    EXPECT_EQ(FileResult::Busy, lock.tryAcquire(path.c_str()));
    EXPECT_FALSE(lock.held());

    ASSERT_TRUE(TerminateProcess(holder.hProcess, 137));
    WaitForSingleObject(holder.hProcess, INFINITE);
    CloseHandle(holder.hThread);
    CloseHandle(holder.hProcess);
    // The system dropped the dead holder's lock: no wait, no stale lock.
    EXPECT_EQ(FileResult::Ok, lock.tryAcquire(path.c_str()));
    EXPECT_TRUE(lock.held());
}
#endif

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

#if !defined(_WIN32)
// A child forked without exec while the lock is held shares the parent's
// open lock file; the parent's release must free the lock for everyone all
// the same, while the child lives on.
TEST(FileLock, ReleasedWhileAForkedChildLivesOnTheLockIsFreeAtOnce) {
    TempFolder folder;
    const std::string path = folder.file("t.bin.lock");
    FileLock parent;
    ASSERT_EQ(FileResult::Ok, parent.acquire(path.c_str()));
    pid_t sharer = fork();
    if (sharer == 0) {
        for (;;) pause();
    }
    ASSERT_GT(sharer, 0);
    FileLock other;
    EXPECT_EQ(FileResult::Busy, other.tryAcquire(path.c_str())) << "held by the parent";
    parent.release();
    pid_t holder = startHolder(path, false);
    EXPECT_GT(holder, 0) << "the parent released, yet another process cannot take the lock";
    if (holder > 0) {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
    }
    kill(sharer, SIGKILL);
    waitpid(sharer, nullptr, 0);
}
#endif

// The record a holder writes is what the next holder reads, whole: a
// shorter one leaves nothing of the longer one before it.
TEST(FileLock, TheNextHolderReadsTheRecordTheLastOneWrote) {
    TempFolder folder;
    const std::string path = folder.file("t.bin.lock");
    std::string text = "left over";
    FileLock lock;
    ASSERT_EQ(FileResult::Ok, lock.acquire(path.c_str()));
    ASSERT_EQ(FileResult::Ok, lock.readContent(text, 64));
    EXPECT_EQ("", text) << "a new lock file is empty";
    for (const std::string& record : {std::string("1766527200-1234\n1766527200-99\n"), std::string("7-1\n")}) {
        ASSERT_EQ(FileResult::Ok, lock.writeContent(record));
        lock.release();
        FileLock next;
        ASSERT_EQ(FileResult::Ok, next.acquire(path.c_str()));
        ASSERT_EQ(FileResult::Ok, next.readContent(text, 64));
        EXPECT_EQ(record, text);
        lock = std::move(next);
    }
    ASSERT_EQ(FileResult::Ok, lock.readContent(text, 2));
    EXPECT_EQ("7-", text) << "no more than asked for";
}

TEST(FileLock, LockFileInAMissingFolderIsReported) {
    TempFolder folder;
    FileLock lock;
#if defined(_WIN32)
    // Windows tells a missing folder from a missing file.
    EXPECT_EQ(FileResult::PathNotFound, lock.acquire(folder.file("missing/t.bin.lock").c_str()));
#else
    EXPECT_EQ(FileResult::NotFound, lock.acquire(folder.file("missing/t.bin.lock").c_str()));
#endif
    EXPECT_FALSE(lock.held());
}

}  // namespace

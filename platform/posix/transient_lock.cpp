// flock, as the lock of an open file: two locks exclude each other even in
// one process, and the kernel drops a dead holder's lock with its last
// descriptor. A holder removes the file before it unlocks, so a waiter that
// then gets the lock may hold it on a file that has no name any more: it
// checks that the name still leads to its file, and starts again if not.
#include "platform/transient_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/posix/errno_result.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A holder keeps the lock for one save; waiters look again soon, and less
// often the longer they wait.
constexpr auto kFirstPause = std::chrono::microseconds(200);
constexpr auto kLongestPause = std::chrono::milliseconds(5);

bool namesTheFile(const char* path, int fd) {
    struct stat named {};
    struct stat opened {};
    return ::lstat(path, &named) == 0 && ::fstat(fd, &opened) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

}  // namespace

TransientLock::~TransientLock() {
    release();
}

FileResult TransientLock::acquire(const char* path, uint32_t timeoutMilliseconds) {
    release();
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    auto pause = std::chrono::duration_cast<Clock::duration>(kFirstPause);
    for (;;) {
        int fd = ::open(path, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
        if (fd < 0) {
            return posix::fileResultFromErrno(errno, FileResult::WriteFault);
        }
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0 && namesTheFile(path, fd)) {
            handle_ = fd;
            path_ = path;
            return FileResult::Ok;
        }
        int error = locked == 0 ? 0 : errno;
        ::close(fd);
        if (error != 0 && error != EWOULDBLOCK) {
            return posix::fileResultFromErrno(error, FileResult::WriteFault);
        }
        if (error == EWOULDBLOCK) {
            if (Clock::now() >= deadline) {
                return FileResult::Busy;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<Clock::duration>(pause * 2, kLongestPause);
        }
    }
}

void TransientLock::release() noexcept {
    if (handle_ != kNoHandle) {
        ::unlink(path_.c_str());
        ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
        path_.clear();
    }
}

}  // namespace platform

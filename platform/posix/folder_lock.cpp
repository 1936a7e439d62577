// flock on the folder itself: a lock of the open file, so two locks exclude
// each other even in one process, and the kernel drops a dead holder's lock
// with its last descriptor. A waiter sleeps in the kernel and is woken when
// the holder lets go. Each acquire opens the folder anew: a descriptor that
// a forked child inherits would share its parent's lock.
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/errno_result.h"

namespace platform {

FolderLock::~FolderLock() {
    release();
}

FileResult FolderLock::acquire(const char* path) {
    return lock(path, true);
}

FileResult FolderLock::tryAcquire(const char* path) {
    return lock(path, false);
}

FileResult FolderLock::lock(const char* path, bool wait) {
    release();
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return posix::fileResultFromErrno(errno, FileResult::WriteFault);
    }
    int locked;
    do {
        locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int error = errno;
        ::close(fd);
        return posix::fileResultFromErrno(error, FileResult::WriteFault);
    }
    handle_ = fd;
    return FileResult::Ok;
}

void FolderLock::release() noexcept {
    if (handle_ != kNoHandle) {
        // Closing the only descriptor of the open folder releases the lock.
        ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
    }
}

}  // namespace platform

// flock rather than fcntl locks: an fcntl lock belongs to the process and
// goes when any descriptor of the file in it is closed, and two threads of
// one process would both hold it. An flock lock belongs to the open file, so
// each FileLock excludes every other, and the kernel drops it when the last
// descriptor of a dead holder closes.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/errno_result.h"

namespace platform {
namespace {

FileResult lockFile(const char* path, int operation, std::intptr_t& handle) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        return posix::fileResultFromErrno(errno, FileResult::WriteFault);
    }
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        ::close(fd);
        return posix::fileResultFromErrno(error, FileResult::WriteFault);
    }
    handle = fd;
    return FileResult::Ok;
}

}  // namespace

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

FileResult FileLock::acquire(const char* path) {
    release();
    return lockFile(path, LOCK_EX, handle_);
}

FileResult FileLock::tryAcquire(const char* path) {
    release();
    return lockFile(path, LOCK_EX | LOCK_NB, handle_);
}

void FileLock::release() noexcept {
    if (handle_ != kNoHandle) {
        // Closing the only descriptor of the open file releases the lock.
        ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
    }
}

}  // namespace platform

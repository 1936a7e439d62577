// flock rather than fcntl locks: an fcntl lock belongs to the process and
// goes when any descriptor of the file in it is closed, and two threads of
// one process would both hold it. An flock lock belongs to the open file, so
// each FileLock excludes every other, and the kernel drops it when the last
// descriptor of a dead holder closes. A child forked while the lock is held
// shares the open file, so a release unlocks it before it closes: closing
// alone would leave the lock with the child until it ends.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/posix/errno_result.h"
#include "platform/posix/own_file.h"

namespace platform {
namespace {

FileResult lockFile(const char* path, int operation, std::intptr_t& handle) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    FileResult opened = FileResult::Ok;
    int fd = posix::openOwnFile(path, O_RDWR | O_CREAT, 0600, FileResult::WriteFault, opened);
    if (fd < 0) {
        return opened;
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

FileResult FileLock::readContent(std::string& text, std::size_t maxSize) const {
    text.clear();
    if (handle_ == kNoHandle) {
        return FileResult::ReadFault;
    }
    int fd = static_cast<int>(handle_);
    char chunk[256];
    while (text.size() < maxSize) {
        std::size_t wanted = std::min(sizeof chunk, maxSize - text.size());
        ssize_t got = ::pread(fd, chunk, wanted, static_cast<off_t>(text.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return posix::fileResultFromErrno(errno, FileResult::ReadFault);
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return FileResult::Ok;
}

FileResult FileLock::writeContent(std::string_view text) {
    if (handle_ == kNoHandle) {
        return FileResult::WriteFault;
    }
    int fd = static_cast<int>(handle_);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) continue;
            return posix::fileResultFromErrno(errno, FileResult::WriteFault);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        return posix::fileResultFromErrno(errno, FileResult::WriteFault);
    }
    return FileResult::Ok;
}

void FileLock::release() noexcept {
    if (handle_ != kNoHandle) {
        int fd = static_cast<int>(std::exchange(handle_, kNoHandle));
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
}

}  // namespace platform

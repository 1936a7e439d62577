// O_PATH: the descriptor pins the file without opening its content, so an
// unreadable file or a FIFO in the token's place is taken at once too.
#include "platform/held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/errno_result.h"

namespace platform {

HeldFile::~HeldFile() {
    release();
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), version_(other.version_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, kNoHandle);
        version_ = other.version_;
    }
    return *this;
}

FileResult HeldFile::hold(const char* path) {
    release();
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return posix::fileResultFromErrno(errno, FileResult::ReadFault);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        int error = errno;
        ::close(fd);
        return posix::fileResultFromErrno(error, FileResult::ReadFault);
    }
    // The same reading of the same fields as readFileVersion.
    version_.volume = static_cast<uint64_t>(info.st_dev);
    version_.fileId = static_cast<uint64_t>(info.st_ino);
    version_.size = static_cast<uint64_t>(info.st_size);
    version_.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    handle_ = fd;
    return FileResult::Ok;
}

void HeldFile::release() noexcept {
    if (handle_ != kNoHandle) {
        ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
    }
}

}  // namespace platform

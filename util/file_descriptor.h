// What the file reads and writes share: an owned descriptor, and the
// ZEVResult code of a failing system call.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace zev {

// `otherwise` for the errors that have no code of their own: the read or
// write fault of the operation at hand.
int32_t resultFromErrno(int error, int32_t otherwise);

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so that a failing close is seen.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

}  // namespace zev

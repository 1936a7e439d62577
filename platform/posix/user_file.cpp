/*
 * Wraps a descriptor with a flag for ownership and the errno of its last failure. The open
 * functions return an object even when they fail, so callers check isOpen before they read or
 * write. Standard streams are not owned and stay open when their object goes.
 */
#include "platform/user_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

UserFile UserFile::standardInput() {
    return UserFile(STDIN_FILENO, false, 0);
}

UserFile UserFile::standardOutput() {
    return UserFile(STDOUT_FILENO, false, 0);
}

UserFile UserFile::openForReading(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return UserFile(descriptor, true, descriptor < 0 ? errno : 0);
}

UserFile UserFile::openForWriting(const std::string& path, bool ownerOnly) {
    // The process's umask can take further rights away from a new file.
    mode_t mode = ownerOnly ? 0600 : 0644;
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (descriptor < 0) {
        return UserFile(-1, true, errno);
    }
    // An existing file keeps its mode through O_CREAT: narrow it here.
    if (ownerOnly && ::fchmod(descriptor, 0600) != 0) {
        // Saved first, since close may overwrite errno.
        int error = errno;
        ::close(descriptor);
        return UserFile(-1, true, error);
    }
    return UserFile(descriptor, true, 0);
}

UserFile::~UserFile() {
    if (owned_ && descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

long UserFile::read(void* into, std::size_t room) {
    for (;;) {
        ssize_t count = ::read(descriptor_, into, room);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) error_ = errno;
        return static_cast<long>(count);
    }
}

// A write may take only part: if 4 of 10 bytes go out, the loop continues at the fifth with 6
// left. After a fault, the bytes already written remain in the file.
bool UserFile::writeAll(const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t written = ::write(descriptor_, next, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool UserFile::close() {
    int descriptor = descriptor_;
    // Forgotten before closing, so that the destructor cannot close the number again after it may
    // have been given to another file.
    descriptor_ = -1;
    if (!owned_ || descriptor < 0) {
        return true;
    }
    if (::close(descriptor) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

std::string errorNumberText(int error) {
    return std::strerror(error);
}

}  // namespace platform

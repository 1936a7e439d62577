#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "zev2.h"

namespace zev {
namespace {

int32_t resultFromErrno(int error) {
    switch (error) {
        case ENOENT: return ZEV_E_FILE_NOT_FOUND;
        case ENOTDIR: return ZEV_E_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ZEV_E_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ZEV_E_DISK_FULL;
        case ENAMETOOLONG: return ZEV_E_BAD_PATHNAME;
        default: return ZEV_E_WRITE_FAULT;
    }
}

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

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

int32_t readWholeFile(const char* path, SecureString& content) {
    if (path == nullptr || path[0] == '\0') {
        return ZEV_E_BAD_PATHNAME;
    }
    // Without O_NONBLOCK a FIFO put in the file's place would hold the open
    // until some writer came; it is refused below like any file that is not
    // a regular one.
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return resultFromErrno(errno);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return ZEV_E_READ_FAULT;
    }
    if (!S_ISREG(info.st_mode)) {
        return ZEV_E_ACCESS_DENIED;
    }
    if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) {
        return ZEV_E_INVALID_DATA;
    }
    // Read straight into the wiping string, so that no other copy of the
    // content is left behind. One byte more than the size lets the read see
    // the end without growing; a file that grows meanwhile is read on.
    SecureString text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (used > kMaxFileSize) {
                return ZEV_E_INVALID_DATA;
            }
            text.resize(std::min<std::size_t>(used * 2, kMaxFileSize + 1));
        }
        ssize_t count = ::read(file.get(), text.data() + used, text.size() - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            return ZEV_E_READ_FAULT;
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    text.resize(used);
    content.swap(text);
    return ZEV_OK;
}

int32_t replaceFileAtomically(const char* path, std::string_view content) {
    if (path == nullptr || path[0] == '\0') {
        return ZEV_E_BAD_PATHNAME;
    }
    if (content.size() > kMaxFileSize) {
        return ZEV_E_DISK_FULL;  // it could not be read back
    }
    std::string target(path);
    struct stat existing {};
    if (::stat(path, &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return ZEV_E_ACCESS_DENIED;
    }
    std::string temporary = target + ".XXXXXX";
    // mkstemp creates the file with mode 0600.
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return resultFromErrno(errno);
    }
    int error = 0;
    if (!writeAll(file.get(), content) || ::fsync(file.get()) != 0) {
        error = errno;
    }
    if (!file.close() && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return resultFromErrno(error);
    }
    FileDescriptor folder(::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
    return ZEV_OK;
}

}  // namespace zev

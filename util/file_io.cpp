#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "file_descriptor.h"
#include "zev2.h"

namespace zev {

int32_t resultFromErrno(int error, int32_t otherwise) {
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
        case ENAMETOOLONG:
        case ELOOP: return ZEV_E_BAD_PATHNAME;
        default: return otherwise;
    }
}

int32_t readWholeFile(const char* path, SecureString& content) {
    if (path == nullptr || path[0] == '\0') {
        return ZEV_E_BAD_PATHNAME;
    }
    // Without O_NONBLOCK a FIFO put in the file's place would hold the open
    // until some writer came; it is refused below like any file that is not
    // a regular one.
    FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return resultFromErrno(errno, ZEV_E_READ_FAULT);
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

}  // namespace zev

#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/posix/errno_result.h"
#include "platform/posix/owned_descriptor.h"

namespace platform {

using posix::fileResultFromErrno;
using posix::OwnedDescriptor;

FileResult readWholeFile(const char* path, std::size_t maxSize, ReadBuffer& content) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    // Without O_NONBLOCK a FIFO put in the file's place would hold the open
    // until some writer came; it is refused below like any file that is not
    // a regular one.
    OwnedDescriptor file(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return fileResultFromErrno(errno, FileResult::ReadFault);
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return FileResult::ReadFault;
    }
    if (!S_ISREG(info.st_mode)) {
        return FileResult::AccessDenied;
    }
    if (static_cast<uint64_t>(info.st_size) > maxSize) {
        return FileResult::TooLarge;
    }
    // One byte more than the size lets the read see the end without
    // growing; a file that grows meanwhile is read on.
    std::size_t size = static_cast<std::size_t>(info.st_size) + 1;
    char* data = content.resize(size);
    std::size_t used = 0;
    for (;;) {
        if (used == size) {
            if (used > maxSize) {
                return FileResult::TooLarge;
            }
            size = std::min<std::size_t>(used * 2, maxSize + 1);
            data = content.resize(size);
        }
        ssize_t count = ::read(file.get(), data + used, size - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            return FileResult::ReadFault;
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    content.resize(used);
    return FileResult::Ok;
}

}  // namespace platform

/*
 * Fills a version from one stat call: device and inode say which file it is, size and modification
 * time what state it is in. A link is followed to its target, and on failure the caller's version
 * stays untouched.
 */
#include "platform/file_version.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/errno_result.h"

namespace platform {

FileResult readFileVersion(const char* path, FileVersion& version) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return posix::fileResultFromErrno(errno, FileResult::ReadFault);
    }
    version.volume = static_cast<uint64_t>(info.st_dev);
    version.fileId = static_cast<uint64_t>(info.st_ino);
    version.size = static_cast<uint64_t>(info.st_size);
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
    version.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return FileResult::Ok;
}

}  // namespace platform

#include "platform/file_version.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/errno_result.h"
#include "platform/posix/stat_version.h"

namespace platform {

FileResult readFileVersion(const char* path, FileVersion& version) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return posix::fileResultFromErrno(errno, FileResult::ReadFault);
    }
    version = posix::versionOf(info);
    return FileResult::Ok;
}

}  // namespace platform

#include "platform/posix/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/errno_result.h"

namespace platform::posix {
namespace {

// O_NOFOLLOW fails a link in the last place with ELOOP, as a loop of links
// on the way does: only the first is a link planted as the file.
FileResult resultOfFailedOpen(const char* path, int error, FileResult otherwise) {
    struct stat info {};
    if (error == ELOOP && ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        return FileResult::AccessDenied;
    }
    return fileResultFromErrno(error, otherwise);
}

}  // namespace

int openOwnFile(const char* path, int flags, unsigned mode, FileResult otherwise, FileResult& result) {
    int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
    if (fd < 0) {
        result = resultOfFailedOpen(path, errno, otherwise);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result = fileResultFromErrno(errno, otherwise);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        result = FileResult::AccessDenied;
        ::close(fd);
        return -1;
    }
    result = FileResult::Ok;
    return fd;
}

}  // namespace platform::posix

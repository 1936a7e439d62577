/*
 * Reads a regular file whole into the caller's buffer. The path is opened once, by the rule its
 * source asks for, and all later steps use that descriptor. Its type is checked before the first
 * byte is read, then readToEnd drives the reading through a callback.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/errno_result.h"
#include "platform/posix/owned_descriptor.h"
#include "platform/posix/own_file.h"
#include "platform/read_to_end.h"

namespace platform {

using posix::fileResultFromErrno;
using posix::OwnedDescriptor;

namespace {

// Without O_NONBLOCK a FIFO put in the file's place would hold the open
// until some writer came; it is refused like any file that is not a
// regular one.
int openToRead(const char* path, FileSource source, FileResult& result) {
    if (source == FileSource::OwnFile) {
        return posix::openOwnFile(path, O_RDONLY, 0, FileResult::ReadFault, result);
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    result = fd < 0 ? fileResultFromErrno(errno, FileResult::ReadFault) : FileResult::Ok;
    return fd;
}

}  // namespace

FileResult readWholeFile(const char* path, std::size_t maxSize, ReadBuffer& content, FileSource source) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    FileResult opened = FileResult::Ok;
    OwnedDescriptor file(openToRead(path, source, opened));
    if (file.get() < 0) {
        return opened;
    }
    struct stat info {};
    // Looks at the open descriptor, not the path, so the file checked is the one read even if the
    // name is given to another meanwhile.
    if (::fstat(file.get(), &info) != 0) {
        return FileResult::ReadFault;
    }
    if (!S_ISREG(info.st_mode)) {
        return FileResult::AccessDenied;
    }
    // The size is the one fstat saw; the file may grow or shrink while it is read.
    return readToEnd(static_cast<uint64_t>(info.st_size), maxSize, content,
                     [&](char* into, std::size_t room, std::size_t& got) {
                         for (;;) {
                             ssize_t count = ::read(file.get(), into, room);
                             if (count >= 0) {
                                 // May be less than the room asked for; 0 is the end of the file
                                 // and still counts as success.
                                 got = static_cast<std::size_t>(count);
                                 return true;
                             }
                             // A signal that interrupts the read before any byte came only repeats
                             // it.
                             if (errno != EINTR) return false;
                         }
                     });
}

}  // namespace platform

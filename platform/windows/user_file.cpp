/*
 * Reads and writes files and the standard streams through C runtime descriptors, in binary mode so
 * that line ends pass unchanged. The open functions return an object even on failure, with a
 * negative descriptor and an errno value in it. Later failures of read, writeAll and close replace
 * that value, and errorNumberText puts it into words.
 */
#include "platform/user_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/windows/owner_only.h"

namespace platform {
namespace {

// Turns Win32 errors into errno values, so that a failed CreateFileA is reported like a failed
// runtime call. A file held open by another program gives EACCES, as denied access does.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EIO;
    }
}

}  // namespace

UserFile UserFile::standardInput() {
    ::_setmode(0, _O_BINARY);
    // Not owned: neither close() nor the destructor closes the process's standard streams.
    return UserFile(0, false, 0);
}

UserFile UserFile::standardOutput() {
    ::_setmode(1, _O_BINARY);
    return UserFile(1, false, 0);
}

UserFile UserFile::openForReading(const std::string& path) {
    int descriptor = ::_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    return UserFile(descriptor, true, descriptor < 0 ? errno : 0);
}

UserFile UserFile::openForWriting(const std::string& path, bool ownerOnly) {
    windows::OwnerOnlySecurity security;
    // CreateFileA rather than _open, because it takes security attributes. Others may read the
    // file while it is written, but not open it for writing.
    HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                  ownerOnly ? security.attributes() : nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return UserFile(-1, true, errnoOf(::GetLastError()));
    }
    // On success the descriptor takes over the handle, and _close closes both; on failure the
    // handle is still to be closed here.
    int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return UserFile(-1, true, EIO);
    }
    return UserFile(descriptor, true, 0);
}

UserFile::~UserFile() {
    if (owned_ && descriptor_ >= 0) {
        ::_close(descriptor_);
    }
}

long UserFile::read(void* into, std::size_t room) {
    // The runtime takes an unsigned int and returns an int, so a request is cut to 256 MiB. A
    // caller may get less than `room`; 0 is the end of the file.
    unsigned int chunk = room > 0x10000000 ? 0x10000000u : static_cast<unsigned int>(room);
    int count = ::_read(descriptor_, into, chunk);
    if (count < 0) error_ = errno;
    return count;
}

bool UserFile::writeAll(const void* bytes, std::size_t size) {
    const char* next = static_cast<const char*>(bytes);
    // A write may take only part of the chunk, so the loop goes on from what was written. 600 MiB
    // goes out as 256, 256 and 88 when each write is complete.
    while (size > 0) {
        unsigned int chunk = size > 0x10000000 ? 0x10000000u : static_cast<unsigned int>(size);
        int written = ::_write(descriptor_, next, chunk);
        if (written < 0) {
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
    // Cleared before closing, so that the destructor does not close the descriptor again, even
    // after a failed close.
    descriptor_ = -1;
    if (!owned_ || descriptor < 0) {
        return true;
    }
    if (::_close(descriptor) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

std::string errorNumberText(int error) {
    return std::strerror(error);
}

}  // namespace platform

/*
 * Reads a whole disk file into the caller's buffer under a size limit. readWholeFile() checks the
 * path, has openToRead() open it in the way the source calls for, and turns away anything but a
 * disk file. It then gives readToEnd() the file's length, the limit and a callback that reads the
 * next piece through the same handle.
 */
#include "platform/file_read.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/read_to_end.h"
#include "platform/windows/own_file.h"
#include "platform/windows/owned_handle.h"
#include "platform/windows/win32_result.h"

namespace platform {

using windows::fileResultFromError;
using windows::OwnedHandle;

namespace {

// Other readers and a writer replacing the file may go on meanwhile.
constexpr DWORD kReadSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openToRead(const char* path, FileSource source, FileResult& result) {
    if (source == FileSource::OwnFile) {
        return windows::openOwnFile(path, GENERIC_READ, kReadSharing, nullptr, OPEN_EXISTING, FileResult::ReadFault,
                                    result);
    }
    HANDLE file = ::CreateFileA(path, GENERIC_READ, kReadSharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error is turned into a result right here, before another call can replace the thread's
    // last error.
    result = file == INVALID_HANDLE_VALUE ? fileResultFromError(::GetLastError(), FileResult::ReadFault)
                                          : FileResult::Ok;
    return file;
}

}  // namespace

FileResult readWholeFile(const char* path, std::size_t maxSize, ReadBuffer& content, FileSource source) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    FileResult opened = FileResult::Ok;
    OwnedHandle file(openToRead(path, source, opened));
    if (!file.valid()) {
        return opened;
    }
    // A pipe, a console or a device in the file's place is refused at once.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FileResult::AccessDenied;
    }
    LARGE_INTEGER length {};
    if (!::GetFileSizeEx(file.get(), &length)) {
        return FileResult::ReadFault;
    }
    // The length is only a snapshot: the sharing mode lets writers in, so the file may grow or
    // shrink while it is read.
    return readToEnd(static_cast<uint64_t>(length.QuadPart), maxSize, content,
                     [&](char* into, std::size_t room, std::size_t& got) {
                         // ReadFile counts in a DWORD, so one request is held to 1 GiB: with room
                         // for 3 GiB it asks for 1 GiB, and `got` says how much came.
                         DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(room, 1u << 30));
                         DWORD count = 0;
                         if (!::ReadFile(file.get(), into, wanted, &count, nullptr)) {
                             return false;
                         }
                         // At the end of the file ReadFile succeeds with a count of 0, so the end
                         // shows as true with `got` at 0 and a fault as false.
                         got = count;
                         return true;
                     });
}

}  // namespace platform

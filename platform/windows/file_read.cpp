#include "platform/file_read.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "platform/windows/owned_handle.h"
#include "platform/windows/win32_result.h"

namespace platform {

using windows::fileResultFromError;
using windows::OwnedHandle;

FileResult readWholeFile(const char* path, std::size_t maxSize, ReadBuffer& content) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    // Other readers and a writer replacing the file may go on meanwhile.
    OwnedHandle file(::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return fileResultFromError(::GetLastError(), FileResult::ReadFault);
    }
    // A pipe, a console or a device in the file's place is refused at once.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return FileResult::AccessDenied;
    }
    LARGE_INTEGER length {};
    if (!::GetFileSizeEx(file.get(), &length)) {
        return FileResult::ReadFault;
    }
    if (static_cast<uint64_t>(length.QuadPart) > maxSize) {
        return FileResult::TooLarge;
    }
    // One byte more than the size lets the read see the end without
    // growing; a file that grows meanwhile is read on.
    std::size_t size = static_cast<std::size_t>(length.QuadPart) + 1;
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
        DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - used, 1u << 30));
        DWORD count = 0;
        if (!::ReadFile(file.get(), data + used, wanted, &count, nullptr)) {
            return FileResult::ReadFault;
        }
        if (count == 0) break;
        used += count;
    }
    content.resize(used);
    return FileResult::Ok;
}

}  // namespace platform

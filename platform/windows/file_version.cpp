/*
 * Takes a file's volume, index, size and last write time through one open handle, so that all of
 * them describe the same file even if another takes over its name meanwhile.
 */
#include "platform/file_version.h"

#include <windows.h>

#include "platform/windows/owned_handle.h"
#include "platform/windows/win32_result.h"

namespace platform {

// `version` is filled in only after both system calls have succeeded; on failure it keeps what it
// held.
FileResult readFileVersion(const char* path, FileVersion& version) {
    // No read access is asked for: only the file's attributes.
    windows::OwnedHandle file(::CreateFileA(path, FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return windows::fileResultFromError(::GetLastError(), FileResult::ReadFault);
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        return FileResult::ReadFault;
    }
    version.volume = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves: high 1 and low 5 make 0x100000005. The cast must come
    // before the shift, as a 32-bit value cannot be shifted by 32.
    version.fileId = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    version.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    // 100-nanosecond steps since 1601.
    uint64_t ticks = static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                     info.ftLastWriteTime.dwLowDateTime;
    version.modifiedNanoseconds = static_cast<int64_t>(ticks * 100);
    return FileResult::Ok;
}

}  // namespace platform

/*
 * Sorts Win32 error codes into the few results that callers tell apart. The code has to be fetched
 * with GetLastError before another call can change it.
 */
#include "platform/windows/win32_result.h"

namespace platform::windows {
namespace {

// Not named by every SDK's headers.
constexpr DWORD kDiskQuotaExceeded = 1295;

}  // namespace

FileResult fileResultFromError(DWORD error, FileResult otherwise) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return FileResult::NotFound;
        // For C:\a\b.txt, a missing b.txt is NotFound and a missing folder a is PathNotFound.
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY: return FileResult::PathNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_WRITE_PROTECT: return FileResult::AccessDenied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case kDiskQuotaExceeded:
        case ERROR_FILE_TOO_LARGE: return FileResult::DiskFull;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_CANT_RESOLVE_FILENAME: return FileResult::BadPath;
        // Busy is for a locked range of bytes; a file that cannot be opened because of another's
        // sharing mode is AccessDenied above.
        case ERROR_LOCK_VIOLATION: return FileResult::Busy;
        default: return otherwise;
    }
}

}  // namespace platform::windows

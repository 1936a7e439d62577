#include "platform/windows/own_file.h"

#include "platform/windows/owners_security.h"
#include "platform/windows/win32_result.h"

namespace platform::windows {

HANDLE openOwnFile(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   FileResult otherwise, FileResult& result) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the reparse point itself, which is
    // then seen and refused, instead of what it names. READ_CONTROL, which
    // a file's owner always has, reads the file's security.
    HANDLE file = ::CreateFileA(path, access | READ_CONTROL, share, security, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        result = fileResultFromError(::GetLastError(), otherwise);
        return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !isOwnersFile(file)) {
        ::CloseHandle(file);
        result = FileResult::AccessDenied;
        return INVALID_HANDLE_VALUE;
    }
    result = FileResult::Ok;
    return file;
}

}  // namespace platform::windows

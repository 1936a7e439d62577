// Windows keeps no handle open: a file that some process has open cannot be
// replaced by a rename (a save), except with the POSIX rename semantics of
// Windows 10 on NTFS, which Wine lacks. None is needed there either: an NTFS
// file's index carries a sequence number that changes when the index is
// reused, so no later file takes the identity recorded here. (Under Wine
// the index is the inode's number, which may come back; the version also
// holds the size and the time in 100-nanosecond steps.)
#include "platform/held_file.h"

#include <windows.h>

#include <utility>

#include "platform/windows/win32_result.h"

namespace platform {
namespace {

// What held() sees while a version is recorded.
constexpr std::intptr_t kHeldWithoutHandle = 0;

}  // namespace

HeldFile::~HeldFile() {
    release();
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), version_(other.version_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, kNoHandle);
        version_ = other.version_;
    }
    return *this;
}

FileResult HeldFile::hold(const char* path) {
    release();
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    HANDLE file = ::CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return windows::fileResultFromError(::GetLastError(), FileResult::ReadFault);
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(file, &info)) {
        ::CloseHandle(file);
        return FileResult::ReadFault;
    }
    // The same reading of the same fields as readFileVersion.
    version_.volume = info.dwVolumeSerialNumber;
    version_.fileId = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    version_.size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    uint64_t ticks = static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                     info.ftLastWriteTime.dwLowDateTime;
    version_.modifiedNanoseconds = static_cast<int64_t>(ticks * 100);
    ::CloseHandle(file);
    handle_ = kHeldWithoutHandle;
    return FileResult::Ok;
}

void HeldFile::release() noexcept {
    handle_ = kNoHandle;
}

}  // namespace platform

// The lock as a byte-range lock (LockFileEx) on the lock file. Locks belong
// to a handle, so two FileLock objects exclude each other in one process
// too, and the system drops a lock when its holder dies.
#include "platform/file_lock.h"

#include <windows.h>

#include <utility>

#include "platform/windows/owner_only.h"
#include "platform/windows/win32_result.h"

namespace platform {
namespace {

FileResult lock(const char* path, DWORD flags, std::intptr_t& handle) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    windows::OwnerOnlySecurity security;
    HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security.attributes(),
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return windows::fileResultFromError(::GetLastError(), FileResult::WriteFault);
    }
    OVERLAPPED whole {};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        DWORD error = ::GetLastError();
        ::CloseHandle(file);
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
                   ? FileResult::Busy
                   : windows::fileResultFromError(error, FileResult::WriteFault);
    }
    handle = reinterpret_cast<std::intptr_t>(file);
    return FileResult::Ok;
}

}  // namespace

FileLock::~FileLock() {
    release();
}

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

FileResult FileLock::acquire(const char* path) {
    release();
    return lock(path, 0, handle_);
}

FileResult FileLock::tryAcquire(const char* path) {
    release();
    return lock(path, LOCKFILE_FAIL_IMMEDIATELY, handle_);
}

void FileLock::release() noexcept {
    if (handle_ != kNoHandle) {
        HANDLE file = reinterpret_cast<HANDLE>(handle_);
        OVERLAPPED whole {};
        ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
        ::CloseHandle(file);
        handle_ = kNoHandle;
    }
}

}  // namespace platform

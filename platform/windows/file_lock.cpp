// The lock as a byte-range lock (LockFileEx) on the lock file. Locks belong
// to a handle, so two FileLock objects exclude each other in one process
// too, and the system drops a lock when its holder dies.
#include "platform/file_lock.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/windows/own_file.h"
#include "platform/windows/owner_only.h"
#include "platform/windows/win32_result.h"

namespace platform {
namespace {

// Opens the lock file, creating it if need be, and locks it. `handle` is written only on success,
// so after a failure the FileLock still holds kNoHandle, as its release() left it.
FileResult lock(const char* path, DWORD flags, std::intptr_t& handle) {
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    windows::OwnerOnlySecurity security;
    FileResult opened = FileResult::Ok;
    HANDLE file = windows::openOwnFile(path, GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, security.attributes(),
                                       OPEN_ALWAYS, FileResult::WriteFault, opened);
    if (file == INVALID_HANDLE_VALUE) {
        return opened;
    }
    OVERLAPPED whole {};
    // Offset 0 with MAXDWORD in both halves of the length covers every byte the file may come to
    // have; a range may reach past the end, so a new, empty file can be locked too. Unless `flags`
    // says to fail at once, the call waits for the holder.
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        // Saved before CloseHandle, which may change the last error.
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
        // The source is left with kNoHandle, so its destructor does not drop the lock that has
        // moved here.
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

FileResult FileLock::acquire(const char* path) {
    // The old lock goes first, even if the new one then fails. Were it kept, acquiring the same
    // path again would wait for ever on this object's own handle.
    release();
    return lock(path, 0, handle_);
}

FileResult FileLock::tryAcquire(const char* path) {
    release();
    return lock(path, LOCKFILE_FAIL_IMMEDIATELY, handle_);
}

FileResult FileLock::readContent(std::string& text, std::size_t maxSize) const {
    text.clear();
    if (handle_ == kNoHandle) {
        return FileResult::ReadFault;
    }
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    char chunk[256];
    // For 600 bytes and a maxSize of 1000, the reads at 0, 256 and 512 bring 256, 256 and 88
    // bytes, and the one at 600 meets the end. With a maxSize of 300 the second read asks for 44
    // bytes and the loop stops: the result is Ok with the first 300 bytes.
    while (text.size() < maxSize) {
        // Reads at an offset through the holder's own handle: the byte-range
        // lock covers the whole file, and the handle that holds it may read.
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(text.size());
        DWORD wanted = static_cast<DWORD>(std::min(sizeof chunk, maxSize - text.size()));
        DWORD got = 0;
        if (!::ReadFile(file, chunk, wanted, &got, &at)) {
            DWORD error = ::GetLastError();
            // With an OVERLAPPED offset at or past the end, ReadFile fails with this error instead
            // of reading 0 bytes, so it is the normal way out of the loop.
            if (error == ERROR_HANDLE_EOF) {
                break;
            }
            return windows::fileResultFromError(error, FileResult::ReadFault);
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, got);
    }
    return FileResult::Ok;
}

FileResult FileLock::writeContent(std::string_view text) {
    if (handle_ == kNoHandle) {
        return FileResult::WriteFault;
    }
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    std::size_t done = 0;
    while (done < text.size()) {
        OVERLAPPED at {};
        at.Offset = static_cast<DWORD>(done);
        DWORD written = 0;
        if (!::WriteFile(file, text.data() + done, static_cast<DWORD>(text.size() - done), &written, &at)) {
            return windows::fileResultFromError(::GetLastError(), FileResult::WriteFault);
        }
        done += written;
    }
    // The text was written over the old content from offset 0, so a shorter one leaves a tail: 10
    // bytes over 25 leave 15 old ones until the end is moved to 10. An empty text skips the loop
    // above and just empties the file.
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(text.size());
    if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
        return windows::fileResultFromError(::GetLastError(), FileResult::WriteFault);
    }
    return FileResult::Ok;
}

// Does nothing when no lock is held, which lets acquire(), move assignment and the destructor call
// it without asking. The range unlocked must be exactly the one that lock() took.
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

// The folder lock as a named mutex, one per folder: Windows locks no byte
// range of a folder, and an exclusive open of the folder would shut out
// every other program using it (the token folder is C:\ProgramData). The
// system hands a dead holder's mutex to the next waiter (abandoned), so a
// killed holder never blocks the others.
//
// A mutex may be taken again by the thread that holds it; so that two locks
// exclude each other inside one process too, the process keeps the names it
// holds and a second lock of the same folder waits for the first.
#include "platform/folder_lock.h"

#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/windows/win32_result.h"

namespace platform {
namespace {

std::mutex heldMutex;
std::condition_variable heldReleased;
std::set<std::string> heldNames;
std::map<std::intptr_t, std::string> nameOfHandle;

// The mutex's name for the folder: the same for every spelling of its path
// (relative, another case, a trailing separator).
bool mutexNameOf(const char* path, std::string& name) {
    char full[MAX_PATH];
    DWORD length = ::GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    while (length > 3 && (full[length - 1] == '\\' || full[length - 1] == '/')) {
        full[--length] = '\0';
    }
    ::CharLowerBuffA(full, length);
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (DWORD i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(full[i] == '/' ? '\\' : full[i])) * 1099511628211ull;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Global\\ferrandel-folder-%016llx", static_cast<unsigned long long>(hash));
    name = text;
    return true;
}

}  // namespace

FolderLock::~FolderLock() {
    release();
}

FileResult FolderLock::acquire(const char* path) {
    return lock(path, true);
}

FileResult FolderLock::tryAcquire(const char* path) {
    return lock(path, false);
}

FileResult FolderLock::lock(const char* path, bool wait) {
    release();
    if (path == nullptr || path[0] == '\0') {
        return FileResult::BadPath;
    }
    DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return windows::fileResultFromError(::GetLastError(), FileResult::WriteFault);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return FileResult::PathNotFound;
    }
    std::string name;
    if (!mutexNameOf(path, name)) {
        return FileResult::BadPath;
    }
    {
        std::unique_lock local(heldMutex);
        if (!wait && heldNames.count(name) != 0) {
            return FileResult::Busy;
        }
        heldReleased.wait(local, [&] { return heldNames.count(name) == 0; });
        heldNames.insert(name);
    }
    auto giveBack = [&] {
        std::lock_guard local(heldMutex);
        heldNames.erase(name);
        heldReleased.notify_all();
    };
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        DWORD error = ::GetLastError();
        giveBack();
        return windows::fileResultFromError(error, FileResult::WriteFault);
    }
    DWORD waited = ::WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        ::CloseHandle(mutex);
        giveBack();
        return waited == WAIT_TIMEOUT ? FileResult::Busy : FileResult::WriteFault;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
    std::lock_guard local(heldMutex);
    nameOfHandle[handle_] = name;
    return FileResult::Ok;
}

void FolderLock::release() noexcept {
    if (handle_ == kNoHandle) {
        return;
    }
    HANDLE mutex = reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle));
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
    std::lock_guard local(heldMutex);
    auto found = nameOfHandle.find(reinterpret_cast<std::intptr_t>(mutex));
    if (found != nameOfHandle.end()) {
        heldNames.erase(found->second);
        nameOfHandle.erase(found);
    }
    heldReleased.notify_all();
}

}  // namespace platform

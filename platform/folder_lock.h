// An exclusive lock that processes take on a folder before they change the
// files in it.
#pragma once

#include <cstdint>

#include "platform/file_result.h"

namespace platform {

// Held from a successful acquire until release or destruction. It leaves
// nothing in the folder. A process that dies holding it loses it: the
// system releases it, so a killed holder never blocks the others. Two locks
// exclude each other also inside one process, and in processes forked from
// one parent.
class FolderLock {
public:
    FolderLock() noexcept = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits until no other holder has the lock on the folder at `path`.
    FileResult acquire(const char* path);
    // The same without waiting: Busy when another holder has it.
    FileResult tryAcquire(const char* path);
    void release() noexcept;
    bool held() const noexcept { return handle_ != kNoHandle; }

private:
    FileResult lock(const char* path, bool wait);

    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
};

}  // namespace platform

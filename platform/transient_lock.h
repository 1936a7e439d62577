// An exclusive lock that processes take on a lock file that exists only
// while the lock is held.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_result.h"

namespace platform {

// The lock file is created when the lock is taken and removed before it is
// let go, so a folder holds it only while a holder works (or after a holder
// died in the middle, until the next holder is done). A process that dies
// holding the lock loses it: the system releases it. Two locks exclude each
// other also inside one process.
class TransientLock {
public:
    TransientLock() noexcept = default;
    ~TransientLock();
    TransientLock(const TransientLock&) = delete;
    TransientLock& operator=(const TransientLock&) = delete;

    // Waits up to `timeoutMilliseconds` for the lock on the file at `path`,
    // made owner-only when missing; Busy when another holder keeps it
    // longer than that.
    FileResult acquire(const char* path, uint32_t timeoutMilliseconds);
    // Removes the lock file, then lets the lock go.
    void release() noexcept;
    bool held() const noexcept { return handle_ != kNoHandle; }

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
    std::string path_;
};

}  // namespace platform

// An exclusive lock that processes take on a lock file.
#pragma once

#include <cstdint>

#include "platform/file_result.h"

namespace platform {

// Held from a successful acquire until release or destruction. A process
// that dies holding it loses it: the system releases it, so a killed holder
// never blocks the others. Two FileLock objects exclude each other also
// inside one process, so a thread that takes a second lock on a file it
// already holds waits for ever.
class FileLock {
public:
    FileLock() noexcept = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the lock file at `path`, creating it owner-only when missing,
    // and waits until no other holder has it. Its content is never read
    // or written.
    FileResult acquire(const char* path);
    // The same without waiting: Busy when another holder has it.
    FileResult tryAcquire(const char* path);
    void release() noexcept;
    bool held() const noexcept { return handle_ != kNoHandle; }

private:
    // The platform's own handle of the open lock file.
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
};

}  // namespace platform

// An exclusive lock that processes take on a lock file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
    // and waits until no other holder has it. A link in its place, or
    // anything but a regular file of the effective user, is AccessDenied and
    // left as it was.
    FileResult acquire(const char* path);
    // The same without waiting: Busy when another holder has it.
    FileResult tryAcquire(const char* path);
    // The same, waiting at most `milliseconds`: Busy when another holder
    // still has it then.
    FileResult acquireWithin(const char* path, uint32_t milliseconds);
    void release() noexcept;
    bool held() const noexcept { return handle_ != kNoHandle; }

    // The lock file's content is a record the holders keep, read and
    // written only by the one that holds the lock. Reads at most `maxSize`
    // bytes of it.
    FileResult readContent(std::string& text, std::size_t maxSize) const;
    // Makes `text` the whole content.
    FileResult writeContent(std::string_view text);

private:
    // The platform's own handle of the open lock file.
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t handle_ = kNoHandle;
};

}  // namespace platform

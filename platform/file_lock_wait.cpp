// A bounded wait for a lock, on every system: neither flock nor LockFileEx
// waits with a time-out, so the lock is tried again and again, at first
// soon (most holders keep it for one save), then at most every few
// milliseconds.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/file_lock.h"

namespace platform {
namespace {

constexpr std::chrono::microseconds kFirstPause{50};
constexpr std::chrono::microseconds kLongestPause{2000};

}  // namespace

FileResult FileLock::acquireWithin(const char* path, uint32_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::chrono::microseconds pause = kFirstPause;
    for (;;) {
        FileResult result = tryAcquire(path);
        if (result != FileResult::Busy) {
            return result;
        }
        Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return FileResult::Busy;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace platform

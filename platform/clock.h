// Sleeping and the wall clock in whole seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace platform {

inline void sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Seconds since 1970-01-01 00:00 UTC.
inline int64_t secondsSinceEpoch() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace platform

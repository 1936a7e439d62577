/*
 * Sleeps, and reads the system's real-time clock, which can jump when it is set.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

void sleepMilliseconds(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t secondsSinceEpoch() {
    return static_cast<int64_t>(std::time(nullptr));
}

LocalTime localTimeNow() {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    // Years count from 1900 and months from 0 in tm; 987654321 ns becomes 987 ms, cut off, not
    // rounded.
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace platform

/*
 * Sleeps and tells time: epoch seconds are independent of the time zone, local time follows the
 * machine's.
 */
#include "platform/clock.h"

#include <windows.h>

#include <ctime>

namespace platform {

void sleepMilliseconds(uint32_t milliseconds) {
    ::Sleep(milliseconds);
}

int64_t secondsSinceEpoch() {
    return static_cast<int64_t>(std::time(nullptr));
}

LocalTime localTimeNow() {
    SYSTEMTIME now {};
    ::GetLocalTime(&now);
    // The day of the week, which SYSTEMTIME also holds, is left out.
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace platform

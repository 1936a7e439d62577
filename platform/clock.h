// Sleeping, the wall clock in whole seconds, and the local time of day.
#pragma once

#include <cstdint>

namespace platform {

void sleepMilliseconds(uint32_t milliseconds);

// Seconds since 1970-01-01 00:00 UTC.
int64_t secondsSinceEpoch();

struct LocalTime {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;    // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// Now, in the machine's time zone.
LocalTime localTimeNow();

}  // namespace platform

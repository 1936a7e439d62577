// The driver's process-wide state: the only globals it has.
//
// They are built when the library is loaded, in this order: the property
// map, the trace logger, the configuration, the event slot, the second of the
// last new object id; then the attach
// step runs. At unload the detach step runs first and the objects are torn
// down in the reverse order.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "reader/event_slot.h"
#include "ferrandel.h"
#include "zev2.h"

namespace driver {

struct Configuration {
    int32_t traceFlag = 0;
    // Stands in for a PIN or PUK that the token does not hold.
    std::optional<zev::SecureString> defaultPin;
};

// The one map that holds the connected token's keys.
ZEVProperties& propertyMap();
ZEVLoggerAdv& traceLogger();
// Written by the attach step only, read by every operation.
Configuration& configuration();
reader::EventSlot& eventSlot();
// The clock second of the newest object id made in this process, so that
// two ids made in the same second never coincide.
std::atomic<int64_t>& lastNewIdSecond();

inline bool traceOn() {
    return configuration().traceFlag == 1;
}

// The card handle's value: the property map's address.
CardHandle cardHandle();

}  // namespace driver

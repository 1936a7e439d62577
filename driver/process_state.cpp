#include "driver/process_state.h"

#include "driver/entry_point.h"
#include "platform/library_entry.h"

namespace driver {
namespace {

struct LoadedDriver {
    ZEVProperties propertyMap;
    ZEVLoggerAdv traceLogger{"ferrandel.log"};
    Configuration configuration;
    reader::EventSlot eventSlot;
    std::atomic<int64_t> lastNewIdSecond{0};
    // Last, so that attach runs after everything above is built and detach
    // before any of it is destroyed.
    platform::LibraryEntry entry{&entryPoint};
};

LoadedDriver loaded;

}  // namespace

ZEVProperties& propertyMap() {
    return loaded.propertyMap;
}

ZEVLoggerAdv& traceLogger() {
    return loaded.traceLogger;
}

Configuration& configuration() {
    return loaded.configuration;
}

reader::EventSlot& eventSlot() {
    return loaded.eventSlot;
}

std::atomic<int64_t>& lastNewIdSecond() {
    return loaded.lastNewIdSecond;
}

CardHandle cardHandle() {
    return reinterpret_cast<CardHandle>(&loaded.propertyMap);
}

}  // namespace driver

// Naming and storing new card objects.
#include "store/add_object.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "store/token.h"

namespace store {
namespace {

constexpr uint32_t kNewIdWaitMilliseconds = 999;
constexpr uint32_t kClockPollMilliseconds = 20;
// A clock that shows no new second for this long is broken (std::time
// failing, say); the caller gets a failure instead of a wait without end.
constexpr int kClockPollsBeforeGivingUp = 10'000 / kClockPollMilliseconds;

void formatId(char* idBuffer, int64_t second, uintptr_t handle) {
    std::snprintf(idBuffer, kIdBufferSize, "%d-%d", static_cast<int32_t>(second),
                  static_cast<int32_t>(handle));
}

}  // namespace

bool Token::isTaken(const char* id) const {
    return map_.contains(id) || map_.contains((std::string("p") + id).c_str());
}

// When the clock still shows the second of the previous id, or the id names
// an object already, it waits for the next second. Only "the same second"
// counts, not "an earlier one": a clock set back must not stall every new id
// until it catches up.
void Token::makeNewId(uintptr_t handle, char* idBuffer) {
    platform::sleepMilliseconds(kNewIdWaitMilliseconds);
    for (int poll = 0; poll < kClockPollsBeforeGivingUp; ++poll) {
        int64_t second = platform::secondsSinceEpoch();
        int64_t previous = lastNewIdSecond_.load();
        if (second != previous) {
            formatId(idBuffer, second, handle);
            // The exchange claims the second: of two callers that read the
            // clock in the same second, only one gets it.
            if (!isTaken(idBuffer) && lastNewIdSecond_.compare_exchange_strong(previous, second)) {
                return;
            }
        }
        platform::sleepMilliseconds(kClockPollMilliseconds);
    }
    throw std::runtime_error("the clock shows no new second");
}

void Token::addObject(const Tracer& tracer, uintptr_t handle, const ZEVByteArray& value, int32_t addMode,
                      const char* name, char* idBuffer) {
    FERRANDEL_TRACE(tracer, "Int_AddObject", "%d, %s", addMode, name != nullptr ? name : "(null)");
    if (addMode == kNameAndStore || addMode == kNameOnly) {
        if (name == nullptr) {
            makeNewId(handle, idBuffer);
        } else if (name != idBuffer) {
            std::strcpy(idBuffer, name);
        }
    }
    FERRANDEL_TRACE(tracer, "Int_AddObject", "%s", idBuffer);
    if (addMode == kNameAndStore || addMode == kStoreUnderId) {
        updateObject(tracer, idBuffer, value);
    }
}

}  // namespace store

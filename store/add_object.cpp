#include "store/add_object.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/trace.h"
#include "platform/clock.h"

namespace {

constexpr uint32_t kNewIdWaitMilliseconds = 999;
constexpr uint32_t kClockPollMilliseconds = 20;

void formatId(char* idBuffer, int64_t second, CardHandle card) {
    std::snprintf(idBuffer, VSC_ID_BUFFER_SIZE, "%d-%d", static_cast<int32_t>(second),
                  static_cast<int32_t>(reinterpret_cast<uintptr_t>(card)));
}

bool isTaken(const char* id) {
    const ZEVProperties& map = driver::propertyMap();
    return map.contains(id) || map.contains((std::string("p") + id).c_str());
}

// A new id "<seconds>-<handle>" after the wait. When the clock still shows
// the second of the previous id, or the id names an object already, it
// waits for the next second. Only "the same second" counts, not "an earlier
// one": a clock set back must not stall every new id until it catches up.
void makeNewId(CardHandle card, char* idBuffer) {
    platform::sleepMilliseconds(kNewIdWaitMilliseconds);
    std::atomic<int64_t>& lastSecond = driver::lastNewIdSecond();
    for (;;) {
        int64_t second = platform::secondsSinceEpoch();
        int64_t previous = lastSecond.load();
        if (second != previous) {
            formatId(idBuffer, second, card);
            // The exchange claims the second: of two callers that read the
            // clock in the same second, only one gets it.
            if (!isTaken(idBuffer) && lastSecond.compare_exchange_strong(previous, second)) {
                return;
            }
        }
        platform::sleepMilliseconds(kClockPollMilliseconds);
    }
}

}  // namespace

int32_t Int_AddObject(CardHandle card, const ZEVByteArray& value, bool, int32_t addMode,
                      const char* name, char* idBuffer) {
    FERRANDEL_TRACE("Int_AddObject", "%d, %s", addMode, name != nullptr ? name : "(null)");
    try {
        if (addMode == store::kNameAndStore || addMode == store::kNameOnly) {
            if (name == nullptr) {
                makeNewId(card, idBuffer);
            } else if (name != idBuffer) {
                std::strcpy(idBuffer, name);
            }
        }
        FERRANDEL_TRACE("Int_AddObject", "%s", idBuffer);
        if (addMode == store::kNameAndStore || addMode == store::kStoreUnderId) {
            return UpdateObject(card, idBuffer, 1, value);
        }
        return VSC_OK;
    } catch (...) {
        return VSC_E_FAILED;
    }
}

int32_t AddObject(CardHandle card, const ZEVByteArray& value, int32_t isPrivate, char* idBuffer) {
    int32_t addMode = value.getLength() > 0 ? store::kStoreUnderId : store::kNameOnly;
    return Int_AddObject(card, value, isPrivate == 1, addMode, nullptr, idBuffer);
}

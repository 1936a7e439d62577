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

// The wait comes first and holds nothing. Then the id is claimed, and the
// value stored under it, in one change: against the token as the file holds
// it, so that processes that share a card handle value (forked from one
// parent, say) never take one id twice. When the clock still shows the
// second of the previous id, or the id is taken, it waits for the next
// second. Only "the same second" counts, not "an earlier one": a clock set
// back must not stall every new id until it catches up.
void Token::makeNewIdAndStore(const Tracer& tracer, uintptr_t handle, const zev::SecureString* hexText,
                              char* idBuffer) {
    platform::sleepMilliseconds(kNewIdWaitMilliseconds);
    for (int poll = 0; poll < kClockPollsBeforeGivingUp; ++poll) {
        int64_t second = platform::secondsSinceEpoch();
        std::unique_lock guard(mutex_);
        if (second != lastNewIdSecond_) {
            bool claimed = false;
            auto claim = [&] {
                formatId(idBuffer, second, handle);
                if (isTaken(idBuffer)) {
                    return false;
                }
                claimed = true;
                lastNewIdSecond_ = second;
                FERRANDEL_TRACE(tracer, "Int_AddObject", "%s", idBuffer);
                if (hexText == nullptr) {
                    return false;  // named only: nothing to save
                }
                FERRANDEL_TRACE(tracer, "Update Object:", "%s", idBuffer);
                map_.putProperty(idBuffer, hexText->c_str());
                return true;
            };
            if (hexText != nullptr) {
                change(claim);
            } else {
                refresh();
                claim();
            }
            if (claimed) {
                return;
            }
        }
        guard.unlock();
        platform::sleepMilliseconds(kClockPollMilliseconds);
    }
    throw std::runtime_error("the clock shows no new second");
}

void Token::addObject(const Tracer& tracer, uintptr_t handle, const ZEVByteArray& value, int32_t addMode,
                      const char* name, char* idBuffer) {
    FERRANDEL_TRACE(tracer, "Int_AddObject", "%d, %s", addMode, name != nullptr ? name : "(null)");
    const bool names = addMode == kNameAndStore || addMode == kNameOnly;
    const bool stores = addMode == kNameAndStore || addMode == kStoreUnderId;
    if (names && name == nullptr) {
        std::optional<zev::SecureString> hexText;
        if (stores) {
            ZEVByteArray copy(value);
            hexText.emplace(copy.toHexString());
        }
        makeNewIdAndStore(tracer, handle, hexText ? &*hexText : nullptr, idBuffer);
        return;
    }
    if (names && name != idBuffer) {
        std::strcpy(idBuffer, name);
    }
    FERRANDEL_TRACE(tracer, "Int_AddObject", "%s", idBuffer);
    if (stores) {
        updateObject(tracer, idBuffer, value);
    }
}

}  // namespace store

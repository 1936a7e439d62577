// Naming and storing new card objects.
#include "store/add_object.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "store/token.h"

namespace store {
namespace {

constexpr uint32_t kNewIdWaitMilliseconds = 999;
constexpr uint32_t kClockPollMilliseconds = 20;
// A clock that shows no new second for this long is broken (std::time
// failing, say); the caller gets a failure instead of a wait without end.
constexpr int kClockPollsBeforeGivingUp = 10'000 / kClockPollMilliseconds;

// The record of claimed ids is a few lines; a larger one is not ours.
constexpr std::size_t kLargestClaimRecord = 64 * 1024;

void formatId(char* idBuffer, int64_t second, uintptr_t handle) {
    std::snprintf(idBuffer, kIdBufferSize, "%d-%d", static_cast<int32_t>(second),
                  static_cast<int32_t>(handle));
}

// What every id made in `second` begins with.
std::string secondPrefix(int64_t second) {
    return std::to_string(static_cast<int32_t>(second)) + "-";
}

bool recordHolds(std::string_view record, std::string_view id) {
    while (!record.empty()) {
        std::size_t end = record.find('\n');
        if (record.substr(0, end) == id) {
            return true;
        }
        record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
    }
    return false;
}

// The record with `id` added; ids of earlier seconds are dropped, as no new
// id can be one of them.
std::string recordWith(std::string_view record, std::string_view id, std::string_view prefix) {
    std::string kept;
    while (!record.empty()) {
        std::size_t end = record.find('\n');
        std::string_view line = record.substr(0, end);
        if (line.substr(0, prefix.size()) == prefix) {
            kept.append(line).append("\n");
        }
        record = end == std::string_view::npos ? std::string_view() : record.substr(end + 1);
    }
    return kept.append(id).append("\n");
}

}  // namespace

bool Token::isTaken(const char* id) const {
    return map_.contains(id) || map_.contains((std::string("p") + id).c_str());
}

// An id that is only named is stored nowhere in the token, so the ids
// claimed in the newest second are kept in the lock file too: a process
// with the same card handle value then passes over one named by another.
bool Token::claimNewId(platform::FileLock* lock, const char* id, int64_t second) {
    std::string record;
    if (lock != nullptr && lock->readContent(record, kLargestClaimRecord) != platform::FileResult::Ok) {
        record.clear();
    }
    if (isTaken(id) || recordHolds(record, id)) {
        return false;
    }
    if (lock != nullptr) {
        // Should the record not be written (a full disk), the id is still
        // one the token does not hold.
        lock->writeContent(recordWith(record, id, secondPrefix(second)));
    }
    lastNewIdSecond_ = second;
    return true;
}

// The wait comes first and holds nothing. Then the id is claimed, and the
// value stored under it, in one change under the token's lock: against the
// token as the file holds it and the ids claimed but not stored, so that
// processes that share a card handle value (forked from one parent, say)
// never take one id twice. When the clock still shows the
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
            auto claim = [&](platform::FileLock* lock) {
                formatId(idBuffer, second, handle);
                if (!claimNewId(lock, idBuffer, second)) {
                    return false;
                }
                claimed = true;
                FERRANDEL_TRACE(tracer, "Int_AddObject", "%s", idBuffer);
                if (hexText == nullptr) {
                    return false;  // named only: nothing to save
                }
                FERRANDEL_TRACE(tracer, "Update Object:", "%s", idBuffer);
                map_.putProperty(idBuffer, hexText->c_str());
                return true;
            };
            changeHolding(claim);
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

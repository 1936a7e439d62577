// The event as a flag behind a mutex and a condition variable.
#include "platform/event.h"

#include <condition_variable>
#include <mutex>
#include <new>

namespace platform {

// Once set it stays set, since nothing here clears the flag: all waiters pass, and later waits
// return at once.
class ManualResetEvent {
public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        signalled_.notify_all();
    }

    void wait() {
        std::unique_lock lock(mutex_);
        // Testing the flag under the mutex covers a set that came before the wait, and wakeups
        // without a set.
        signalled_.wait(lock, [this] { return set_; });
    }

    bool isSet() const {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

// Null when memory runs out; the functions below accept that, and waitForEvent then returns
// without waiting.
EventHandle createEvent() noexcept {
    try {
        return std::make_shared<ManualResetEvent>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void setEvent(const EventHandle& event) {
    if (event) {
        event->set();
    }
}

void waitForEvent(const EventHandle& event) {
    if (event) {
        event->wait();
    }
}

bool isEventSet(const EventHandle& event) {
    return event && event->isSet();
}

}  // namespace platform

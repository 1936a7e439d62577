/*
 * A flag under a mutex, with a condition variable to wake waiters; the free functions add the
 * null-handle checks around it.
 */
#include "platform/event.h"

#include <new>

namespace platform {

void ManualResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    signalled_.notify_all();
}

void ManualResetEvent::wait() {
    std::unique_lock lock(mutex_);
    // Testing the flag lets a wait that starts after set return at once, and sends a spurious
    // wake-up back to waiting.
    signalled_.wait(lock, [this] { return set_; });
}

bool ManualResetEvent::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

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

}  // namespace platform

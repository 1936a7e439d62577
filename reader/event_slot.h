// The one slot that holds the event of the pending card-event wait.
//
// The waiting thread writes it and a cancelling thread reads it, so every
// access goes through the lock. Handles are shared: the event a cancel
// signals stays alive until that cancel is done with it.
#pragma once

#include <mutex>

#include "platform/event.h"

namespace reader {

class EventSlot {
public:
    // Puts `event` in the slot and returns the event it held before.
    platform::EventHandle replace(platform::EventHandle event) {
        std::lock_guard lock(mutex_);
        event.swap(event_);
        return event;
    }

    platform::EventHandle current() const {
        std::lock_guard lock(mutex_);
        return event_;
    }

    // Empties the slot if it still holds `event`.
    void releaseIfHeld(const platform::EventHandle& event) {
        std::lock_guard lock(mutex_);
        if (event_ == event) {
            event_.reset();
        }
    }

private:
    mutable std::mutex mutex_;
    platform::EventHandle event_;
};

}  // namespace reader

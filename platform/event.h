// A manual-reset event: once set it stays set and releases every waiter.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

class ManualResetEvent {
public:
    void set();
    void wait();
    bool isSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

// Handles are shared: a thread that signals an event keeps it alive, so an
// event is never released while another thread still uses it.
using EventHandle = std::shared_ptr<ManualResetEvent>;

// A new event, not set. Null when it cannot be made.
EventHandle createEvent() noexcept;
// Setting or waiting on a null handle returns at once.
void setEvent(const EventHandle& event);
void waitForEvent(const EventHandle& event);

}  // namespace platform

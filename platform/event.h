// A manual-reset event: once set it stays set and releases every waiter.
#pragma once

#include <memory>

namespace platform {

// Defined by each platform's implementation.
class ManualResetEvent;

// Handles are shared: a thread that signals an event keeps it alive, so an
// event is never released while another thread still uses it.
using EventHandle = std::shared_ptr<ManualResetEvent>;

// A new event, not set. Null when it cannot be made.
EventHandle createEvent() noexcept;
// Setting or waiting on a null handle returns at once; a wait has no
// time-out.
void setEvent(const EventHandle& event);
void waitForEvent(const EventHandle& event);
// False for a null handle.
bool isEventSet(const EventHandle& event);

}  // namespace platform

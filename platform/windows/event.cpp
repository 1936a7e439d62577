// The event as a Win32 manual-reset event object.
#include "platform/event.h"

#include <windows.h>

#include <new>

namespace platform {

// Owns the event's handle and closes it when the last shared pointer to it goes. Copying is
// deleted because two owners would close one handle twice.
class ManualResetEvent {
public:
    explicit ManualResetEvent(HANDLE handle) : handle_(handle) {}
    ~ManualResetEvent() { ::CloseHandle(handle_); }
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void set() { ::SetEvent(handle_); }
    void wait() { ::WaitForSingleObject(handle_, INFINITE); }
    // A timeout of 0 makes the wait a mere look, and with manual reset looking does not clear the
    // event.
    bool isSet() const { return ::WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }

private:
    HANDLE handle_;
};

EventHandle createEvent() noexcept {
    // Default security, manual reset, not signalled, no name.
    HANDLE handle = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (handle == nullptr) {
        return nullptr;
    }
    // The function is noexcept, so an escaping bad_alloc would end the program. No object owns the
    // handle yet, so it is closed by hand.
    try {
        return std::make_shared<ManualResetEvent>(handle);
    } catch (const std::bad_alloc&) {
        ::CloseHandle(handle);
        return nullptr;
    }
}

void setEvent(const EventHandle& event) {
    if (event) {
        event->set();
    }
}

// A null event, which createEvent() gives on failure, returns at once without any wait.
void waitForEvent(const EventHandle& event) {
    if (event) {
        event->wait();
    }
}

bool isEventSet(const EventHandle& event) {
    return event && event->isSet();
}

}  // namespace platform

// The wait for card events. The virtual card is never inserted or removed,
// so a wait ends only when it is cancelled, or when a newer wait takes the
// event slot.
#include "driver/trace.h"
#include "ferrandel.h"
#include "platform/event.h"

int32_t waitForCardEvent(const char* readerName, int32_t* event) {
    FERRANDEL_TRACE("waitForCardEvent", "--> reader: %s", readerName != nullptr ? readerName : "(null)");
    reader::EventSlot& slot = driver::eventSlot();
    platform::EventHandle own = platform::createEvent();
    // The slot serves one wait. A wait still pending on the event it held
    // could never be cancelled again, so it ends here, as if cancelled.
    platform::setEvent(slot.replace(own));
    platform::waitForEvent(own);
    // Leave nothing in the slot for a later cancel to signal; a newer wait's
    // event, if it took the slot meanwhile, stays.
    slot.releaseIfHeld(own);
    *event = 0;
    return SCARD_E_CANCELLED;
}

int32_t cancelWaitForCardEvent() {
    platform::setEvent(driver::eventSlot().current());
    return VSC_OK;
}

// The wait for card events. The virtual card is never inserted or removed,
// so a wait ends only when it is cancelled, or when a newer wait takes the
// event slot.
#include "platform/event.h"
#include "reader/reader.h"

namespace reader {

void waitForCardEvent(EventSlot& slot) {
    platform::EventHandle own = platform::createEvent();
    // The slot serves one wait. A wait still pending on the event it held
    // could never be cancelled again, so it ends here, as if cancelled.
    platform::setEvent(slot.replace(own));
    platform::waitForEvent(own);
    // Leave nothing in the slot for a later cancel to signal; a newer wait's
    // event, if it took the slot meanwhile, stays.
    slot.releaseIfHeld(own);
}

void cancelWaitForCardEvent(EventSlot& slot) {
    platform::setEvent(slot.current());
}

}  // namespace reader

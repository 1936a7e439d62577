// The one reader, the card it always holds, and the wait for card events.
// None of it needs a connection or a token file.
#pragma once

#include "reader/event_slot.h"
#include "store/tracer.h"
#include "zev2.h"

namespace reader {

// Appends the reader's name after whatever the list holds already.
void listReaders(ZEVStringVector& readers);

// Copies the token's serial number, label, manufacturer and model into the
// caller's buffers.
void describeToken(char* serialNumber, char* label, char* manufacturer, char* model);

// Replaces the array's content with the answer-to-reset.
void answerToReset(ZEVByteArray& atr);

// The virtual card is always inserted.
void reportCardPresence(const store::Tracer& tracer);

// Waits until the wait is cancelled, or until a newer wait takes the slot.
void waitForCardEvent(EventSlot& slot);
// Ends the pending wait, if there is one.
void cancelWaitForCardEvent(EventSlot& slot);

}  // namespace reader

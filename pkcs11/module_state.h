// The module's process-wide state: one lock that every entry point holds
// (the driver takes none, and shares one token map among all its callers),
// whether C_Initialize ran in this process, the driver, the connected card,
// the sessions with the login state, and the objects.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "pkcs11/card.h"
#include "pkcs11/driver_link.h"
#include "pkcs11/objects.h"
#include "pkcs11/sessions.h"

namespace p11 {

struct ModuleState {
    std::mutex lock;
    bool initialized = false;
    pid_t initializedIn = 0;  // a child of a fork must initialise again
    DriverLink driver;
    std::vector<std::string> readers;
    std::unique_ptr<Card> card;
    CK_SLOT_ID cardSlot = 0;
    Sessions sessions;
    ObjectStore objects;
    // Blocking C_WaitForSlotEvent calls, which run without the lock so
    // that C_Finalize can end them. One of them waits in the driver (a new
    // driver wait would cancel the one before); the others sleep on
    // waitWake until it returns.
    std::atomic<int> waiters{0};
    std::atomic<bool> finalizing{false};
    std::mutex waitLock;
    std::condition_variable waitWake;
    bool driverWaiting = false;
};

ModuleState& state();

// Throws CKR_CRYPTOKI_NOT_INITIALIZED unless initialised in this process.
void requireInitialized(ModuleState& module);
// CKR_SLOT_ID_INVALID for a slot with no reader.
void requireSlot(const ModuleState& module, CK_SLOT_ID slot);
// The card of the slot, connected, with its objects read again when the
// token file changed.
Card& cardOf(ModuleState& module, CK_SLOT_ID slot);
// The object behind a handle as this application may see it:
// CKR_OBJECT_HANDLE_INVALID for no such object, or a private one while
// nobody is logged in.
ObjectRecord& visibleObject(ModuleState& module, CK_OBJECT_HANDLE handle);

void resetState(ModuleState& module);

}  // namespace p11

// The module's process-wide state and the locks that share it among the
// threads of one application. No lock here is held across a computation
// (a signature, a PBKDF2, a key generation) in a way that stops another
// session: sessions work in parallel.
//
//   lifecycle    passed by every entry point for its whole call; alone
//                for C_Initialize, C_Finalize and a fork, which so never
//                tear down what a call in flight still uses (call_gate.h).
//   cardUse      held shared around every use of the connected card (the
//                driver takes its own locks and lets calls run at once);
//                exclusive only to connect the card of another reader,
//                since the driver holds one token at a time, and to change
//                a PIN or PUK, which connects again to check the file.
//   objectsLock  the object store, across its reads and writes of card
//                objects, which compute nothing.
//   lock         short: the table of sessions and the login state.
//   Session::lock  one session's operations and search (sessions.h).
//
// Order: lifecycle, then a session's lock, then objectsLock, then cardUse,
// then lock; a lock is never taken while one later in the order is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "pkcs11/card/card.h"
#include "pkcs11/card/driver_link.h"
#include "pkcs11/entry/call_gate.h"
#include "pkcs11/object_store/objects.h"
#include "pkcs11/sessions/sessions.h"

namespace p11 {

struct ModuleState {
    CallGate lifecycle;
    // Set with the lifecycle alone, read within it.
    bool initialized = false;
    uint64_t initializedIn = 0;  // a child of a fork must initialise again
    DriverLink driver;
    std::vector<std::string> readers;

    std::shared_mutex cardUse;
    std::unique_ptr<Card> card;
    CK_SLOT_ID cardSlot = 0;
    // Counts the cards connected, so that the objects read from one are
    // not shown for another.
    unsigned long cardConnection = 0;

    std::mutex objectsLock;
    ObjectStore objects;
    unsigned long objectsConnection = 0;

    std::mutex lock;
    Sessions sessions;

    // Blocking C_WaitForSlotEvent calls, which run without any lock of the
    // above so that C_Finalize can end them. One of them waits in the
    // driver (a new driver wait would cancel the one before); the others
    // sleep on waitWake until it returns.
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

// The session behind a handle; CKR_SESSION_HANDLE_INVALID when there is
// none. The session stays valid for the holder even when it is closed.
std::shared_ptr<Session> sessionOf(ModuleState& module, CK_SESSION_HANDLE handle);
Login loginOf(ModuleState& module);
// Ends every session's operations and searches (a login state changed):
// each session under its own lock, one at a time.
void endEveryOperation(ModuleState& module);

// The slot's card, connected, held in use for as long as this lives.
class CardUse {
public:
    CardUse(ModuleState& module, CK_SLOT_ID slot);
    Card& card() { return *card_; }

private:
    std::shared_lock<std::shared_mutex> hold_;
    Card* card_ = nullptr;
};

// The slot's card with no other session using it, for a change of code:
// the card connects again to check what the token file holds.
class CardAlone {
public:
    CardAlone(ModuleState& module, CK_SLOT_ID slot);
    Card& card() { return *card_; }

private:
    std::unique_lock<std::shared_mutex> hold_;
    Card* card_ = nullptr;
};

// The object store with the slot's card, read again when the token file
// changed, held for as long as this lives. A creation may leave the
// reading to the store, which reads only what the new object needs.
class ObjectsInUse {
public:
    enum class View { Fresh, AsLastRead };
    ObjectsInUse(ModuleState& module, CK_SLOT_ID slot, View view = View::Fresh);
    ObjectStore& store() { return module_.objects; }
    Card& card() { return card_.card(); }
    // Reads the token again if it changed since (after a change of ours).
    void refresh() { module_.objects.refresh(card_.card()); }

private:
    ModuleState& module_;
    std::unique_lock<std::mutex> hold_;
    CardUse card_;
};

// The object behind a handle as this application may see it:
// CKR_OBJECT_HANDLE_INVALID for no such object, or a private one while
// nobody is logged in.
ObjectRecord& visibleObject(ObjectStore& objects, Login login, CK_OBJECT_HANDLE handle);

// With the lifecycle alone.
void resetState(ModuleState& module);

}  // namespace p11

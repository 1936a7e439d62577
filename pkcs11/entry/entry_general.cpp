// Library, slot and token entry points.
#include <chrono>
#include <thread>

#include "host/token_listing.h"
#include "host/token_location.h"
#include "platform/process_id.h"
#include "pkcs11/entry/entry_points.h"
#include "pkcs11/entry/guard.h"
#include "pkcs11/entry/module_version.h"
#include "pkcs11/entry/output_buffers.h"
#include "pkcs11/card/locations.h"
#include "pkcs11/mechanisms/mechanisms.h"
#include "pkcs11/sessions/pin_text.h"

namespace p11 {
namespace {


// Starts and stops the module and answers questions about its slots, tokens and mechanisms.
// initialize reads the driver's reader list, and a slot number is then an index into that list.
// finalize and waitForSlotEvent work as a pair: a waiter counts itself in module.waiters before it
// blocks, and finalize raises finalizing, then wakes and cancels until the count is zero, and only
// then resets the state. The listing calls share one length protocol: a null list asks for the
// count, and a short one gets CKR_BUFFER_TOO_SMALL with the count needed.
void readInitializeArguments(const CK_C_INITIALIZE_ARGS* arguments) {
    if (arguments == nullptr) {
        return;
    }
    require(arguments->pReserved == nullptr, CKR_ARGUMENTS_BAD);
    int given = (arguments->CreateMutex != nullptr) + (arguments->DestroyMutex != nullptr) +
                (arguments->LockMutex != nullptr) + (arguments->UnlockMutex != nullptr);
    // The four mutex functions come together or not at all: two of them give a count of 2 and are
    // refused, while 0 and 4 pass on to the next check.
    require(given == 0 || given == 4, CKR_ARGUMENTS_BAD);
    // The module locks with the system's own primitives; a client that
    // insists on its own functions cannot be served.
    require(given == 0 || (arguments->flags & CKF_OS_LOCKING_OK) != 0, CKR_CANT_LOCK);
}

}  // namespace

CK_RV initialize(CK_VOID_PTR initArgs) {
    return guardedAlone([&](ModuleState& module) {
        readInitializeArguments(static_cast<const CK_C_INITIALIZE_ARGS*>(initArgs));
        // The process id matters because a forked child inherits initialized as true. Without the
        // comparison the child would be told that the module is ready, though it never initialized
        // it itself.
        if (module.initialized && module.initializedIn == platform::currentProcessId()) {
            return CKR_CRYPTOKI_ALREADY_INITIALIZED;
        }
        // A child of a fork starts over; what the parent had is not its own.
        resetState(module);
        // A driver that is still loaded is used again; only the reader list is read afresh.
        if (!module.driver.loaded()) {
            require(module.driver.load(driverPath()), CKR_GENERAL_ERROR);
        }
        require(module.driver.readers(module.readers) == VSC_OK, CKR_DEVICE_ERROR);
        module.finalizing = false;
        module.waiters = 0;
        // Set after the steps that can fail, so an unloadable driver or a failed reader query does
        // not mark the module ready.
        module.initialized = true;
        module.initializedIn = platform::currentProcessId();
        return CKR_OK;
    });
}

CK_RV finalize(CK_VOID_PTR reserved) {
    return guardedAlone([&](ModuleState& module) {
        requireInitialized(module);
        require(reserved == nullptr, CKR_ARGUMENTS_BAD);
        // Must come before the loop: waiters leave only when they see this flag, so cancelling
        // first would just send them back to waiting.
        module.finalizing = true;
        // A wait may be starting as the cancel comes; cancel until none is left.
        while (module.waiters > 0) {
            {
                // This wakes the threads asleep on waitWake, while the cancel below reaches the
                // one inside the driver. Both are needed, since several threads may wait at once.
                std::lock_guard wake(module.waitLock);
                module.waitWake.notify_all();
            }
            module.driver.cancelWaitForCardEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Safe to reach only with no waiters left, because they use the driver and waitLock
        // without holding the lifecycle.
        resetState(module);
        module.initialized = false;
        module.finalizing = false;
        return CKR_OK;
    });
}

CK_RV getInfo(CK_INFO_PTR info) {
    return guarded([&](ModuleState&) {
        require(info != nullptr, CKR_ARGUMENTS_BAD);
        *info = CK_INFO{};
        info->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
        // These are fixed-width fields, which PKCS #11 fills with blanks and does not end with a
        // null character.
        padded(info->manufacturerID, "ferrandel");
        padded(info->libraryDescription, "ferrandel virtual smart card");
        info->libraryVersion = {kModuleVersionMajor, kModuleVersionMinor};
        return CKR_OK;
    });
}

CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count) {
    return guarded([&](ModuleState& module) {
        require(count != nullptr, CKR_ARGUMENTS_BAD);
        // The card is always present, so every slot has a token.
        CK_ULONG available = module.readers.size();
        if (slots == nullptr) {
            *count = available;
            return CKR_OK;
        }
        // With two readers, a count of 1 becomes 2 and nothing is written to the list; a count of
        // 2 or more yields slots 0 and 1, and count is set to 2.
        if (*count < available) {
            *count = available;
            return CKR_BUFFER_TOO_SMALL;
        }
        for (CK_ULONG index = 0; index < available; ++index) {
            slots[index] = index;
        }
        *count = available;
        return CKR_OK;
    });
}

CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(info != nullptr, CKR_ARGUMENTS_BAD);
        *info = CK_SLOT_INFO{};
        // The index is valid because requireSlot has already refused slots outside the list.
        padded(info->slotDescription, module.readers[slot]);
        padded(info->manufacturerID, "Quillmark");
        info->flags = CKF_TOKEN_PRESENT;
        info->hardwareVersion = {1, 0};
        info->firmwareVersion = {1, 0};
        return CKR_OK;
    });
}

CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(info != nullptr, CKR_ARGUMENTS_BAD);
        TokenDescription description;
        require(module.driver.tokenDescription(module.readers[slot], description) == VSC_OK, CKR_DEVICE_ERROR);
        host::TokenListing listing;
        // The driver supplies the descriptive texts, but whether a PIN is set comes from the
        // token's listing on the host. Failure of either gives CKR_DEVICE_ERROR before info is
        // touched.
        require(listing.read(host::tokenPath(host::tokenFolder(), module.readers[slot])) == ZEV_OK, CKR_DEVICE_ERROR);
        *info = CK_TOKEN_INFO{};
        padded(info->label, description.label);
        padded(info->manufacturerID, description.manufacturer);
        padded(info->model, description.model);
        padded(info->serialNumber, description.serialNumber);
        info->flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED | (listing.pinSet() ? CKF_USER_PIN_INITIALIZED : 0);
        info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
        {
            // One hold covers both counts, so they describe the same moment; the slower driver and
            // listing reads are done before it.
            std::lock_guard hold(module.lock);
            info->ulSessionCount = module.sessions.count(slot, false);
            info->ulRwSessionCount = module.sessions.count(slot, true);
        }
        info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
        // These limits come from the same rule object, kUserPinRule, so what callers are told
        // follows any change to it.
        info->ulMaxPinLen = kUserPinRule.maximum;
        info->ulMinPinLen = kUserPinRule.minimum;
        info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
        info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
        info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
        info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
        info->hardwareVersion = {1, 0};
        info->firmwareVersion = {1, 0};
        padded(info->utcTime, "");
        return CKR_OK;
    });
}

CK_RV getMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(count != nullptr, CKR_ARGUMENTS_BAD);
        // The list follows the order of the rule table, and getMechanismInfo looks up the same
        // rules by type.
        const auto& rules = mechanismRules();
        if (list == nullptr) {
            *count = rules.size();
            return CKR_OK;
        }
        if (*count < rules.size()) {
            *count = rules.size();
            return CKR_BUFFER_TOO_SMALL;
        }
        for (std::size_t index = 0; index < rules.size(); ++index) {
            list[index] = rules[index].type;
        }
        *count = rules.size();
        return CKR_OK;
    });
}

CK_RV getMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(info != nullptr, CKR_ARGUMENTS_BAD);
        const MechanismRule* rule = mechanismRule(type);
        require(rule != nullptr, CKR_MECHANISM_INVALID);
        // The key size range is the same for every mechanism, and generateKeyPair enforces it too.
        info->ulMinKeySize = kMinKeyBits;
        info->ulMaxKeySize = kMaxKeyBits;
        info->flags = rule->flags;
        return CKR_OK;
    });
}

CK_RV waitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
    // A copy of the name, filled under the guard, because the wait below runs after the guard is
    // released.
    std::string readerName;
    CK_RV started = guarded([&](ModuleState& module) {
        require(slot != nullptr && reserved == nullptr, CKR_ARGUMENTS_BAD);
        // The card never leaves its reader: there is never an event.
        if ((flags & CKF_DONT_BLOCK) != 0) {
            return CKR_NO_EVENT;
        }
        require(module.driver.hasCardEvents() && !module.readers.empty(), CKR_FUNCTION_NOT_SUPPORTED);
        readerName = module.readers.front();
        // Counted while still inside guarded, so a finalize that comes next sees this waiter and
        // does not reset the module under it.
        ++module.waiters;
        return CKR_OK;
    });
    if (started != CKR_OK) {
        return started;
    }
    // Without any lock: C_Finalize takes the lifecycle and cancels this wait.
    ModuleState& module = state();
    std::unique_lock hold(module.waitLock);
    while (!module.finalizing) {
        // Only one thread at a time sits in the driver's wait; the others sleep on waitWake and
        // check finalizing again when woken.
        if (module.driverWaiting) {
            module.waitWake.wait(hold);
            continue;
        }
        module.driverWaiting = true;
        // waitLock must be free during the driver's wait, or finalize could not take it to wake
        // the sleepers.
        hold.unlock();
        // The result is not looked at: whatever ends the wait, the loop goes round and only
        // finalizing decides whether to leave.
        module.driver.waitForCardEvent(readerName);
        hold.lock();
        module.driverWaiting = false;
        // Lets a sleeping waiter take over the driver's wait, or see finalizing and leave.
        module.waitWake.notify_all();
    }
    --module.waiters;
    // The loop ends only through finalize, so a blocking call that got this far has no other
    // result.
    return CKR_CRYPTOKI_NOT_INITIALIZED;
}

CK_RV getFunctionStatus(CK_SESSION_HANDLE session) {
    return guarded([&](ModuleState& module) {
        // The handle is looked up only so that an invalid session gets its own error; the answer
        // is otherwise fixed.
        sessionOf(module, session);
        return CKR_FUNCTION_NOT_PARALLEL;
    });
}

CK_RV cancelFunction(CK_SESSION_HANDLE session) {
    return guarded([&](ModuleState& module) {
        sessionOf(module, session);
        return CKR_FUNCTION_NOT_PARALLEL;
    });
}

}  // namespace p11

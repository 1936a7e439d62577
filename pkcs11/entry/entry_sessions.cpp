// Session, login and PIN entry points.
#include "pkcs11/entry/entry_points.h"
#include "pkcs11/entry/guard.h"
#include "pkcs11/sessions/pin_text.h"

namespace p11 {
namespace {

// Ends a session taken out of the table: its operations, and the session
// objects it made, which no other session sees again.
void endClosed(ModuleState& module, const std::shared_ptr<Session>& session) {
    {
        // Waits for a call that is still working on this session through its shared pointer, so
        // its operations are not ended under it.
        std::lock_guard own(session->lock);
        // The session object outlives its place in the table while another thread holds it, and
        // the flag tells that thread it was closed.
        session->closed = true;
        session->endOperations();
    }
    // Taken once the session's own lock is free, so a wait for the object store does not block the
    // session too.
    std::lock_guard objects(module.objectsLock);
    module.objects.dropSessionObjects(session->handle);
}

// The checks a login must pass, made again after the code was verified,
// since another thread may have logged in meanwhile.
void checkLogin(const ModuleState& module, Login wanted, CK_SLOT_ID slot) {
    // The caller holds module.lock, or the login could change between these checks. With the user
    // logged in, a second user login stops at the first check and a security officer's at the
    // second.
    Login login = module.sessions.login;
    require(login != wanted, CKR_USER_ALREADY_LOGGED_IN);
    require(login == Login::Nobody, CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    // The security officer may not coexist with read-only sessions. openSession keeps the other
    // half of this rule by refusing a read-only session during such a login.
    require(wanted == Login::User || !module.sessions.anyReadOnly(slot), CKR_SESSION_READ_ONLY_EXISTS);
}

// Any wrong, unusable or absent code reads as a wrong code.
bool verifyCode(Card& card, int32_t kind, const CK_UTF8CHAR* pin, CK_ULONG length) {
    std::optional<PinText> code = pinText(pin, length);
    // A code that gives no usable text never reaches the card.
    return code.has_value() && card.verify(kind, code->text());
}

}  // namespace

CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(session != nullptr, CKR_ARGUMENTS_BAD);
        // PKCS#11 requires this flag in each call. Flags of 6 open a read-write session and 4 a
        // read-only one, while 2 is refused here.
        require((flags & CKF_SERIAL_SESSION) != 0, CKR_SESSION_PARALLEL_NOT_SUPPORTED);
        bool readWrite = (flags & CKF_RW_SESSION) != 0;
        // The temporary dies at the end of this statement and frees objectsLock and cardUse before
        // module.lock is taken below.
        ObjectsInUse{module, slot};  // a token that cannot be read opens no session
        std::lock_guard hold(module.lock);
        require(readWrite || module.sessions.login != Login::SecurityOfficer, CKR_SESSION_READ_WRITE_SO_EXISTS);
        *session = module.sessions.open(slot, readWrite);
        return CKR_OK;
    });
}

CK_RV closeSession(CK_SESSION_HANDLE handle) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session;
        {
            std::lock_guard hold(module.lock);
            session = module.sessions.close(handle);
            require(session != nullptr, CKR_SESSION_HANDLE_INVALID);
            // The session has already left the table, so this counts the others. With two open,
            // the first close counts 1 and keeps the login; the second counts 0 and ends it.
            if (module.sessions.count(session->slot, false) == 0) {
                module.sessions.login = Login::Nobody;
            }
        }
        // Runs after module.lock is released, since that lock comes last in the order and
        // endClosed takes a session's lock and objectsLock.
        endClosed(module, session);
        return CKR_OK;
    });
}

CK_RV closeAllSessions(CK_SLOT_ID slot) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        std::vector<std::shared_ptr<Session>> closed;
        {
            std::lock_guard hold(module.lock);
            // Listing and closing share one hold of the lock, so no other thread can close one of
            // these handles in between.
            for (CK_SESSION_HANDLE handle : module.sessions.onSlot(slot)) {
                closed.push_back(module.sessions.close(handle));
            }
            module.sessions.login = Login::Nobody;
        }
        for (const std::shared_ptr<Session>& session : closed) {
            endClosed(module, session);
        }
        return CKR_OK;
    });
}

CK_RV getSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(info != nullptr, CKR_ARGUMENTS_BAD);
        info->slotID = session->slot;
        // The state is worked out at each call from the session and the module's login, so it
        // follows a login made through another session.
        info->state = sessionState(*session, loginOf(module));
        info->flags = CKF_SERIAL_SESSION | (session->readWrite ? CKF_RW_SESSION : 0);
        info->ulDeviceError = 0;
        return CKR_OK;
    });
}

// The code is verified (a PBKDF2) with no lock held but the card's use:
// other sessions sign meanwhile.
CK_RV login(CK_SESSION_HANDLE handle, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(pin != nullptr || pinLength == 0, CKR_ARGUMENTS_BAD);
        // There is no protected path: a PIN must come with the call.
        require(pin != nullptr, CKR_ARGUMENTS_BAD);
        switch (userType) {
            case CKU_USER:
            case CKU_SO: {
                Login wanted = userType == CKU_USER ? Login::User : Login::SecurityOfficer;
                {
                    std::lock_guard hold(module.lock);
                    // Checked first so that a login bound to fail does not cost a slow
                    // verification.
                    checkLogin(module, wanted, session->slot);
                }
                // The card knows the security officer's code as the PUK.
                int32_t kind = userType == CKU_USER ? VSC_KIND_PIN : VSC_KIND_PUK;
                // The CardUse temporary lives to the end of this statement: the card stays held
                // through the verification and is free before module.lock is taken.
                require(verifyCode(CardUse(module, session->slot).card(), kind, pin, pinLength), CKR_PIN_INCORRECT);
                {
                    std::lock_guard hold(module.lock);
                    checkLogin(module, wanted, session->slot);
                    // Set under the same hold as the check, so of two threads that both verified a
                    // code only one logs in.
                    module.sessions.login = wanted;
                }
                // Operations begun under the old login state do not carry over. This takes
                // module.lock itself, so it must come after the block above.
                endEveryOperation(module);
                return CKR_OK;
            }
            // Confirms the PIN again for a signature or decryption already begun. The login stays
            // as it is and endEveryOperation is not called, since it would drop that very
            // operation.
            case CKU_CONTEXT_SPECIFIC: {
                require(loginOf(module) == Login::User, CKR_USER_NOT_LOGGED_IN);
                {
                    std::lock_guard own(session->lock);
                    require(session->sign || session->decrypt, CKR_OPERATION_NOT_INITIALIZED);
                }
                require(verifyCode(CardUse(module, session->slot).card(), VSC_KIND_PIN, pin, pinLength),
                        CKR_PIN_INCORRECT);
                return CKR_OK;
            }
            default: return CKR_USER_TYPE_INVALID;
        }
    });
}

CK_RV logout(CK_SESSION_HANDLE handle) {
    return guarded([&](ModuleState& module) {
        {
            std::lock_guard hold(module.lock);
            // Called only for its check of the handle. sessionOf would lock module.lock a second
            // time and hang.
            module.sessions.get(handle);
            require(module.sessions.login != Login::Nobody, CKR_USER_NOT_LOGGED_IN);
            module.sessions.login = Login::Nobody;
        }
        // Operations and searches may hold private objects: they end with the login.
        endEveryOperation(module);
        return CKR_OK;
    });
}

CK_RV initToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_UTF8CHAR_PTR) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(pin != nullptr, CKR_ARGUMENTS_BAD);
        {
            std::lock_guard hold(module.lock);
            // The lock is dropped again before the card is used, because cardUse comes before it
            // in the order.
            require(module.sessions.count(slot, false) == 0, CKR_SESSION_EXISTS);
        }
        {
            // This shared hold must end with the block: the same thread takes cardUse again below,
            // the second time exclusively, and would wait for itself.
            CardUse card(module, slot);
            // The driver judges the code, a configured default included.
            // Only a blank card, with no PUK, no PIN and no object, takes
            // the first code it is given: there is nothing on it to lose.
            if (!verifyCode(card.card(), VSC_KIND_PUK, pin, pinLength)) {
                require(card.card().blank(), CKR_PIN_INCORRECT);
            }
        }
        // Built before anything is erased, so a code that breaks the PUK rule leaves the token's
        // objects in place.
        PinText puk = newPinText(kPukRule, pin, pinLength);
        {
            ObjectsInUse objects(module, slot);
            objects.store().eraseToken(objects.card());
        }
        CardAlone(module, slot).card().change(VSC_KIND_PUK, puk.text(), false);
        std::lock_guard objects(module.objectsLock);
        // Makes the next use of the store read the token anew instead of showing objects from
        // before the erasure.
        module.objects.invalidate();
        return CKR_OK;
    });
}

CK_RV initPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        // A user login is refused as well: only the security officer may set a PIN without knowing
        // the old one.
        require(loginOf(module) == Login::SecurityOfficer, CKR_USER_NOT_LOGGED_IN);
        require(session->readWrite, CKR_SESSION_READ_ONLY);
        PinText newPin = newPinText(kUserPinRule, pin, pinLength);
        CardAlone(module, session->slot).card().change(VSC_KIND_PIN, newPin.text(), true);
        return CKR_OK;
    });
}

CK_RV setPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
             CK_ULONG newLength) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(oldPin != nullptr && newPin != nullptr, CKR_ARGUMENTS_BAD);
        require(session->readWrite, CKR_SESSION_READ_ONLY);
        // Without a login the call changes the user's PIN, just as it does for a logged-in user.
        // Only the security officer's login selects the PUK.
        int32_t kind = loginOf(module) == Login::SecurityOfficer ? VSC_KIND_PUK : VSC_KIND_PIN;
        require(verifyCode(CardUse(module, session->slot).card(), kind, oldPin, oldLength), CKR_PIN_INCORRECT);
        PinText code = newPinText(kind == VSC_KIND_PUK ? kPukRule : kUserPinRule, newPin, newLength);
        // Needs the card alone, which is possible because the shared hold of the verification
        // ended with its statement.
        CardAlone(module, session->slot).card().change(kind, code.text(), false);
        return CKR_OK;
    });
}

CK_RV getOperationState(CK_SESSION_HANDLE handle, CK_BYTE_PTR, CK_ULONG_PTR) {
    return guarded([&](ModuleState& module) {
        // A bad handle is reported as such before the refusal, which notSupported, having no
        // handle, cannot do.
        sessionOf(module, handle);
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

CK_RV setOperationState(CK_SESSION_HANDLE handle, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
    return guarded([&](ModuleState& module) {
        sessionOf(module, handle);
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

}  // namespace p11

// Session, login and PIN entry points.
#include "pkcs11/entry_points.h"
#include "pkcs11/guard.h"
#include "pkcs11/pin_text.h"

namespace p11 {
namespace {

// sessions.login is one value for the whole module, so its end stops the work of all sessions, not
// just the caller's.
void forgetPrivateWork(ModuleState& module) {
    // Operations and searches may hold private objects: they end with the login.
    module.sessions.endAllOperations();
}

// Any wrong, unusable or absent code reads as a wrong code.
bool verifyCode(Card& card, int32_t kind, const CK_UTF8CHAR* pin, CK_ULONG length) {
    // Text that pinText turns down gives no value, and the && below then skips card.verify: the
    // card is not asked about it.
    std::optional<PinText> code = pinText(pin, length);
    return code.has_value() && card.verify(kind, code->text());
}

}  // namespace

// The checks run from the slot to the login state, and *session is written only once they have all
// passed. The two unnamed parameters, the client's callback data and callback, are ignored.
CK_RV openSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(session != nullptr, CKR_ARGUMENTS_BAD);
        require((flags & CKF_SERIAL_SESSION) != 0, CKR_SESSION_PARALLEL_NOT_SUPPORTED);
        bool readWrite = (flags & CKF_RW_SESSION) != 0;
        // The other half of a rule that login keeps: a security officer's login and a read-only
        // session do not go together. Here the login came first, so the new session gives way.
        require(readWrite || module.sessions.login != Login::SecurityOfficer, CKR_SESSION_READ_WRITE_SO_EXISTS);
        // The card itself is not used here. The call stands before open so that, if it fails, no
        // session is left behind.
        cardOf(module, slot);
        *session = module.sessions.open(slot, readWrite);
        return CKR_OK;
    });
}

// Removes the session's own objects before the session, as they are found by its handle. The login
// ends with the last session on the slot.
CK_RV closeSession(CK_SESSION_HANDLE handle) {
    return guarded([&](ModuleState& module) {
        Session& session = module.sessions.get(handle);
        // Copied now because the count below needs the slot after close has ended the session that
        // the reference stands for.
        CK_SLOT_ID slot = session.slot;
        module.objects.dropSessionObjects(handle);
        module.sessions.close(handle);
        // The count comes after close, so 0 means that the session just closed was the last one on
        // this slot.
        if (module.sessions.count(slot, false) == 0) {
            module.sessions.login = Login::Nobody;
        }
        return CKR_OK;
    });
}

// Does for each session on the slot what closeSession does for one, in the same order: objects
// first, then the session. The login is cleared even if the slot had no session open.
CK_RV closeAllSessions(CK_SLOT_ID slot) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        // The loop closes sessions while it walks the result of onSlot, so that result must not be
        // a live view of the session table.
        for (CK_SESSION_HANDLE handle : module.sessions.onSlot(slot)) {
            module.objects.dropSessionObjects(handle);
            module.sessions.close(handle);
        }
        module.sessions.login = Login::Nobody;
        return CKR_OK;
    });
}

CK_RV getSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
    return guarded([&](ModuleState& module) {
        Session& session = module.sessions.get(handle);
        require(info != nullptr, CKR_ARGUMENTS_BAD);
        info->slotID = session.slot;
        // The state is worked out on each call from the session and the shared login, so a login
        // through one session shows in the others too.
        info->state = sessionState(session, module.sessions.login);
        // The serial flag can be set without a look at the session, since openSession refuses to
        // open one without it.
        info->flags = CKF_SERIAL_SESSION | (session.readWrite ? CKF_RW_SESSION : 0);
        info->ulDeviceError = 0;
        return CKR_OK;
    });
}

// Tests the login state before the code, so a call refused for its state never sends a code to the
// card. The shared login changes only after the card has accepted the code.
CK_RV login(CK_SESSION_HANDLE handle, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    return guarded([&](ModuleState& module) {
        Session& session = module.sessions.get(handle);
        require(pin != nullptr || pinLength == 0, CKR_ARGUMENTS_BAD);
        // There is no protected path: a PIN must come with the call.
        require(pin != nullptr, CKR_ARGUMENTS_BAD);
        // A reference, not a copy: the assignment below changes the state that all sessions share.
        Login& login = module.sessions.login;
        Card& card = cardOf(module, session.slot);
        switch (userType) {
            case CKU_USER:
            case CKU_SO: {
                Login wanted = userType == CKU_USER ? Login::User : Login::SecurityOfficer;
                // The order of these two checks picks the error. With the user logged in, a second
                // CKU_USER stops here, while CKU_SO passes this line and stops at the next.
                require(login != wanted, CKR_USER_ALREADY_LOGGED_IN);
                require(login == Login::Nobody, CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
                // Counterpart of the check in openSession: here the read-only session came first,
                // so the security officer's login is refused.
                require(wanted == Login::User || !module.sessions.anyReadOnly(session.slot),
                        CKR_SESSION_READ_ONLY_EXISTS);
                // The card knows no security officer's PIN as such: that role proves itself with
                // the PUK.
                int32_t kind = userType == CKU_USER ? VSC_KIND_PIN : VSC_KIND_PUK;
                require(verifyCode(card, kind, pin, pinLength), CKR_PIN_INCORRECT);
                login = wanted;
                module.sessions.endAllOperations();
                return CKR_OK;
            }
            // Proves the PIN once more for an operation already under way. It leaves the login
            // alone and must not end operations as the case above does, since that would drop the
            // very one it is meant for.
            case CKU_CONTEXT_SPECIFIC:
                require(login == Login::User, CKR_USER_NOT_LOGGED_IN);
                // Only a signature or a decryption counts as under way here; a session with
                // neither has nothing to confirm.
                require(session.sign || session.decrypt, CKR_OPERATION_NOT_INITIALIZED);
                require(verifyCode(card, VSC_KIND_PIN, pin, pinLength), CKR_PIN_INCORRECT);
                return CKR_OK;
            default: return CKR_USER_TYPE_INVALID;
        }
    });
}

CK_RV logout(CK_SESSION_HANDLE handle) {
    return guarded([&](ModuleState& module) {
        // Called for its check of the handle alone; the session itself is not needed.
        module.sessions.get(handle);
        require(module.sessions.login != Login::Nobody, CKR_USER_NOT_LOGGED_IN);
        module.sessions.login = Login::Nobody;
        forgetPrivateWork(module);
        return CKR_OK;
    });
}

// Checks the code, erases the token's objects, then sets the code as the PUK. The unnamed last
// parameter, the label, is ignored.
CK_RV initToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength, CK_UTF8CHAR_PTR) {
    return guarded([&](ModuleState& module) {
        requireSlot(module, slot);
        require(pin != nullptr, CKR_ARGUMENTS_BAD);
        // Sessions could still refer to objects that are about to be erased, so none may be open
        // on the slot.
        require(module.sessions.count(slot, false) == 0, CKR_SESSION_EXISTS);
        Card& card = cardOf(module, slot);
        // The driver judges the code, a configured default included. Only
        // a blank card, with no PUK, no PIN and no object, takes the first
        // code it is given: there is nothing on it to lose.
        if (!verifyCode(card, VSC_KIND_PUK, pin, pinLength)) {
            TokenListing listing = card.listing();
            require(!listing.pukSet && !listing.pinSet && listing.objectIds.empty(), CKR_PIN_INCORRECT);
        }
        // Built before eraseToken on purpose: if newPinText refuses the code, the token still has
        // its content.
        PinText puk = newPinText(pin, pinLength);
        module.objects.eraseToken(card);
        card.change(VSC_KIND_PUK, puk.text(), false);
        // Comes after both changes to the card, so that nothing read before them is relied on
        // afterwards.
        module.objects.invalidate();
        return CKR_OK;
    });
}

// Sets the user's PIN without asking for the old one: the security officer's login stands in its
// place.
CK_RV initPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    return guarded([&](ModuleState& module) {
        Session& session = module.sessions.get(handle);
        require(module.sessions.login == Login::SecurityOfficer, CKR_USER_NOT_LOGGED_IN);
        require(session.readWrite, CKR_SESSION_READ_ONLY);
        PinText newPin = newPinText(pin, pinLength);
        cardOf(module, session.slot).change(VSC_KIND_PIN, newPin.text(), true);
        return CKR_OK;
    });
}

// Needs no login, because the old code is proved to the card within the call itself.
CK_RV setPin(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
             CK_ULONG newLength) {
    return guarded([&](ModuleState& module) {
        Session& session = module.sessions.get(handle);
        require(oldPin != nullptr && newPin != nullptr, CKR_ARGUMENTS_BAD);
        require(session.readWrite, CKR_SESSION_READ_ONLY);
        // The login decides which code changes: the PUK for the security officer, the PIN for the
        // user and also when nobody is logged in.
        int32_t kind = module.sessions.login == Login::SecurityOfficer ? VSC_KIND_PUK : VSC_KIND_PIN;
        Card& card = cardOf(module, session.slot);
        require(verifyCode(card, kind, oldPin, oldLength), CKR_PIN_INCORRECT);
        card.change(kind, newPinText(newPin, newLength).text(), false);
        return CKR_OK;
    });
}

CK_RV getOperationState(CK_SESSION_HANDLE handle, CK_BYTE_PTR, CK_ULONG_PTR) {
    return guarded([&](ModuleState& module) {
        // The handle is looked up first, so that a bad one is reported as such and not hidden by
        // the refusal below. setOperationState does the same.
        module.sessions.get(handle);
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

CK_RV setOperationState(CK_SESSION_HANDLE handle, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE) {
    return guarded([&](ModuleState& module) {
        module.sessions.get(handle);
        return CKR_FUNCTION_NOT_SUPPORTED;
    });
}

}  // namespace p11

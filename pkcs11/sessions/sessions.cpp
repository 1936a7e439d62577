/*
 * Keeps the table of open sessions and ends the operations that belong to one. The table hands out
 * shared pointers, so a session that has been closed or cleared lives on while a caller still
 * holds it. Nothing here takes a lock: callers hold the module's lock for the table and the
 * session's own lock for endOperations.
 */
#include "pkcs11/sessions/sessions.h"

#include "pkcs11/base/module_error.h"

namespace p11 {

// Returns the owning pointer by reference, so a caller can fill or reset it in place. A purpose
// other than the first three selects decrypt.
std::unique_ptr<CryptoOperation>& Session::operation(CK_FLAGS purpose) {
    switch (purpose) {
        case CKF_SIGN: return sign;
        case CKF_VERIFY: return verify;
        case CKF_ENCRYPT: return encrypt;
        default: return decrypt;
    }
}

void Session::endOperations() {
    for (CK_FLAGS purpose : {CKF_SIGN, CKF_VERIFY, CKF_ENCRYPT, CKF_DECRYPT}) {
        // A busy operation is being used by a thread that runs without the lock, so destroying it
        // here would pull it from under that step; endWhenDone leaves its end to that thread.
        if (purpose != busy) {
            operation(purpose).reset();
        }
    }
    endWhenDone = busy != 0;
    find.reset();
}

CK_SESSION_HANDLE Sessions::open(CK_SLOT_ID slot, bool readWrite) {
    CK_SESSION_HANDLE handle = next_++;
    auto session = std::make_shared<Session>();
    session->handle = handle;
    session->slot = slot;
    session->readWrite = readWrite;
    sessions_.emplace(handle, std::move(session));
    return handle;
}

std::shared_ptr<Session> Sessions::get(CK_SESSION_HANDLE handle) const {
    auto found = sessions_.find(handle);
    require(found != sessions_.end(), CKR_SESSION_HANDLE_INVALID);
    return found->second;
}

std::shared_ptr<Session> Sessions::close(CK_SESSION_HANDLE handle) {
    auto found = sessions_.find(handle);
    if (found == sessions_.end()) {
        return nullptr;
    }
    std::shared_ptr<Session> session = std::move(found->second);
    sessions_.erase(found);
    return session;
}

std::vector<std::shared_ptr<Session>> Sessions::all() const {
    std::vector<std::shared_ptr<Session>> list;
    for (const auto& [handle, session] : sessions_) {
        list.push_back(session);
    }
    return list;
}

std::vector<CK_SESSION_HANDLE> Sessions::onSlot(CK_SLOT_ID slot) const {
    std::vector<CK_SESSION_HANDLE> handles;
    for (const auto& [handle, session] : sessions_) {
        if (session->slot == slot) {
            handles.push_back(handle);
        }
    }
    return handles;
}

std::size_t Sessions::count(CK_SLOT_ID slot, bool readWriteOnly) const {
    std::size_t count = 0;
    for (const auto& [handle, session] : sessions_) {
        count += session->slot == slot && (!readWriteOnly || session->readWrite) ? 1 : 0;
    }
    return count;
}

bool Sessions::anyReadOnly(CK_SLOT_ID slot) const {
    // The counts differ exactly when a read-only session exists: three sessions, two of them
    // read-write, give 3 != 2; an empty slot gives 0 != 0.
    return count(slot, false) != count(slot, true);
}

CK_STATE sessionState(const Session& session, Login login) {
    switch (login) {
        case Login::SecurityOfficer: return CKS_RW_SO_FUNCTIONS;
        case Login::User: return session.readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
        case Login::Nobody: break;
    }
    return session.readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
}

}  // namespace p11

// The sessions of this application, and its one login state, which every
// session shares. The table and the login state are the module's to lock
// (module_state.h); each session locks its own operations.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "pkcs11/mechanisms/crypto_operation.h"

namespace p11 {

enum class Login { Nobody, User, SecurityOfficer };

struct FindState {
    std::vector<CK_OBJECT_HANDLE> handles;
    std::size_t next = 0;
};

struct Session {
    // Fixed when the session opens.
    CK_SESSION_HANDLE handle = 0;
    CK_SLOT_ID slot = 0;
    bool readWrite = false;

    // Guards everything below. A step of an operation that computes runs
    // with the lock free and the operation marked busy: a second thread on
    // the session meanwhile gets CKR_OPERATION_ACTIVE for that operation.
    std::mutex lock;
    std::unique_ptr<CryptoOperation> sign, verify, encrypt, decrypt;
    std::optional<FindState> find;
    CK_FLAGS busy = 0;            // the purpose of the operation in a step, or 0
    bool endWhenDone = false;     // the busy operation ends with its step
    bool closed = false;

    std::unique_ptr<CryptoOperation>& operation(CK_FLAGS purpose);
    // Ends them all; a busy one ends when its step is done.
    void endOperations();
};

class Sessions {
public:
    CK_SESSION_HANDLE open(CK_SLOT_ID slot, bool readWrite);
    // CKR_SESSION_HANDLE_INVALID when there is no such session.
    std::shared_ptr<Session> get(CK_SESSION_HANDLE handle) const;
    // Takes the session out of the table; null when there is none.
    std::shared_ptr<Session> close(CK_SESSION_HANDLE handle);
    std::vector<std::shared_ptr<Session>> all() const;
    std::vector<CK_SESSION_HANDLE> onSlot(CK_SLOT_ID slot) const;
    std::size_t count(CK_SLOT_ID slot, bool readWriteOnly) const;
    bool anyReadOnly(CK_SLOT_ID slot) const;
    void clear() { sessions_.clear(); }

    Login login = Login::Nobody;

private:
    std::map<CK_SESSION_HANDLE, std::shared_ptr<Session>> sessions_;
    CK_SESSION_HANDLE next_ = 1;
};

CK_STATE sessionState(const Session& session, Login login);

}  // namespace p11

// The sessions of this application, and its one login state, which every
// session shares.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "pkcs11/crypto_operation.h"

namespace p11 {

// Held once in Sessions rather than in each Session, so a change applies to all sessions together.
enum class Login { Nobody, User, SecurityOfficer };

struct FindState {
    std::vector<CK_OBJECT_HANDLE> handles;
    std::size_t next = 0;
};

struct Session {
    CK_SESSION_HANDLE handle = 0;
    CK_SLOT_ID slot = 0;
    bool readWrite = false;
    // One slot for each purpose, so operations of different kinds can exist side by side. The
    // unique_ptr members make a Session movable but not copyable.
    std::unique_ptr<CryptoOperation> sign, verify, encrypt, decrypt;
    // Empty means no search; a search that found nothing is a FindState with no handles.
    std::optional<FindState> find;

    // Returns the slot itself by reference, so a caller can fill or reset it.
    std::unique_ptr<CryptoOperation>& operation(CK_FLAGS purpose);
    void endOperations();
};

class Sessions {
public:
    CK_SESSION_HANDLE open(CK_SLOT_ID slot, bool readWrite);
    // CKR_SESSION_HANDLE_INVALID when there is no such session.
    Session& get(CK_SESSION_HANDLE handle);
    void close(CK_SESSION_HANDLE handle);
    std::vector<CK_SESSION_HANDLE> onSlot(CK_SLOT_ID slot) const;
    std::size_t count(CK_SLOT_ID slot, bool readWriteOnly) const;
    bool anyReadOnly(CK_SLOT_ID slot) const;
    void endAllOperations();
    // Leaves login and next_ as they are.
    void clear() { sessions_.clear(); }

    Login login = Login::Nobody;

private:
    // A std::map keeps references to one session valid while others are added or removed.
    std::map<CK_SESSION_HANDLE, Session> sessions_;
    // Starts at 1 because 0 is CK_INVALID_HANDLE.
    CK_SESSION_HANDLE next_ = 1;
};

CK_STATE sessionState(const Session& session, Login login);

}  // namespace p11

// The token objects as the module last read them, indexed by handle, by
// (class, card object) and by CKA_ID, so that finding, listing and
// changing cost no more than the objects involved. A handle stays the same
// for one object (its class and card object) for the life of the module,
// across every reading of the token. All the state is here, behind these
// few methods, so that one lock can guard it.
//
// Handles are small numbers given out in turn, so the objects sit in one
// array in handle order: a listing walks it once, with no sort, and its
// cost grows with the objects and nothing else.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pkcs11/object_store/attributes.h"
#include "pkcs11/mechanisms/rsa_key.h"

namespace p11 {

struct ObjectRecord {
    CK_OBJECT_HANDLE handle = 0;
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    bool token = true;
    std::string cardId;             // the card object; for a key, its public key object
    CK_SESSION_HANDLE owner = 0;    // the session that made a session object
    Attributes attributes;          // every readable value
    std::optional<RsaPublicKey> key;
    bool hasRecord = false;         // the module's record of it is on the card
    bool fromCatalogue = false;     // a v1 catalogue entry, not yet moved, describes it
    bool whole = false;             // its record holds it whole; no card object does

    bool isPrivate() const { return flagOf(attributes, CKA_PRIVATE, false); }
};

class ObjectIndex {
public:
    // Forgets every token object; handles already given out stay reserved.
    void clear();
    // Adds a token object, with the handle its class and card object have.
    CK_OBJECT_HANDLE put(ObjectRecord record);
    // Forgets the objects card object `cardId` holds.
    void erase(const std::string& cardId);
    // Forgets one of them.
    void erase(CK_OBJECT_CLASS objectClass, const std::string& cardId);
    ObjectRecord* find(CK_OBJECT_HANDLE handle);
    const ObjectRecord* find(CK_OBJECT_CLASS objectClass, const std::string& cardId) const;
    // Token objects matching the template, in handle order.
    std::vector<CK_OBJECT_HANDLE> search(const Attributes& wanted, bool loggedIn) const;
    std::vector<const ObjectRecord*> all() const;
    // A handle for an object that lives in a session only.
    CK_OBJECT_HANDLE newHandle() { return next_++; }

private:
    // One slot of the array: the object, and whether it is private, kept
    // beside it so that a listing reads no attributes.
    struct Slot {
        std::unique_ptr<ObjectRecord> object;
        bool isPrivate = false;
    };
    using Handles = std::unordered_map<std::string, CK_OBJECT_HANDLE>;

    // The handles of one class's objects by card object; null for a class
    // the token never holds.
    Handles* handlesOf(CK_OBJECT_CLASS objectClass);
    const Handles* handlesOf(CK_OBJECT_CLASS objectClass) const;
    CK_OBJECT_HANDLE handleFor(CK_OBJECT_CLASS objectClass, const std::string& cardId);
    void eraseHandle(CK_OBJECT_HANDLE handle);

    std::array<Handles, 4> handles_;
    std::vector<Slot> slots_;  // by handle; the first is never used
    std::unordered_multimap<std::string, CK_OBJECT_HANDLE> byId_;
    std::size_t count_ = 0;
    CK_OBJECT_HANDLE next_ = 1;
};

}  // namespace p11

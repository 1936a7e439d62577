// Every PKCS#11 object the module shows: the token's, built from the card's
// objects and the catalogue, and the session objects kept in memory.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pkcs11/attributes.h"
#include "pkcs11/card.h"
#include "pkcs11/catalogue.h"
#include "pkcs11/rsa_key.h"

namespace p11 {

struct ObjectRecord {
    CK_OBJECT_HANDLE handle = 0;
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    bool token = true;
    std::string cardId;             // the card object; for a key, its public key object
    CK_SESSION_HANDLE owner = 0;    // the session that made a session object
    Attributes attributes;          // every readable value
    std::optional<RsaPublicKey> key;

    bool isPrivate() const { return flagOf(attributes, CKA_PRIVATE, false); }
};

// The card object that holds the private exponent of the key `keyId`.
std::string companionOf(const std::string& keyId);

class ObjectStore {
public:
    // Reads the token again when its file changed since the last look.
    void refresh(Card& card);
    // After C_InitToken or a new connection: forget what was read.
    void invalidate() { stamp_.reset(); }

    // The object, whatever its visibility; null when there is none.
    ObjectRecord* find(CK_OBJECT_HANDLE handle);
    std::vector<CK_OBJECT_HANDLE> search(const Attributes& wanted, bool loggedIn) const;

    CK_OBJECT_HANDLE create(Card& card, const Attributes& given, CK_SESSION_HANDLE owner);
    CK_OBJECT_HANDLE copy(const ObjectRecord& source, const Attributes& changes, CK_SESSION_HANDLE owner);
    void destroy(Card& card, const ObjectRecord& object);
    void setAttributes(Card& card, const ObjectRecord& object, const Attributes& changes);
    // Records a key pair that the card now holds under `cardId`.
    void addKeyPair(Card& card, const std::string& cardId, const Attributes& publicGiven,
                    const Attributes& privateGiven, CK_MECHANISM_TYPE generatedWith);

    void dropSessionObjects(CK_SESSION_HANDLE owner);
    // Removes every card object and empties the catalogue.
    void eraseToken(Card& card);

    bool catalogueDamaged() const { return damaged_; }
    // The handle of a token object read in; CKR_DEVICE_ERROR when the
    // token does not hold it.
    CK_OBJECT_HANDLE tokenObject(CK_OBJECT_CLASS objectClass, const std::string& cardId);

private:
    void rebuild(Card& card);
    void addTokenObject(ObjectRecord record);
    CK_OBJECT_HANDLE tokenHandle(CK_OBJECT_CLASS objectClass, const std::string& cardId);
    void saveCatalogue(Card& card, Catalogue changed);
    CatalogueEntry entryFor(CK_OBJECT_CLASS objectClass, const std::string& cardId, const Attributes& given) const;
    CK_OBJECT_HANDLE createOnToken(Card& card, CK_OBJECT_CLASS objectClass, const Attributes& given);
    const ObjectRecord* publicOnlyKeyMatching(const RsaPublicKey& key) const;
    std::optional<std::string> keyPairMatching(const RsaPublicKey& key) const;

    std::optional<FileStamp> stamp_;
    Catalogue catalogue_;
    bool damaged_ = false;
    std::map<CK_OBJECT_HANDLE, ObjectRecord> tokenObjects_;
    std::unordered_multimap<std::string, CK_OBJECT_HANDLE> byId_;
    std::map<CK_OBJECT_HANDLE, ObjectRecord> sessionObjects_;
    std::map<std::string, CK_OBJECT_HANDLE> tokenHandles_;
    CK_OBJECT_HANDLE nextHandle_ = 1;
};

}  // namespace p11

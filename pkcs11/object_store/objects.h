// Every PKCS#11 object the module shows: the token's, built from the card's
// objects and the module's record beside each (or, on a card not changed
// since, the v1 catalogue), and the session objects kept in memory.
//
// Each change to a token object is made by the driver on that object's
// own card objects and record alone, one locked change at a time, in an
// order that leaves every object whole at every moment: a record is
// written before the card object it describes is stored and removed after
// it is gone, so a card object never shows without what its record says.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pkcs11/object_store/attributes.h"
#include "pkcs11/card/card.h"
#include "pkcs11/object_store/catalogue.h"
#include "pkcs11/object_store/object_index.h"
#include "pkcs11/object_store/record.h"
#include "pkcs11/mechanisms/rsa_key.h"
#include "host/token_snapshot.h"

namespace p11 {

// The card object that holds the private exponent of the key `keyId`.
std::string companionOf(const std::string& keyId);

class ObjectStore {
public:
    // Reads the token again when its file changed since the last look.
    void refresh(Card& card);
    // After C_InitToken or a new connection: forget what was read, so the
    // next look reads the token whole.
    void invalidate() {
        stamp_.reset();
        snapshot_.reset();
        spare_ = {};
    }

    // The object, whatever its visibility; null when there is none.
    ObjectRecord* find(CK_OBJECT_HANDLE handle);
    std::vector<CK_OBJECT_HANDLE> search(const Attributes& wanted, bool loggedIn) const;

    CK_OBJECT_HANDLE create(Card& card, const Attributes& given, CK_SESSION_HANDLE owner);
    CK_OBJECT_HANDLE copy(const ObjectRecord& source, const Attributes& changes, CK_SESSION_HANDLE owner);
    void destroy(Card& card, const ObjectRecord& object);
    void setAttributes(Card& card, const ObjectRecord& object, const Attributes& changes);
    // Records a key pair that the card now holds under `cardId`; when that
    // fails, the pair leaves the card again.
    void addKeyPair(Card& card, const std::string& cardId, const Attributes& publicGiven,
                    const Attributes& privateGiven, CK_MECHANISM_TYPE generatedWith);

    void dropSessionObjects(CK_SESSION_HANDLE owner);
    // Removes every card object, record and the v1 catalogue.
    void eraseToken(Card& card);

    // The handle of a token object read in; CKR_DEVICE_ERROR when the
    // token does not hold it.
    CK_OBJECT_HANDLE tokenObject(CK_OBJECT_CLASS objectClass, const std::string& cardId);

private:
    // Reads every object of the snapshot in.
    void rebuild(const TokenSnapshot& snapshot);
    // Reads in again only the objects whose card objects or records differ
    // between the two snapshots.
    void update(const TokenSnapshot& before, const TokenSnapshot& now);
    void readCatalogue(const TokenSnapshot& snapshot);
    // The objects card object `id` holds, read into the index.
    void addCardObject(const std::string& id, const TokenSnapshot& snapshot);
    void addKey(const std::string& id, const RsaPublicKey& key, const TokenSnapshot& snapshot);
    void addValueObject(const std::string& id, const TokenSnapshot& snapshot);
    // The object record "@o" + `id` holds whole, if it holds one.
    void addWholeObject(const std::string& id, const TokenSnapshot& snapshot);
    // What a whole record shows; nullopt for one that is damaged.
    static std::optional<ObjectRecord> wholeObject(const std::string& id, ModuleRecord record);
    // The key card object `id` holds, when it holds one.
    std::optional<RsaPublicKey> keyIn(const std::string& id, const TokenSnapshot& snapshot) const;
    const CatalogueEntry* catalogueEntry(CK_OBJECT_CLASS objectClass, const std::string& cardId) const;
    bool hasKey(const std::string& key) const { return snapshot_ && snapshot_->has(key); }

    // Moves a v1 catalogue into records, then removes it.
    void moveCatalogue(Card& card);
    // Writes a card object; when that fails, the driver is left as before.
    void store(Card& card, const std::string& key, const Bytes& value);
    void writeRecord(Card& card, RecordKind kind, const std::string& cardId, const ModuleRecord& record);
    void removeIfPresent(Card& card, const std::string& key);
    void remove(Card& card, const std::string& key);
    // Every change of this module: the next look reads the token again, and
    // the objects the key belongs to with it.
    void noteChange(const std::string& key);
    // Shows an object just stored whole at once, without reading the token.
    CK_OBJECT_HANDLE keepWhole(const std::string& cardId, ModuleRecord record);
    // What a whole record keeps as the object's value.
    static Bytes wholeValue(const ObjectRecord& object);
    std::string newCardId() const;
    CK_OBJECT_HANDLE createOnToken(Card& card, CK_OBJECT_CLASS objectClass, const Attributes& given);
    CK_OBJECT_HANDLE storeValueObject(Card& card, CK_OBJECT_CLASS objectClass, const Attributes& given);
    CK_OBJECT_HANDLE storePublicKey(Card& card, const Attributes& given);
    CK_OBJECT_HANDLE storePrivateKey(Card& card, const Attributes& given);
    // Shows what the card holds now.
    CK_OBJECT_HANDLE reread(Card& card, CK_OBJECT_CLASS objectClass, const std::string& cardId);
    const ObjectRecord* publicOnlyKeyMatching(const RsaPublicKey& key) const;
    std::optional<std::string> keyPairMatching(const RsaPublicKey& key) const;

    // The version of the file last read; reset by every change of this
    // module, so the next look reads again: a version taken after a change
    // of its own may hold another program's change too.
    std::optional<FileStamp> stamp_;
    // The card ids this module changed since that reading: the index shows
    // its changes at once, and the next reading reads these again.
    std::unordered_set<std::string> changed_;
    // The token file as last read: the ids taken, and what the next
    // reading is compared with.
    std::optional<TokenSnapshot> snapshot_;
    // The storage of the reading before, for the next one to read into.
    zev::FileText spare_;
    std::unordered_map<std::string, CatalogueEntry> catalogue_;
    bool catalogueDamaged_ = false;
    bool catalogueStored_ = false;
    ObjectIndex index_;
    std::map<CK_OBJECT_HANDLE, ObjectRecord> sessionObjects_;
};

}  // namespace p11

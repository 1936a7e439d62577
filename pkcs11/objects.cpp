/*
 * Turns a snapshot of the card into the PKCS#11 objects the module shows, and answers lookups over
 * those and the session objects. When the card's stamp changes, refresh has rebuild read the
 * catalogue, gather the records and then make objects from the remaining card keys. addKey and
 * addValueObject lay stored attributes over defaults, a record taking precedence over a catalogue
 * entry, and put the result in index_. keys_ and the catalogue are filled first because the later
 * steps look things up in them.
 */
#include "pkcs11/objects.h"

#include "pkcs11/module_error.h"
#include "pkcs11/object_defaults.h"

namespace p11 {
namespace {

constexpr const char* kCompanionPrefix = "p";

// The class is part of the name because both halves of a key pair share one card id: for id "ab"
// the public key is "2:ab" and the private key "3:ab".
std::string catalogueName(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    return std::to_string(objectClass) + ":" + cardId;
}

// A record found for an object: none, damaged, or the record.
struct Found {
    bool present = false;
    const ModuleRecord* record = nullptr;  // null when present but damaged
};

// The record pointer leads into the map passed in, so it holds only while that map lives and the
// entry is not removed.
Found lookup(const std::unordered_map<std::string, std::optional<ModuleRecord>>& records, const std::string& id) {
    auto found = records.find(id);
    if (found == records.end()) {
        return {};
    }
    return {true, found->second ? &*found->second : nullptr};
}

}  // namespace

std::string companionOf(const std::string& keyId) {
    return kCompanionPrefix + keyId;
}

void ObjectStore::refresh(Card& card) {
    // The version is taken before the file is read: a change that lands
    // while it is read shows as a new version at the next look.
    FileStamp now = card.stamp();
    // An empty stamp_ counts as a change, so the first call, and the first after invalidate, reads
    // the card.
    if (stamp_ && *stamp_ == now) {
        return;
    }
    rebuild(card.snapshot());
    // Set only once rebuild has returned: if it throws, the old stamp stays and the next call
    // compares against that one again.
    stamp_ = now;
}

const CatalogueEntry* ObjectStore::catalogueEntry(CK_OBJECT_CLASS objectClass, const std::string& cardId) const {
    auto found = catalogue_.find(catalogueName(objectClass, cardId));
    return found == catalogue_.end() ? nullptr : &found->second;
}

void ObjectStore::readCatalogue(const TokenSnapshot& snapshot) {
    catalogue_.clear();
    catalogueStored_ = snapshot.has(kMappingId);
    catalogueDamaged_ = false;
    if (!catalogueStored_) {
        return;
    }
    std::optional<Bytes> mapping = snapshot.value(kMappingId);
    // A catalogue that is listed but yields no value counts as damaged, just like one that does
    // not parse.
    std::optional<Catalogue> parsed = mapping ? parseCatalogue(mapping->data(), mapping->size()) : std::nullopt;
    // A catalogue that does not read is kept as it is and never written over.
    catalogueDamaged_ = !parsed;
    if (parsed) {
        for (CatalogueEntry& entry : parsed->entries) {
            // The name is built in a statement of its own, before the entry, and the cardId in it,
            // is moved from.
            std::string name = catalogueName(entry.objectClass, entry.cardId);
            catalogue_.emplace(std::move(name), std::move(entry));
        }
    }
}

void ObjectStore::rebuild(const TokenSnapshot& snapshot) {
    index_.clear();
    keys_ = std::unordered_set<std::string>(snapshot.keys().begin(), snapshot.keys().end());
    readCatalogue(snapshot);
    Records objectRecords, keyRecords;
    std::vector<std::string> cardIds;
    // This pass only sorts the keys. Records must all be at hand before an object is made, since a
    // record may be listed after the card object it describes.
    for (const std::string& key : snapshot.keys()) {
        if (key == kMappingId) {
            continue;
        }
        if (std::optional<RecordName> name = recordNameOf(key)) {
            std::optional<Bytes> stored = snapshot.value(key);
            Records& records = name->kind == RecordKind::Object ? objectRecords : keyRecords;
            // An unreadable record still gets an entry, holding nullopt. lookup then reports it as
            // present but damaged, which hides the object instead of letting it fall back to the
            // catalogue or the defaults.
            records[name->cardId] = stored ? parseRecord(*stored) : std::nullopt;
        } else {
            cardIds.push_back(key);
        }
    }
    // Only a suspicion, drawn from the names: "pab" may hold the private exponent of "ab" if "ab"
    // exists too. Whether "ab" really is a key is known only after the loop below, so such ids
    // wait for the last pass.
    auto mayBeCompanion = [this](const std::string& id) {
        return id.starts_with(kCompanionPrefix) && keys_.contains(id.substr(1));
    };
    std::unordered_set<std::string> keyIds;
    for (const std::string& id : cardIds) {
        if (mayBeCompanion(id)) {
            continue;
        }
        std::optional<Bytes> value = snapshot.value(id);
        std::optional<RsaPublicKey> key = value ? decodePublicKey(*value) : std::nullopt;
        Found own = lookup(objectRecords, id);
        // Data or a certificate may happen to decode as a public key. A readable record of another
        // class than public key settles that it is a plain value, unless a companion exists.
        bool storedAsValue = own.record != nullptr && own.record->objectClass != CKO_PUBLIC_KEY;
        // A record cannot make a key's card objects into data: a public
        // key with a private half is a key whatever its record says.
        if (key && (!storedAsValue || keys_.contains(companionOf(id)))) {
            keyIds.insert(id);
            addKey(id, *key, objectRecords, keyRecords);
        } else {
            addValueObject(id, snapshot, objectRecords);
        }
    }
    // A private exponent is never read into the module: only ids that
    // turn out not to belong to a key are read.
    for (const std::string& id : cardIds) {
        // If "ab" was taken as a key, "pab" is its companion and is skipped unread; if "ab" turned
        // out to be plain data, "pab" is an object in its own right.
        if (mayBeCompanion(id) && !keyIds.contains(id.substr(1))) {
            addValueObject(id, snapshot, objectRecords);
        }
    }
}

// Adds up to two objects for one card id, the public and the private half. Each half is judged by
// its own record, so one may be hidden or destroyed while the other stays visible.
void ObjectStore::addKey(const std::string& id, const RsaPublicKey& key, const Records& objectRecords,
                         const Records& keyRecords) {
    bool hasPrivate = keys_.contains(companionOf(id));
    Found publicRecord = lookup(objectRecords, id), privateRecord = lookup(keyRecords, id);
    const CatalogueEntry* publicEntry = catalogueEntry(CKO_PUBLIC_KEY, id);
    const CatalogueEntry* privateEntry = catalogueEntry(CKO_PRIVATE_KEY, id);
    // A record counts only for the half it may describe.
    auto ownValues = [](const Found& found, const CatalogueEntry* entry,
                        CK_OBJECT_CLASS objectClass) -> const Attributes* {
        // A readable record decides alone: if it is destroyed or of the wrong class, the catalogue
        // is not asked. The catalogue entry serves only where there is no record at all, not where
        // the record is damaged.
        if (found.record != nullptr) {
            bool fits = !found.record->destroyed && found.record->objectClass == objectClass;
            return fits ? &found.record->attributes : nullptr;
        }
        return found.present || entry == nullptr ? nullptr : &entry->attributes;
    };
    for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        bool isPublic = objectClass == CKO_PUBLIC_KEY;
        const Found& own = isPublic ? publicRecord : privateRecord;
        if ((!isPublic && !hasPrivate) || (own.present && own.record == nullptr) ||
            (own.record != nullptr && (own.record->destroyed || own.record->objectClass != objectClass))) {
            continue;  // no such half, a damaged record, or a half destroyed
        }
        const Attributes* values = ownValues(own, isPublic ? publicEntry : privateEntry, objectClass);
        // The other half's values, under the same rules; a destroyed or damaged half lends
        // nothing.
        const Attributes* sibling = isPublic ? ownValues(privateRecord, privateEntry, CKO_PRIVATE_KEY)
                                             : ownValues(publicRecord, publicEntry, CKO_PUBLIC_KEY);
        ObjectRecord record;
        record.objectClass = objectClass;
        record.cardId = id;
        record.key = key;
        record.hasRecord = own.record != nullptr;
        record.fromCatalogue = !record.hasRecord && values != nullptr;
        record.attributes = defaultAttributes(objectClass, id);
        if (values != nullptr) {
            overlay(record.attributes, *values);
        } else if (sibling != nullptr) {
            // The half that has no values of its own takes its name from
            // the half that has, so the two still pair up.
            for (CK_ATTRIBUTE_TYPE shared : {CKA_ID, CKA_LABEL, CKA_SUBJECT}) {
                if (auto found = sibling->find(shared); found != sibling->end()) {
                    record.attributes[shared] = found->second;
                }
            }
        }
        // Applies even when the sibling supplied a name, because the sibling's values say nothing
        // about this half's privacy.
        if (values == nullptr && catalogueDamaged_) {
            record.attributes[CKA_PRIVATE] = boolValue(true);  // what it was is unknown
        }
        // Set after the overlay so that stored values cannot change the class, the token flag or
        // the key's numbers, which come from the card object itself.
        record.attributes[CKA_CLASS] = ulongValue(objectClass);
        record.attributes[CKA_TOKEN] = boolValue(true);
        putKeyValues(record.attributes, key);
        index_.put(std::move(record));
    }
}

// Makes a data object or certificate whose CKA_VALUE is the card object's content. Nothing is
// added when the value cannot be read, or when the record is damaged, marked destroyed or names a
// key class.
void ObjectStore::addValueObject(const std::string& id, const TokenSnapshot& snapshot, const Records& objectRecords) {
    Found own = lookup(objectRecords, id);
    std::optional<Bytes> value = snapshot.value(id);
    bool damaged = own.present && (own.record == nullptr || own.record->objectClass == CKO_PUBLIC_KEY ||
                                   own.record->objectClass == CKO_PRIVATE_KEY);
    if (!value || damaged || (own.record != nullptr && own.record->destroyed)) {
        return;
    }
    ObjectRecord record;
    record.cardId = id;
    record.hasRecord = own.record != nullptr;
    const CatalogueEntry* entry = nullptr;
    if (own.record != nullptr) {
        // The class comes from the record if there is one, else from a certificate entry in the
        // catalogue; failing both, the object is data, with or without an entry.
        record.objectClass = own.record->objectClass;
    } else if ((entry = catalogueEntry(CKO_CERTIFICATE, id)) != nullptr) {
        record.objectClass = CKO_CERTIFICATE;
    } else {
        record.objectClass = CKO_DATA;
        entry = catalogueEntry(CKO_DATA, id);
    }
    // entry is looked up only when there is no record, so hasRecord and fromCatalogue are never
    // both true.
    record.fromCatalogue = entry != nullptr;
    record.attributes = defaultAttributes(record.objectClass, id);
    if (own.record != nullptr) {
        overlay(record.attributes, own.record->attributes);
    } else if (entry != nullptr) {
        overlay(record.attributes, entry->attributes);
    } else if (catalogueDamaged_) {
        record.attributes[CKA_PRIVATE] = boolValue(true);  // what it was is unknown
    }
    // As for keys, these come after the overlay and replace whatever the stored attributes held
    // under the same types.
    record.attributes[CKA_CLASS] = ulongValue(record.objectClass);
    record.attributes[CKA_TOKEN] = boolValue(true);
    record.attributes[CKA_VALUE] = std::move(*value);
    index_.put(std::move(record));
}

// Token objects are tried before session objects. The pointer is not to be kept across refresh,
// which may clear the index, or dropSessionObjects, which erases the session's entries.
ObjectRecord* ObjectStore::find(CK_OBJECT_HANDLE handle) {
    if (ObjectRecord* found = index_.find(handle)) {
        return found;
    }
    if (auto found = sessionObjects_.find(handle); found != sessionObjects_.end()) {
        return &found->second;
    }
    return nullptr;
}

std::vector<CK_OBJECT_HANDLE> ObjectStore::search(const Attributes& wanted, bool loggedIn) const {
    std::vector<CK_OBJECT_HANDLE> found = index_.search(wanted, loggedIn);
    for (const auto& [handle, record] : sessionObjects_) {
        // Without a login a private session object is left out of the result altogether, even when
        // it matches.
        if ((loggedIn || !record.isPrivate()) && matches(record.attributes, wanted)) {
            found.push_back(handle);
        }
    }
    return found;
}

CK_OBJECT_HANDLE ObjectStore::tokenObject(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    const ObjectRecord* found = index_.find(objectClass, cardId);
    require(found != nullptr, CKR_DEVICE_ERROR);
    return found->handle;
}

void ObjectStore::dropSessionObjects(CK_SESSION_HANDLE owner) {
    // Objects of other sessions and all token objects are untouched.
    std::erase_if(sessionObjects_, [owner](const auto& item) { return item.second.owner == owner; });
}

}  // namespace p11

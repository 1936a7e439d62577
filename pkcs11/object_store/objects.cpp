#include "pkcs11/object_store/objects.h"

#include <set>

#include "pkcs11/base/module_error.h"
#include "pkcs11/object_store/object_defaults.h"

namespace p11 {
namespace {

constexpr const char* kCompanionPrefix = "p";

std::string catalogueName(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    return std::to_string(objectClass) + ":" + cardId;
}

// A record found for an object: none, damaged, or the record.
struct Found {
    bool present = false;
    std::optional<ModuleRecord> record;  // empty when present but damaged
};

// The record that describes card object `id`. A whole record describes no
// card object: one beside it shows as an object whose record is damaged.
Found recordOf(const TokenSnapshot& snapshot, RecordKind kind, const std::string& id) {
    std::string key = recordKey(kind, id);
    if (!snapshot.has(key)) {
        return {};
    }
    std::optional<Bytes> stored = snapshot.value(key);
    std::optional<ModuleRecord> record = stored ? parseRecord(*stored) : std::nullopt;
    if (record && record->value) {
        record.reset();
    }
    return {true, std::move(record)};
}

}  // namespace

std::string companionOf(const std::string& keyId) {
    return kCompanionPrefix + keyId;
}

void ObjectStore::refresh(Card& card) {
    // The version is taken before the file is read: a change that lands
    // while it is read shows as a new version at the next look.
    FileStamp now = card.stamp();
    if (stamp_ && *stamp_ == now) {
        return;
    }
    TokenSnapshot read = card.snapshot(std::move(spare_));
    bool sameCatalogue = snapshot_ && snapshot_->has(kMappingId) == read.has(kMappingId) &&
                         snapshot_->sameValue(read, kMappingId);
    if (sameCatalogue) {
        update(*snapshot_, read);
    } else {
        rebuild(read);
    }
    if (snapshot_) {
        spare_ = snapshot_->takeText();
    }
    snapshot_ = std::move(read);
    stamp_ = now;
    changed_.clear();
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
    std::optional<Catalogue> parsed = mapping ? parseCatalogue(mapping->data(), mapping->size()) : std::nullopt;
    // A catalogue that does not read is kept as it is and never written over.
    catalogueDamaged_ = !parsed;
    if (parsed) {
        for (CatalogueEntry& entry : parsed->entries) {
            std::string name = catalogueName(entry.objectClass, entry.cardId);
            catalogue_.emplace(std::move(name), std::move(entry));
        }
    }
}

void ObjectStore::rebuild(const TokenSnapshot& snapshot) {
    index_.clear();
    readCatalogue(snapshot);
    for (std::string_view view : snapshot.keys()) {
        std::string key(view);
        if (std::optional<RecordName> name = recordNameOf(key)) {
            if (name->kind == RecordKind::Object) {
                addWholeObject(name->cardId, snapshot);
            }
        } else {
            addCardObject(key, snapshot);
        }
    }
}

void ObjectStore::update(const TokenSnapshot& before, const TokenSnapshot& now) {
    // The card objects whose objects a changed key may change: its own, and
    // for a companion or a record, the key or object it belongs to.
    // Those this module changed since its last reading too: a change of
    // another program may have put back the very text the last reading held.
    std::set<std::string> touched(changed_.begin(), changed_.end());
    for (const std::string& id : changed_) {
        touched.insert(companionOf(id));
    }
    auto note = [&touched](std::string_view view) {
        std::string key(view);
        if (std::optional<RecordName> name = recordNameOf(key)) {
            touched.insert(name->cardId);
            touched.insert(companionOf(name->cardId));
            return;
        }
        touched.insert(key);
        touched.insert(companionOf(key));
        if (key.starts_with(kCompanionPrefix)) {
            touched.insert(key.substr(1));
        }
    };
    const std::vector<std::string_view>& old = before.keys();
    const std::vector<std::string_view>& fresh = now.keys();
    std::size_t at = 0, in = 0;
    while (at < old.size() || in < fresh.size()) {
        int order = at == old.size() ? 1 : in == fresh.size() ? -1 : old[at].compare(fresh[in]);
        if (order < 0) {
            note(old[at++]);
        } else if (order > 0) {
            note(fresh[in++]);
        } else {
            if (before.textAt(at) != now.textAt(in)) {
                note(old[at]);
            }
            ++at;
            ++in;
        }
    }
    for (const std::string& id : touched) {
        index_.erase(id);
    }
    for (const std::string& id : touched) {
        addWholeObject(id, now);
        if (now.has(id)) {
            addCardObject(id, now);
        }
    }
}

std::optional<RsaPublicKey> ObjectStore::keyIn(const std::string& id, const TokenSnapshot& snapshot) const {
    std::optional<Bytes> value = snapshot.value(id);
    std::optional<RsaPublicKey> key = value ? decodePublicKey(*value) : std::nullopt;
    if (!key) {
        return std::nullopt;
    }
    Found own = recordOf(snapshot, RecordKind::Object, id);
    bool storedAsValue = own.record && own.record->objectClass != CKO_PUBLIC_KEY;
    // A record cannot make a key's card objects into data: a public key
    // with a private half is a key whatever its record says.
    if (storedAsValue && !snapshot.has(companionOf(id))) {
        return std::nullopt;
    }
    return key;
}

void ObjectStore::addCardObject(const std::string& id, const TokenSnapshot& snapshot) {
    if (id == kMappingId || recordNameOf(id)) {
        return;
    }
    // A private exponent is never read into the module as an object of its
    // own: only an id that turns out not to belong to a key is.
    if (id.starts_with(kCompanionPrefix) && snapshot.has(id.substr(1)) && keyIn(id.substr(1), snapshot)) {
        return;
    }
    if (std::optional<RsaPublicKey> key = keyIn(id, snapshot)) {
        addKey(id, *key, snapshot);
    } else {
        addValueObject(id, snapshot);
    }
}

void ObjectStore::addKey(const std::string& id, const RsaPublicKey& key, const TokenSnapshot& snapshot) {
    bool hasPrivate = snapshot.has(companionOf(id));
    Found publicRecord = recordOf(snapshot, RecordKind::Object, id);
    Found privateRecord = recordOf(snapshot, RecordKind::PrivateKey, id);
    const CatalogueEntry* publicEntry = catalogueEntry(CKO_PUBLIC_KEY, id);
    const CatalogueEntry* privateEntry = catalogueEntry(CKO_PRIVATE_KEY, id);
    // A record counts only for the half it may describe.
    auto ownValues = [](const Found& found, const CatalogueEntry* entry,
                        CK_OBJECT_CLASS objectClass) -> const Attributes* {
        if (found.record) {
            bool fits = !found.record->destroyed && found.record->objectClass == objectClass;
            return fits ? &found.record->attributes : nullptr;
        }
        return found.present || entry == nullptr ? nullptr : &entry->attributes;
    };
    for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        bool isPublic = objectClass == CKO_PUBLIC_KEY;
        const Found& own = isPublic ? publicRecord : privateRecord;
        if ((!isPublic && !hasPrivate) || (own.present && !own.record) ||
            (own.record && (own.record->destroyed || own.record->objectClass != objectClass))) {
            continue;  // no such half, a damaged record, or a half destroyed
        }
        const Attributes* values = ownValues(own, isPublic ? publicEntry : privateEntry, objectClass);
        const Attributes* sibling = isPublic ? ownValues(privateRecord, privateEntry, CKO_PRIVATE_KEY)
                                             : ownValues(publicRecord, publicEntry, CKO_PUBLIC_KEY);
        ObjectRecord record;
        record.objectClass = objectClass;
        record.cardId = id;
        record.key = key;
        record.hasRecord = own.record.has_value();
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
        if (values == nullptr && catalogueDamaged_) {
            record.attributes[CKA_PRIVATE] = boolValue(true);  // what it was is unknown
        }
        record.attributes[CKA_CLASS] = ulongValue(objectClass);
        record.attributes[CKA_TOKEN] = boolValue(true);
        putKeyValues(record.attributes, key);
        index_.put(std::move(record));
    }
}

void ObjectStore::addValueObject(const std::string& id, const TokenSnapshot& snapshot) {
    Found own = recordOf(snapshot, RecordKind::Object, id);
    std::optional<Bytes> value = snapshot.value(id);
    bool damaged = own.present && (!own.record || own.record->objectClass == CKO_PUBLIC_KEY ||
                                   own.record->objectClass == CKO_PRIVATE_KEY);
    if (!value || damaged || (own.record && own.record->destroyed)) {
        return;
    }
    ObjectRecord record;
    record.cardId = id;
    record.hasRecord = own.record.has_value();
    const CatalogueEntry* entry = nullptr;
    if (own.record) {
        record.objectClass = own.record->objectClass;
    } else if ((entry = catalogueEntry(CKO_CERTIFICATE, id)) != nullptr) {
        record.objectClass = CKO_CERTIFICATE;
    } else {
        record.objectClass = CKO_DATA;
        entry = catalogueEntry(CKO_DATA, id);
    }
    record.fromCatalogue = entry != nullptr;
    record.attributes = defaultAttributes(record.objectClass, id);
    if (own.record) {
        overlay(record.attributes, own.record->attributes);
    } else if (entry != nullptr) {
        overlay(record.attributes, entry->attributes);
    } else if (catalogueDamaged_) {
        record.attributes[CKA_PRIVATE] = boolValue(true);  // what it was is unknown
    }
    record.attributes[CKA_CLASS] = ulongValue(record.objectClass);
    record.attributes[CKA_TOKEN] = boolValue(true);
    record.attributes[CKA_VALUE] = std::move(*value);
    index_.put(std::move(record));
}

std::optional<ObjectRecord> ObjectStore::wholeObject(const std::string& id, ModuleRecord record) {
    if (!record.value || record.destroyed) {
        return std::nullopt;
    }
    ObjectRecord object;
    object.objectClass = record.objectClass;
    object.cardId = id;
    object.hasRecord = true;
    object.whole = true;
    object.attributes = defaultAttributes(record.objectClass, id);
    overlay(object.attributes, record.attributes);
    object.attributes[CKA_CLASS] = ulongValue(record.objectClass);
    object.attributes[CKA_TOKEN] = boolValue(true);
    switch (record.objectClass) {
        case CKO_DATA:
        case CKO_CERTIFICATE: object.attributes[CKA_VALUE] = std::move(*record.value); break;
        case CKO_PUBLIC_KEY:
            object.key = decodePublicKey(*record.value);
            if (!object.key) {
                return std::nullopt;
            }
            putKeyValues(object.attributes, *object.key);
            break;
        default: return std::nullopt;  // a private key lives in the card's key objects
    }
    return object;
}

void ObjectStore::addWholeObject(const std::string& id, const TokenSnapshot& snapshot) {
    std::string key = recordKey(RecordKind::Object, id);
    if (!snapshot.has(key)) {
        return;
    }
    std::optional<Bytes> stored = snapshot.value(key);
    std::optional<ModuleRecord> record = stored ? parseRecord(*stored) : std::nullopt;
    if (record) {
        if (std::optional<ObjectRecord> object = wholeObject(id, std::move(*record))) {
            index_.put(std::move(*object));
        }
    }
}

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
    std::erase_if(sessionObjects_, [owner](const auto& item) { return item.second.owner == owner; });
}

}  // namespace p11

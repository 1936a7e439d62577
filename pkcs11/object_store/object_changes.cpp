// Changes to the token objects: creation, attribute changes, removal, each
// made on the object's own card objects and record, and the move of a v1
// catalogue into records. Session objects change in memory.
#include <random>

#include <cryptopp/rsa.h>

#include "pkcs11/base/module_error.h"
#include "pkcs11/object_store/object_defaults.h"
#include "pkcs11/object_store/objects.h"
#include "pkcs11/object_store/stored_attributes.h"

namespace p11 {
namespace {

// Ids the module draws: "m" and 16 hex digits, never a companion ("p...")
// nor a record ("@...").
constexpr const char* kOwnIdPrefix = "m";

// The values a record keeps: what a template gave, apart from what the card
// object itself tells (class, value, key numbers) and secrets.
Attributes keptValues(const Attributes& given) {
    Attributes kept;
    for (const auto& [type, value] : given) {
        const AttributeRule* rule = ruleFor(type);
        if (rule != nullptr && !rule->derived && !rule->sensitive) {
            require(value.size() <= kMaxValueLength, CKR_ATTRIBUTE_VALUE_INVALID);
            kept[type] = value;
        }
    }
    require(kept.size() <= kMaxAttributes, CKR_TEMPLATE_INCONSISTENT);
    return kept;
}

std::optional<RsaPublicKey> keyFromTemplate(const Attributes& given) {
    auto modulus = given.find(CKA_MODULUS);
    auto exponent = given.find(CKA_PUBLIC_EXPONENT);
    if (modulus == given.end() || exponent == given.end()) {
        return std::nullopt;
    }
    return RsaPublicKey{integerOf(modulus->second), integerOf(exponent->second)};
}

void checkKeyType(const Attributes& given) {
    if (auto type = given.find(CKA_KEY_TYPE); type != given.end()) {
        require(asUlong(type->second) == CKK_RSA, CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

void checkKeyNumbers(const RsaPublicKey& key) {
    require(key.bits() >= kMinKeyBits && key.bits() <= kMaxKeyBits && key.modulus.IsOdd() &&
                key.exponent > 1 && key.exponent.IsOdd() && key.exponent < key.modulus,
            CKR_ATTRIBUTE_VALUE_INVALID);
}

bool sameKey(const ObjectRecord& record, const RsaPublicKey& key) {
    return record.key && record.key->modulus == key.modulus && record.key->exponent == key.exponent;
}

RecordKind kindOf(CK_OBJECT_CLASS objectClass) {
    return objectClass == CKO_PRIVATE_KEY ? RecordKind::PrivateKey : RecordKind::Object;
}

}  // namespace

void ObjectStore::store(Card& card, const std::string& key, const Bytes& value) {
    noteChange(key);
    try {
        card.write(key, value);
    } catch (const ModuleError&) {
        // The driver keeps a change whose save failed and saves it with the
        // next one: what was there before goes back in its place.
        std::optional<Bytes> before = snapshot_ ? snapshot_->value(key) : std::nullopt;
        if (before) {
            card.putBack(key, *before);
        } else {
            card.discard(key);
        }
        throw;
    }
}

void ObjectStore::writeRecord(Card& card, RecordKind kind, const std::string& cardId, const ModuleRecord& record) {
    require(cardId.size() <= kMaxCardIdLength, CKR_ATTRIBUTE_VALUE_INVALID);
    store(card, recordKey(kind, cardId), serializeRecord(record));
}

void ObjectStore::removeIfPresent(Card& card, const std::string& key) {
    if (hasKey(key)) {
        noteChange(key);
        card.remove(key);
    }
}

void ObjectStore::remove(Card& card, const std::string& key) {
    noteChange(key);
    card.remove(key);
}

void ObjectStore::noteChange(const std::string& key) {
    stamp_.reset();
    std::optional<RecordName> name = recordNameOf(key);
    changed_.insert(name ? name->cardId : key.starts_with("p") ? key.substr(1) : key);
}

CK_OBJECT_HANDLE ObjectStore::keepWhole(const std::string& cardId, ModuleRecord record) {
    std::optional<ObjectRecord> object = wholeObject(cardId, std::move(record));
    require(object.has_value(), CKR_DEVICE_ERROR);
    index_.erase(cardId);
    return index_.put(std::move(*object));
}

Bytes ObjectStore::wholeValue(const ObjectRecord& object) {
    if (object.key) {
        return encodePublicKey(*object.key);
    }
    auto value = object.attributes.find(CKA_VALUE);
    return value == object.attributes.end() ? Bytes{} : value->second;
}

std::string ObjectStore::newCardId() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::random_device random;
    for (;;) {
        std::string id = kOwnIdPrefix;
        for (int half = 0; half < 2; ++half) {
            for (unsigned drawn = random(), digit = 0; digit < 8; ++digit, drawn >>= 4) {
                id += kDigits[drawn & 0xF];
            }
        }
        if (!hasKey(id) && !hasKey(recordKey(RecordKind::Object, id)) && !changed_.contains(id)) {
            return id;
        }
    }
}

CK_OBJECT_HANDLE ObjectStore::reread(Card& card, CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    stamp_.reset();
    refresh(card);
    return tokenObject(objectClass, cardId);
}

// Each described object gets its record first; the catalogue goes last, so
// a kill at any moment leaves every object described by one or the other,
// and a record always wins over the catalogue.
void ObjectStore::moveCatalogue(Card& card) {
    if (!catalogueStored_ || catalogueDamaged_) {
        return;
    }
    for (const ObjectRecord* object : index_.all()) {
        if (object->fromCatalogue) {
            ModuleRecord record{object->objectClass, false, keptValues(object->attributes), std::nullopt};
            writeRecord(card, kindOf(object->objectClass), object->cardId, record);
        }
    }
    remove(card, kMappingId);
    refresh(card);
}

const ObjectRecord* ObjectStore::publicOnlyKeyMatching(const RsaPublicKey& key) const {
    for (const ObjectRecord* record : index_.all()) {
        if (record->objectClass == CKO_PUBLIC_KEY && sameKey(*record, key) &&
            !hasKey(companionOf(record->cardId))) {
            return record;
        }
    }
    return nullptr;
}

std::optional<std::string> ObjectStore::keyPairMatching(const RsaPublicKey& key) const {
    for (const ObjectRecord* record : index_.all()) {
        if (record->objectClass == CKO_PRIVATE_KEY && sameKey(*record, key)) {
            return record->cardId;
        }
    }
    return std::nullopt;
}

CK_OBJECT_HANDLE ObjectStore::storeValueObject(Card& card, CK_OBJECT_CLASS objectClass, const Attributes& given) {
    auto value = given.find(CKA_VALUE);
    require(objectClass == CKO_DATA || value != given.end(), CKR_TEMPLATE_INCOMPLETE);
    if (auto type = given.find(CKA_CERTIFICATE_TYPE); type != given.end()) {
        require(asUlong(type->second) == CKC_X_509, CKR_ATTRIBUTE_VALUE_INVALID);
    }
    ModuleRecord record{objectClass, false, keptValues(given), value != given.end() ? value->second : Bytes{}};
    std::string cardId = newCardId();
    writeRecord(card, RecordKind::Object, cardId, record);
    return keepWhole(cardId, std::move(record));
}

CK_OBJECT_HANDLE ObjectStore::storePublicKey(Card& card, const Attributes& given) {
    checkKeyType(given);
    std::optional<RsaPublicKey> key = keyFromTemplate(given);
    require(key.has_value(), CKR_TEMPLATE_INCOMPLETE);
    checkKeyNumbers(*key);
    ModuleRecord record{CKO_PUBLIC_KEY, false, keptValues(given), std::nullopt};
    // The public half of a key the card holds already: only its record is new.
    if (std::optional<std::string> pair = keyPairMatching(*key)) {
        writeRecord(card, RecordKind::Object, *pair, record);
        return reread(card, CKO_PUBLIC_KEY, *pair);
    }
    record.value = encodePublicKey(*key);
    std::string cardId = newCardId();
    writeRecord(card, RecordKind::Object, cardId, record);
    return keepWhole(cardId, std::move(record));
}

CK_OBJECT_HANDLE ObjectStore::storePrivateKey(Card& card, const Attributes& given) {
    checkKeyType(given);
    std::optional<RsaPublicKey> key = keyFromTemplate(given);
    auto privateExponent = given.find(CKA_PRIVATE_EXPONENT);
    require(key.has_value() && privateExponent != given.end(), CKR_TEMPLATE_INCOMPLETE);
    checkKeyNumbers(*key);
    CryptoPP::Integer d = integerOf(privateExponent->second);
    try {
        CryptoPP::InvertibleRSAFunction full;
        full.Initialize(key->modulus, key->exponent, d);
    } catch (const CryptoPP::Exception&) {
        fail(CKR_ATTRIBUTE_VALUE_INVALID);
    }
    Attributes kept = keptValues(given);
    kept[CKA_LOCAL] = boolValue(false);
    kept[CKA_ALWAYS_SENSITIVE] = boolValue(false);
    kept[CKA_NEVER_EXTRACTABLE] = boolValue(false);
    CryptoPP::SecByteBlock exponent(d.MinEncodedSize());
    d.Encode(exponent.data(), exponent.size());
    d = CryptoPP::Integer::Zero();
    std::string cardId = card.putKeyPair(unsignedBytes(key->modulus), exponent, unsignedBytes(key->exponent));
    try {
        writeRecord(card, RecordKind::PrivateKey, cardId, ModuleRecord{CKO_PRIVATE_KEY, false, kept, std::nullopt});
    } catch (const ModuleError&) {
        card.discardKeyPair(cardId);  // an import that failed leaves nothing
        card.discard(recordKey(RecordKind::PrivateKey, cardId));
        throw;
    }
    // A public key stored on its own before now belongs to this pair: its
    // record moves to the pair before its own card object goes.
    if (const ObjectRecord* alone = publicOnlyKeyMatching(*key)) {
        std::string oldId = alone->cardId;
        bool whole = alone->whole;
        ModuleRecord moved{CKO_PUBLIC_KEY, false, keptValues(alone->attributes), std::nullopt};
        writeRecord(card, RecordKind::Object, cardId, moved);
        if (!whole) {
            remove(card, oldId);
        }
        removeIfPresent(card, recordKey(RecordKind::Object, oldId));
    }
    return reread(card, CKO_PRIVATE_KEY, cardId);
}

CK_OBJECT_HANDLE ObjectStore::createOnToken(Card& card, CK_OBJECT_CLASS objectClass, const Attributes& given) {
    // A new data object or certificate is a record of its own under an id
    // drawn at random: nothing the token holds bears on it, so the token
    // is read only when that reading is still to come (a v1 catalogue may
    // wait for its move) or a key may pair up with one already there.
    bool valueObject = objectClass == CKO_DATA || objectClass == CKO_CERTIFICATE;
    if (!valueObject || !snapshot_ || catalogueStored_) {
        refresh(card);
    }
    moveCatalogue(card);
    switch (objectClass) {
        case CKO_DATA:
        case CKO_CERTIFICATE: return storeValueObject(card, objectClass, given);
        case CKO_PUBLIC_KEY: return storePublicKey(card, given);
        case CKO_PRIVATE_KEY: return storePrivateKey(card, given);
        default: fail(CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

CK_OBJECT_HANDLE ObjectStore::create(Card& card, const Attributes& given, CK_SESSION_HANDLE owner) {
    auto classValue = given.find(CKA_CLASS);
    require(classValue != given.end(), CKR_TEMPLATE_INCOMPLETE);
    CK_OBJECT_CLASS objectClass = asUlong(classValue->second).value_or(~CK_ULONG{0});
    require(maskOf(objectClass) != 0, CKR_ATTRIBUTE_VALUE_INVALID);
    checkCreationTemplate(given, objectClass);
    if (objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY) {
        // A private key brings CKA_PRIME_1 and the rest with it; they are
        // derived again from n, e and d and not stored.
        checkKeyType(given);
    }
    if (flagOf(given, CKA_TOKEN, false)) {
        return createOnToken(card, objectClass, given);
    }
    // The card performs every private-key operation, so a private key
    // cannot live in the module's memory alone.
    require(objectClass != CKO_PRIVATE_KEY, CKR_TEMPLATE_INCONSISTENT);
    ObjectRecord record;
    record.handle = index_.newHandle();
    record.objectClass = objectClass;
    record.token = false;
    record.owner = owner;
    record.attributes = defaultAttributes(objectClass, "");
    record.attributes[CKA_TOKEN] = boolValue(false);
    if (objectClass == CKO_CERTIFICATE) {
        require(given.contains(CKA_VALUE), CKR_TEMPLATE_INCOMPLETE);
    }
    if (objectClass == CKO_PUBLIC_KEY) {
        std::optional<RsaPublicKey> key = keyFromTemplate(given);
        require(key.has_value(), CKR_TEMPLATE_INCOMPLETE);
        checkKeyNumbers(*key);
        record.key = key;
    }
    overlay(record.attributes, given);
    if (record.key) {
        putKeyValues(record.attributes, *record.key);
    }
    if (objectClass == CKO_DATA && !record.attributes.contains(CKA_VALUE)) {
        record.attributes[CKA_VALUE] = {};
    }
    CK_OBJECT_HANDLE handle = record.handle;
    sessionObjects_[handle] = std::move(record);
    return handle;
}

CK_OBJECT_HANDLE ObjectStore::copy(const ObjectRecord& source, const Attributes& changes, CK_SESSION_HANDLE owner) {
    require(flagOf(source.attributes, CKA_COPYABLE, true), CKR_ACTION_PROHIBITED);
    unsigned mask = maskOf(source.objectClass);
    for (const auto& [type, value] : changes) {
        const AttributeRule* rule = ruleFor(type);
        require(rule != nullptr && (rule->classes & mask) != 0, CKR_ATTRIBUTE_TYPE_INVALID);
        bool allowed = rule->setting == Setting::Anytime || type == CKA_TOKEN || type == CKA_PRIVATE ||
                       type == CKA_MODIFIABLE || type == CKA_DESTROYABLE;
        require(allowed, CKR_ATTRIBUTE_READ_ONLY);
    }
    // Copies live in this application's memory; the token keeps one copy
    // of each object.
    require(!flagOf(changes, CKA_TOKEN, false), CKR_TEMPLATE_INCONSISTENT);
    ObjectRecord copied = source;
    copied.handle = index_.newHandle();
    copied.token = false;
    copied.owner = owner;
    overlay(copied.attributes, changes);
    copied.attributes[CKA_TOKEN] = boolValue(false);
    CK_OBJECT_HANDLE handle = copied.handle;
    sessionObjects_[handle] = std::move(copied);
    return handle;
}

// A card object goes before its record, so that nothing ever shows without
// what its record said (a private object as a public one, say). The card
// keeps a key pair's objects while either half still needs them.
void ObjectStore::destroy(Card& card, const ObjectRecord& object) {
    require(flagOf(object.attributes, CKA_DESTROYABLE, true), CKR_ACTION_PROHIBITED);
    if (!object.token) {
        sessionObjects_.erase(object.handle);
        return;
    }
    moveCatalogue(card);
    const std::string& id = object.cardId;
    std::string objectRecord = recordKey(RecordKind::Object, id), keyRecord = recordKey(RecordKind::PrivateKey, id);
    bool keyPair = object.key.has_value() && hasKey(companionOf(id));
    if (object.objectClass == CKO_PUBLIC_KEY && keyPair) {
        ModuleRecord gone{CKO_PUBLIC_KEY, true, {}, std::nullopt};
        writeRecord(card, RecordKind::Object, id, gone);
    } else if (object.objectClass == CKO_PRIVATE_KEY) {
        remove(card, companionOf(id));
        if (index_.find(CKO_PUBLIC_KEY, id) == nullptr) {
            remove(card, id);
            removeIfPresent(card, objectRecord);
        }
        removeIfPresent(card, keyRecord);
    } else if (object.whole) {
        remove(card, objectRecord);
    } else {
        remove(card, id);
        removeIfPresent(card, objectRecord);
    }
    index_.erase(object.objectClass, id);
}

void ObjectStore::setAttributes(Card& card, const ObjectRecord& object, const Attributes& changes) {
    require(flagOf(object.attributes, CKA_MODIFIABLE, true), CKR_ACTION_PROHIBITED);
    unsigned mask = maskOf(object.objectClass);
    for (const auto& [type, value] : changes) {
        const AttributeRule* rule = ruleFor(type);
        require(rule != nullptr && (rule->classes & mask) != 0, CKR_ATTRIBUTE_TYPE_INVALID);
        require(rule->setting == Setting::Anytime, CKR_ATTRIBUTE_READ_ONLY);
        bool now = flagOf(object.attributes, type, false);
        if (type == CKA_SENSITIVE) {
            require(!now || asBool(value) == true, CKR_ATTRIBUTE_READ_ONLY);
        }
        if (type == CKA_EXTRACTABLE) {
            require(now || asBool(value) == false, CKR_ATTRIBUTE_READ_ONLY);
        }
    }
    if (!object.token) {
        overlay(sessionObjects_.at(object.handle).attributes, changes);
        return;
    }
    moveCatalogue(card);
    // The whole record of this one object: what it shows, with the changes.
    Attributes values = keptValues(object.attributes);
    overlay(values, keptValues(changes));
    require(values.size() <= kMaxAttributes, CKR_TEMPLATE_INCONSISTENT);
    ModuleRecord record{object.objectClass, false, values, std::nullopt};
    if (object.whole) {
        record.value = wholeValue(object);
    }
    writeRecord(card, kindOf(object.objectClass), object.cardId, record);
}

void ObjectStore::addKeyPair(Card& card, const std::string& cardId, const Attributes& publicGiven,
                             const Attributes& privateGiven, CK_MECHANISM_TYPE generatedWith) {
    Attributes publicKept = publicGiven, privateKept = privateGiven;
    for (Attributes* kept : {&publicKept, &privateKept}) {
        (*kept)[CKA_LOCAL] = boolValue(true);
        (*kept)[CKA_KEY_GEN_MECHANISM] = ulongValue(generatedWith);
    }
    // Each half names the pair as the other does, unless told otherwise.
    for (CK_ATTRIBUTE_TYPE shared : {CKA_ID, CKA_LABEL}) {
        if (!publicKept.contains(shared) && privateKept.contains(shared)) {
            publicKept[shared] = privateKept[shared];
        }
        if (!privateKept.contains(shared) && publicKept.contains(shared)) {
            privateKept[shared] = publicKept[shared];
        }
    }
    privateKept[CKA_ALWAYS_SENSITIVE] = boolValue(flagOf(privateKept, CKA_SENSITIVE, true));
    privateKept[CKA_NEVER_EXTRACTABLE] = boolValue(!flagOf(privateKept, CKA_EXTRACTABLE, false));
    try {
        moveCatalogue(card);
        writeRecord(card, RecordKind::PrivateKey, cardId,
                    ModuleRecord{CKO_PRIVATE_KEY, false, keptValues(privateKept), std::nullopt});
        writeRecord(card, RecordKind::Object, cardId,
                    ModuleRecord{CKO_PUBLIC_KEY, false, keptValues(publicKept), std::nullopt});
    } catch (const ModuleError&) {
        // A key that was made but could not be described leaves nothing.
        card.discardKeyPair(cardId);
        card.discard(recordKey(RecordKind::PrivateKey, cardId));
        noteChange(cardId);
        throw;
    }
    refresh(card);
}

// Card objects first, their records after them, the catalogue last: a kill
// half-way leaves no object that shows without its record.
void ObjectStore::eraseToken(Card& card) {
    stamp_.reset();
    refresh(card);
    std::vector<std::string> companions, cardObjects, records;
    for (std::string_view view : snapshot_->keys()) {
        std::string key(view);
        if (key == kMappingId) {
            continue;
        }
        if (recordNameOf(key)) {
            records.push_back(key);
        } else if (key.starts_with("p") && hasKey(key.substr(1))) {
            companions.push_back(key);
        } else {
            cardObjects.push_back(key);
        }
    }
    for (const auto* group : {&companions, &cardObjects, &records}) {
        for (const std::string& key : *group) {
            card.remove(key);
        }
    }
    removeIfPresent(card, kMappingId);
    sessionObjects_.clear();
    stamp_.reset();
}

}  // namespace p11

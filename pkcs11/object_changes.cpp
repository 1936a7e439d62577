// Changes to the objects: creation, copies, attribute changes, removal,
// and the catalogue entries that go with them.
#include <set>

#include <cryptopp/rsa.h>

#include "pkcs11/module_error.h"
#include "pkcs11/object_defaults.h"
#include "pkcs11/objects.h"

namespace p11 {
namespace {

// The values a catalogue entry keeps: what a template gave, apart from what
// the card object itself tells (class, value, key numbers) and secrets.
Attributes keptValues(const Attributes& given) {
    Attributes kept;
    for (const auto& [type, value] : given) {
        const AttributeRule* rule = ruleFor(type);
        if (rule != nullptr && !rule->derived) {
            require(value.size() <= kMaxValueLength, CKR_ATTRIBUTE_VALUE_INVALID);
            kept[type] = value;
        }
    }
    // Counted after the filter, so dropped attributes do not use up the limit.
    require(kept.size() <= kMaxAttributes, CKR_TEMPLATE_INCONSISTENT);
    return kept;
}

// Gives nullopt only when one of the two numbers is missing, which callers report as an incomplete
// template. Their values are judged separately by checkKeyNumbers.
std::optional<RsaPublicKey> keyFromTemplate(const Attributes& given) {
    auto modulus = given.find(CKA_MODULUS);
    auto exponent = given.find(CKA_PUBLIC_EXPONENT);
    if (modulus == given.end() || exponent == given.end()) {
        return std::nullopt;
    }
    return RsaPublicKey{integerOf(modulus->second), integerOf(exponent->second)};
}

// A missing key type is accepted. One of the wrong length makes asUlong return nullopt, which
// equals no key type and is refused too.
void checkKeyType(const Attributes& given) {
    if (auto type = given.find(CKA_KEY_TYPE); type != given.end()) {
        require(asUlong(type->second) == CKK_RSA, CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

// Runs before the numbers reach Crypto++ or the card. An exponent of 65537 passes, while 1 and
// every even value are refused, so the smallest accepted is 3.
void checkKeyNumbers(const RsaPublicKey& key) {
    require(key.bits() >= kMinKeyBits && key.bits() <= kMaxKeyBits && key.modulus.IsOdd() &&
                key.exponent > 1 && key.exponent.IsOdd() && key.exponent < key.modulus,
            CKR_ATTRIBUTE_VALUE_INVALID);
}


}  // namespace

// Applies the catalogue's limits and throws when one is exceeded. createOnToken therefore calls it
// before writing to the card, with "-" standing in for the id that the card has yet to give.
CatalogueEntry ObjectStore::entryFor(CK_OBJECT_CLASS objectClass, const std::string& cardId,
                                     const Attributes& given) const {
    require(cardId.size() <= kMaxCardIdLength, CKR_ATTRIBUTE_VALUE_INVALID);
    return CatalogueEntry{objectClass, cardId, keptValues(given)};
}

// Takes the changed catalogue by value: callers edit a copy, and catalogue_ stays as it was if
// anything here throws. Presence is judged from tokenObjects_, so a caller that has added or
// removed card objects calls rebuild first.
void ObjectStore::saveCatalogue(Card& card, Catalogue changed) {
    require(!damaged_, CKR_DEVICE_ERROR);
    // Entries whose card objects are gone (removed by another program)
    // leave with this save.
    std::set<std::string> present;
    for (const auto& [handle, record] : tokenObjects_) {
        present.insert(record.cardId);
    }
    // An entry is stale only if catalogue_ knew it already. One that is new in this change stays
    // even when its object is not yet listed in tokenObjects_.
    std::erase_if(changed.entries, [&](const CatalogueEntry& entry) {
        return !present.contains(entry.cardId) && catalogue_.find(entry.objectClass, entry.cardId) != nullptr;
    });
    require(changed.entries.size() <= kMaxEntries, CKR_DEVICE_MEMORY);
    // Written to the card before catalogue_ is replaced, so a write that throws leaves memory with
    // the old catalogue.
    card.setMapping(serializeCatalogue(changed));
    catalogue_ = std::move(changed);
    stamp_.reset();
}

// Finds a public key that was stored without its private key, comparing both modulus and exponent.
// The pointer leads into tokenObjects_, so it must be used before the next rebuild.
const ObjectRecord* ObjectStore::publicOnlyKeyMatching(const RsaPublicKey& key) const {
    auto hasPrivateHalf = [this](const std::string& cardId) {
        // Handles are keyed by class number and card id, such as "3:" and the id for a private
        // key. A handle can be known without its object being present, so tokenObjects_ is asked
        // as well.
        auto known = tokenHandles_.find(std::to_string(CKO_PRIVATE_KEY) + ":" + cardId);
        return known != tokenHandles_.end() && tokenObjects_.contains(known->second);
    };
    for (const auto& [handle, record] : tokenObjects_) {
        if (record.objectClass == CKO_PUBLIC_KEY && record.key && record.key->modulus == key.modulus &&
            record.key->exponent == key.exponent && !hasPrivateHalf(record.cardId)) {
            return &record;
        }
    }
    return nullptr;
}

// Returns the card id of the pair whose private key record has these numbers, so that its public
// half can be catalogued under the same id.
std::optional<std::string> ObjectStore::keyPairMatching(const RsaPublicKey& key) const {
    for (const auto& [handle, record] : tokenObjects_) {
        if (record.objectClass == CKO_PRIVATE_KEY && record.key && record.key->modulus == key.modulus &&
            record.key->exponent == key.exponent) {
            return record.cardId;
        }
    }
    return std::nullopt;
}

// Works in a fixed order: check the template, write the object to the card, rebuild the object
// list, save the catalogue, then look up the handle. The catalogue change is prepared in a copy
// and takes effect only in saveCatalogue.
CK_OBJECT_HANDLE ObjectStore::createOnToken(Card& card, CK_OBJECT_CLASS objectClass, const Attributes& given) {
    // saveCatalogue refuses a damaged catalogue as well, but by then the object would already be
    // on the card without an entry.
    require(!damaged_, CKR_DEVICE_ERROR);
    Catalogue changed = catalogue_;
    std::string cardId;
    switch (objectClass) {
        case CKO_DATA:
        case CKO_CERTIFICATE: {
            auto value = given.find(CKA_VALUE);
            // A certificate needs its value, while a data object without one is stored empty.
            require(objectClass == CKO_DATA || value != given.end(), CKR_TEMPLATE_INCOMPLETE);
            if (auto type = given.find(CKA_CERTIFICATE_TYPE); type != given.end()) {
                require(asUlong(type->second) == CKC_X_509, CKR_ATTRIBUTE_VALUE_INVALID);
            }
            CatalogueEntry entry = entryFor(objectClass, "-", given);
            cardId = card.add(value != given.end() ? value->second : Bytes{});
            entry.cardId = cardId;
            changed.entries.push_back(std::move(entry));
            break;
        }
        case CKO_PUBLIC_KEY: {
            checkKeyType(given);
            std::optional<RsaPublicKey> key = keyFromTemplate(given);
            require(key.has_value(), CKR_TEMPLATE_INCOMPLETE);
            checkKeyNumbers(*key);
            CatalogueEntry entry = entryFor(objectClass, "-", given);
            // The public half of a key the card holds already: only its
            // attributes are new.
            if (std::optional<std::string> pair = keyPairMatching(*key)) {
                cardId = *pair;
                // The pair may already have an entry for its public half. It is dropped so that
                // class and card id keep naming a single entry.
                std::erase_if(changed.entries, [&](const CatalogueEntry& old) {
                    return old.objectClass == CKO_PUBLIC_KEY && old.cardId == cardId;
                });
            } else {
                cardId = card.add(encodePublicKey(*key));
            }
            entry.cardId = cardId;
            changed.entries.push_back(std::move(entry));
            break;
        }
        case CKO_PRIVATE_KEY: {
            checkKeyType(given);
            std::optional<RsaPublicKey> key = keyFromTemplate(given);
            auto privateExponent = given.find(CKA_PRIVATE_EXPONENT);
            require(key.has_value() && privateExponent != given.end(), CKR_TEMPLATE_INCOMPLETE);
            checkKeyNumbers(*key);
            CryptoPP::Integer d = integerOf(privateExponent->second);
            try {
                // Used only as a check and then discarded. Initialize recovers the primes from n,
                // e and d and throws when d does not fit the other two.
                CryptoPP::InvertibleRSAFunction full;
                full.Initialize(key->modulus, key->exponent, d);
            } catch (const CryptoPP::Exception&) {
                fail(CKR_ATTRIBUTE_VALUE_INVALID);
            }
            // Leaves the private exponent, the primes and the other sensitive values out, so they
            // are not copied into a second map.
            Attributes kept;
            for (const auto& [type, value] : given) {
                const AttributeRule* rule = ruleFor(type);
                if (rule == nullptr || !rule->sensitive) {
                    kept[type] = value;
                }
            }
            // The key existed outside the card before it was imported, so it was not generated
            // here and cannot claim to have been sensitive or unextractable all along.
            kept[CKA_LOCAL] = boolValue(false);
            kept[CKA_ALWAYS_SENSITIVE] = boolValue(false);
            kept[CKA_NEVER_EXTRACTABLE] = boolValue(false);
            CatalogueEntry entry = entryFor(objectClass, "-", kept);
            // A SecByteBlock wipes its bytes when released, which suits the encoded private
            // exponent.
            CryptoPP::SecByteBlock exponent(d.MinEncodedSize());
            d.Encode(exponent.data(), exponent.size());
            cardId = card.putKeyPair(unsignedBytes(key->modulus), exponent, unsignedBytes(key->exponent));
            entry.cardId = cardId;
            // A public key stored on its own before now belongs to this pair.
            if (const ObjectRecord* alone = publicOnlyKeyMatching(*key)) {
                // The old object goes only after the new pair is on the card and its entries point
                // to the new id. The public key thus keeps its label and other attributes, and a
                // failure of putKeyPair leaves it untouched.
                std::string oldId = alone->cardId;
                for (CatalogueEntry& old : changed.entries) {
                    if (old.objectClass == CKO_PUBLIC_KEY && old.cardId == oldId) {
                        old.cardId = cardId;
                    }
                }
                card.remove(oldId);
            }
            changed.entries.push_back(std::move(entry));
            break;
        }
        default: fail(CKR_ATTRIBUTE_VALUE_INVALID);
    }
    // Brings tokenObjects_ up to date with the card, since saveCatalogue decides from it which
    // entries are stale.
    rebuild(card);
    saveCatalogue(card, std::move(changed));
    // The rebuild above ran before the new catalogue was in place, so the objects are refreshed
    // again before the handle is looked up.
    refresh(card);
    return tokenObject(objectClass, cardId);
}

// Makes a token object or a session object, depending on CKA_TOKEN, which counts as false when
// absent. Class and template are checked first for both. Session objects belong to owner and live
// only in sessionObjects_.
CK_OBJECT_HANDLE ObjectStore::create(Card& card, const Attributes& given, CK_SESSION_HANDLE owner) {
    auto classValue = given.find(CKA_CLASS);
    require(classValue != given.end(), CKR_TEMPLATE_INCOMPLETE);
    // A class value of the wrong length becomes all ones, for which maskOf gives 0, so the next
    // check refuses it.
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
    record.handle = nextHandle_++;
    record.objectClass = objectClass;
    record.token = false;
    record.owner = owner;
    // Values are laid down in layers: defaults first, then the template over them, then the values
    // computed from the key, which win over both.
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
    // Read out beforehand because the record is moved from in the next statement.
    CK_OBJECT_HANDLE handle = record.handle;
    sessionObjects_[handle] = std::move(record);
    return handle;
}

// The copy takes over the whole source record, card id included, so a copied private key still
// names the key on the card. Each change is checked before anything is stored.
CK_OBJECT_HANDLE ObjectStore::copy(const ObjectRecord& source, const Attributes& changes, CK_SESSION_HANDLE owner) {
    require(flagOf(source.attributes, CKA_COPYABLE, true), CKR_ACTION_PROHIBITED);
    unsigned mask = maskOf(source.objectClass);
    for (const auto& [type, value] : changes) {
        const AttributeRule* rule = ruleFor(type);
        require(rule != nullptr && (rule->classes & mask) != 0, CKR_ATTRIBUTE_TYPE_INVALID);
        // Beyond what can be changed at any time, a copy may set these four although they are
        // otherwise fixed at creation. CKA_TOKEN is let through here only so that an explicit
        // false is accepted; true is refused below.
        bool allowed = rule->setting == Setting::Anytime || type == CKA_TOKEN || type == CKA_PRIVATE ||
                       type == CKA_MODIFIABLE || type == CKA_DESTROYABLE;
        require(allowed, CKR_ATTRIBUTE_READ_ONLY);
    }
    // Copies live in this application's memory; the token keeps one copy
    // of each object.
    require(!flagOf(changes, CKA_TOKEN, false), CKR_TEMPLATE_INCONSISTENT);
    ObjectRecord copied = source;
    copied.handle = nextHandle_++;
    copied.token = false;
    copied.owner = owner;
    overlay(copied.attributes, changes);
    copied.attributes[CKA_TOKEN] = boolValue(false);
    CK_OBJECT_HANDLE handle = copied.handle;
    sessionObjects_[handle] = std::move(copied);
    return handle;
}

// A session object is only dropped from memory. A token object leaves the card first and the
// catalogue after it.
void ObjectStore::destroy(Card& card, const ObjectRecord& object) {
    require(flagOf(object.attributes, CKA_DESTROYABLE, true), CKR_ACTION_PROHIBITED);
    if (!object.token) {
        sessionObjects_.erase(object.handle);
        return;
    }
    // Copied because object may refer to a record in tokenObjects_, which the rebuild below can
    // replace.
    std::string cardId = object.cardId;
    bool isKey = object.objectClass == CKO_PUBLIC_KEY || object.objectClass == CKO_PRIVATE_KEY;
    if (isKey) {
        // Destroying either half of a key removes the companion too, so neither half outlives the
        // other on the card.
        card.remove(companionOf(cardId));
    }
    card.remove(cardId);
    // With a damaged catalogue the object still leaves the card, but no save is tried, since
    // saveCatalogue would throw.
    if (!damaged_) {
        Catalogue changed = catalogue_;
        changed.remove(cardId);
        rebuild(card);
        saveCatalogue(card, std::move(changed));
    }
    stamp_.reset();
}

// Every change is checked before the first is applied, so a refused template alters nothing.
void ObjectStore::setAttributes(Card& card, const ObjectRecord& object, const Attributes& changes) {
    require(flagOf(object.attributes, CKA_MODIFIABLE, true), CKR_ACTION_PROHIBITED);
    unsigned mask = maskOf(object.objectClass);
    for (const auto& [type, value] : changes) {
        const AttributeRule* rule = ruleFor(type);
        require(rule != nullptr && (rule->classes & mask) != 0, CKR_ATTRIBUTE_TYPE_INVALID);
        require(rule->setting == Setting::Anytime, CKR_ATTRIBUTE_READ_ONLY);
        bool now = flagOf(object.attributes, type, false);
        if (type == CKA_SENSITIVE) {
            // Sensitivity can be switched on but not off: once true, only true is accepted. A
            // malformed value is not equal to true and is refused as well.
            require(!now || asBool(value) == true, CKR_ATTRIBUTE_READ_ONLY);
        }
        if (type == CKA_EXTRACTABLE) {
            // The opposite direction: once false or absent, only false is accepted, so a key
            // cannot become extractable later.
            require(now || asBool(value) == false, CKR_ATTRIBUTE_READ_ONLY);
        }
    }
    if (!object.token) {
        // The object arrives as const, so the change goes to the stored record through its handle.
        overlay(sessionObjects_.at(object.handle).attributes, changes);
        return;
    }
    Catalogue changed = catalogue_;
    CatalogueEntry* entry = changed.find(object.objectClass, object.cardId);
    if (entry == nullptr) {
        // A tool-made object gets its first entry: it keeps what it showed.
        changed.entries.push_back(entryFor(object.objectClass, object.cardId, object.attributes));
        entry = &changed.entries.back();
    }
    // keptValues limits the changes alone. Together with what the entry already holds they can
    // still exceed the maximum, hence the second check.
    overlay(entry->attributes, keptValues(changes));
    require(entry->attributes.size() <= kMaxAttributes, CKR_TEMPLATE_INCONSISTENT);
    saveCatalogue(card, std::move(changed));
}

// Catalogues a pair that the card already holds under cardId. It works on copies of both
// templates, completes them and saves the two entries in one step, so neither half is recorded
// without the other.
void ObjectStore::addKeyPair(Card& card, const std::string& cardId, const Attributes& publicGiven,
                             const Attributes& privateGiven, CK_MECHANISM_TYPE generatedWith) {
    Catalogue changed = catalogue_;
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
    // Judged from the attributes the key starts with. With neither given, the key counts as
    // sensitive and not extractable, so both become true; CKA_EXTRACTABLE set to true makes the
    // second one false.
    privateKept[CKA_ALWAYS_SENSITIVE] = boolValue(flagOf(privateKept, CKA_SENSITIVE, true));
    privateKept[CKA_NEVER_EXTRACTABLE] = boolValue(!flagOf(privateKept, CKA_EXTRACTABLE, false));
    changed.entries.push_back(entryFor(CKO_PUBLIC_KEY, cardId, publicKept));
    changed.entries.push_back(entryFor(CKO_PRIVATE_KEY, cardId, privateKept));
    rebuild(card);
    saveCatalogue(card, std::move(changed));
}

// Empties the token and is the one operation here that clears damaged_, because it replaces the
// catalogue with an empty one. Session objects go as well, whichever session owns them.
void ObjectStore::eraseToken(Card& card) {
    // The ids are taken in one listing before the first removal, so the loop does not depend on a
    // list that changes under it.
    TokenListing listing = card.listing();
    for (const std::string& id : listing.objectIds) {
        card.remove(id);
    }
    damaged_ = false;
    catalogue_ = Catalogue{};
    card.setMapping(serializeCatalogue(catalogue_));
    sessionObjects_.clear();
    stamp_.reset();
}

}  // namespace p11

#include "pkcs11/objects.h"

#include <algorithm>
#include <set>

#include "pkcs11/module_error.h"
#include "pkcs11/object_defaults.h"

namespace p11 {
namespace {

constexpr const char* kCompanionPrefix = "p";

}  // namespace

std::string companionOf(const std::string& keyId) {
    return kCompanionPrefix + keyId;
}

void ObjectStore::refresh(Card& card) {
    if (stamp_ && *stamp_ == card.stamp()) {
        return;
    }
    // The file changed since it was last read, by this module or another
    // program. The driver itself loads a file that another program saved
    // before it answers a read, so the card is not connected again: other
    // sessions go on signing through it meanwhile. The stamp is taken
    // first: a change made while the objects are read is read next time.
    FileStamp now = card.stamp();
    rebuild(card);
    stamp_ = now;
}

CK_OBJECT_HANDLE ObjectStore::tokenHandle(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    std::string key = std::to_string(objectClass) + ":" + cardId;
    auto [place, added] = tokenHandles_.emplace(key, nextHandle_);
    if (added) {
        ++nextHandle_;
    }
    return place->second;
}

void ObjectStore::addTokenObject(ObjectRecord record) {
    record.handle = tokenHandle(record.objectClass, record.cardId);
    record.token = true;
    if (auto id = record.attributes.find(CKA_ID); id != record.attributes.end()) {
        byId_.emplace(std::string(id->second.begin(), id->second.end()), record.handle);
    }
    tokenObjects_[record.handle] = std::move(record);
}

void ObjectStore::rebuild(Card& card) {
    TokenListing listing = card.listing();
    Bytes mapping = card.mapping();
    std::optional<Catalogue> parsed = parseCatalogue(mapping.data(), mapping.size());
    damaged_ = !parsed;
    catalogue_ = parsed ? std::move(*parsed) : Catalogue{};
    tokenObjects_.clear();
    byId_.clear();

    std::set<std::string> ids(listing.objectIds.begin(), listing.objectIds.end());
    std::map<std::string, RsaPublicKey> keys;
    std::map<std::string, Bytes> values;
    auto mayBeCompanion = [&ids](const std::string& id) {
        return id.starts_with(kCompanionPrefix) && ids.contains(id.substr(1));
    };
    for (const std::string& id : ids) {
        if (mayBeCompanion(id)) {
            continue;
        }
        Bytes value = card.read(id);
        if (std::optional<RsaPublicKey> key = decodePublicKey(value)) {
            keys.emplace(id, *key);
        } else {
            values.emplace(id, std::move(value));
        }
    }
    // A private exponent is never read into the module: only ids that
    // turn out not to belong to a key are read.
    for (const std::string& id : ids) {
        if (mayBeCompanion(id) && !keys.contains(id.substr(1))) {
            values.emplace(id, card.read(id));
        }
    }
    for (const auto& [id, key] : keys) {
        bool hasPrivate = ids.contains(companionOf(id));
        const CatalogueEntry* publicEntry = catalogue_.find(CKO_PUBLIC_KEY, id);
        const CatalogueEntry* privateEntry = catalogue_.find(CKO_PRIVATE_KEY, id);
        for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
            if (objectClass == CKO_PRIVATE_KEY && !hasPrivate) {
                continue;
            }
            const CatalogueEntry* own = objectClass == CKO_PUBLIC_KEY ? publicEntry : privateEntry;
            const CatalogueEntry* sibling = objectClass == CKO_PUBLIC_KEY ? privateEntry : publicEntry;
            ObjectRecord record;
            record.objectClass = objectClass;
            record.cardId = id;
            record.key = key;
            record.attributes = defaultAttributes(objectClass, id);
            // The half of a pair that has no entry of its own takes its
            // name from the half that has one, so the two still pair up.
            if (own == nullptr && sibling != nullptr) {
                for (CK_ATTRIBUTE_TYPE shared : {CKA_ID, CKA_LABEL, CKA_SUBJECT}) {
                    if (auto found = sibling->attributes.find(shared); found != sibling->attributes.end()) {
                        record.attributes[shared] = found->second;
                    }
                }
            }
            if (own != nullptr) {
                overlay(record.attributes, own->attributes);
            }
            putKeyValues(record.attributes, key);
            addTokenObject(std::move(record));
        }
    }
    for (auto& [id, value] : values) {
        ObjectRecord record;
        record.objectClass = catalogue_.find(CKO_CERTIFICATE, id) != nullptr ? CKO_CERTIFICATE : CKO_DATA;
        record.cardId = id;
        record.attributes = defaultAttributes(record.objectClass, id);
        if (const CatalogueEntry* entry = catalogue_.find(record.objectClass, id)) {
            overlay(record.attributes, entry->attributes);
        }
        record.attributes[CKA_VALUE] = std::move(value);
        addTokenObject(std::move(record));
    }
}

ObjectRecord* ObjectStore::find(CK_OBJECT_HANDLE handle) {
    if (auto found = tokenObjects_.find(handle); found != tokenObjects_.end()) {
        return &found->second;
    }
    if (auto found = sessionObjects_.find(handle); found != sessionObjects_.end()) {
        return &found->second;
    }
    return nullptr;
}

std::vector<CK_OBJECT_HANDLE> ObjectStore::search(const Attributes& wanted, bool loggedIn) const {
    std::vector<CK_OBJECT_HANDLE> found;
    auto consider = [&](const ObjectRecord& record) {
        if ((loggedIn || !record.isPrivate()) && matches(record.attributes, wanted)) {
            found.push_back(record.handle);
        }
    };
    if (auto id = wanted.find(CKA_ID); id != wanted.end()) {
        auto [first, last] = byId_.equal_range(std::string(id->second.begin(), id->second.end()));
        for (auto place = first; place != last; ++place) {
            consider(tokenObjects_.at(place->second));
        }
        std::sort(found.begin(), found.end());
    } else {
        for (const auto& [handle, record] : tokenObjects_) {
            consider(record);
        }
    }
    for (const auto& [handle, record] : sessionObjects_) {
        consider(record);
    }
    return found;
}

CK_OBJECT_HANDLE ObjectStore::tokenObject(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    CK_OBJECT_HANDLE handle = tokenHandle(objectClass, cardId);
    require(tokenObjects_.contains(handle), CKR_DEVICE_ERROR);
    return handle;
}

void ObjectStore::dropSessionObjects(CK_SESSION_HANDLE owner) {
    std::erase_if(sessionObjects_, [owner](const auto& item) { return item.second.owner == owner; });
}

}  // namespace p11

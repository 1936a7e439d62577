#include "pkcs11/object_store/object_index.h"

#include <algorithm>

namespace p11 {
namespace {

std::string nameOf(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    return std::to_string(objectClass) + ":" + cardId;
}

std::string idOf(const ObjectRecord& record) {
    auto id = record.attributes.find(CKA_ID);
    return id == record.attributes.end() ? std::string() : std::string(id->second.begin(), id->second.end());
}

}  // namespace

void ObjectIndex::clear() {
    objects_.clear();
    byId_.clear();
}

CK_OBJECT_HANDLE ObjectIndex::handleFor(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    auto [place, added] = handles_.emplace(nameOf(objectClass, cardId), next_);
    if (added) {
        ++next_;
    }
    return place->second;
}

CK_OBJECT_HANDLE ObjectIndex::put(ObjectRecord record) {
    CK_OBJECT_HANDLE handle = handleFor(record.objectClass, record.cardId);
    record.handle = handle;
    record.token = true;
    if (record.attributes.contains(CKA_ID)) {
        byId_.emplace(idOf(record), handle);
    }
    objects_[handle] = std::move(record);
    return handle;
}

void ObjectIndex::erase(const std::string& cardId) {
    for (CK_OBJECT_CLASS objectClass : {CKO_DATA, CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
        auto handle = handles_.find(nameOf(objectClass, cardId));
        if (handle == handles_.end()) {
            continue;
        }
        auto found = objects_.find(handle->second);
        if (found == objects_.end()) {
            continue;
        }
        auto [first, last] = byId_.equal_range(idOf(found->second));
        for (auto place = first; place != last; ++place) {
            if (place->second == handle->second) {
                byId_.erase(place);
                break;
            }
        }
        objects_.erase(found);
    }
}

ObjectRecord* ObjectIndex::find(CK_OBJECT_HANDLE handle) {
    auto found = objects_.find(handle);
    return found == objects_.end() ? nullptr : &found->second;
}

const ObjectRecord* ObjectIndex::find(CK_OBJECT_CLASS objectClass, const std::string& cardId) const {
    auto handle = handles_.find(nameOf(objectClass, cardId));
    if (handle == handles_.end()) {
        return nullptr;
    }
    auto found = objects_.find(handle->second);
    return found == objects_.end() ? nullptr : &found->second;
}

std::vector<CK_OBJECT_HANDLE> ObjectIndex::search(const Attributes& wanted, bool loggedIn) const {
    std::vector<CK_OBJECT_HANDLE> found;
    auto consider = [&](const ObjectRecord& record) {
        if ((loggedIn || !record.isPrivate()) && matches(record.attributes, wanted)) {
            found.push_back(record.handle);
        }
    };
    if (auto id = wanted.find(CKA_ID); id != wanted.end()) {
        auto [first, last] = byId_.equal_range(std::string(id->second.begin(), id->second.end()));
        for (auto place = first; place != last; ++place) {
            consider(objects_.at(place->second));
        }
    } else {
        for (const auto& [handle, record] : objects_) {
            consider(record);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<const ObjectRecord*> ObjectIndex::all() const {
    std::vector<const ObjectRecord*> records;
    records.reserve(objects_.size());
    for (const auto& [handle, record] : objects_) {
        records.push_back(&record);
    }
    return records;
}

}  // namespace p11

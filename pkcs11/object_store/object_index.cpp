/*
 * Files token objects in an array by handle, with two lookups beside it: class and card id to
 * handle, and CKA_ID to handle. put gets the handle, clears what its slot held, then fills the
 * slot and the CKA_ID lookup. Erasing and clearing empty the slots but leave the class lookup and
 * the handle counter alone, which is how an object read again gets its old handle back.
 */
#include "pkcs11/object_store/object_index.h"

#include <algorithm>

namespace p11 {
namespace {

// A missing CKA_ID and an empty one both give the empty string; put files only the latter.
std::string idOf(const ObjectRecord& record) {
    auto id = record.attributes.find(CKA_ID);
    return id == record.attributes.end() ? std::string() : std::string(id->second.begin(), id->second.end());
}

// The position here picks the element of handles_, so the two must keep the same length.
constexpr CK_OBJECT_CLASS kTokenClasses[] = {CKO_DATA, CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY};

}  // namespace

ObjectIndex::Handles* ObjectIndex::handlesOf(CK_OBJECT_CLASS objectClass) {
    return const_cast<Handles*>(static_cast<const ObjectIndex*>(this)->handlesOf(objectClass));
}

const ObjectIndex::Handles* ObjectIndex::handlesOf(CK_OBJECT_CLASS objectClass) const {
    for (std::size_t index = 0; index < handles_.size(); ++index) {
        if (kTokenClasses[index] == objectClass) {
            return &handles_[index];
        }
    }
    return nullptr;
}

// handles_ and next_ are left out on purpose: an object that had handle 5 gets 5 again at its next
// put.
void ObjectIndex::clear() {
    for (Slot& slot : slots_) {
        slot = Slot{};
    }
    byId_.clear();
    count_ = 0;
}

// A class outside the table gets a fresh handle on each call, and nothing remembers it.
CK_OBJECT_HANDLE ObjectIndex::handleFor(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    Handles* handles = handlesOf(objectClass);
    if (handles == nullptr) {
        return newHandle();
    }
    // With next_ at 7, a new card id gets 7 and next_ becomes 8; a known id returns its old handle
    // and next_ stays.
    auto [place, added] = handles->try_emplace(cardId, next_);
    if (added) {
        ++next_;
    }
    return place->second;
}

CK_OBJECT_HANDLE ObjectIndex::put(ObjectRecord record) {
    CK_OBJECT_HANDLE handle = handleFor(record.objectClass, record.cardId);
    // Must come before the new entry is filed: it removes the old CKA_ID entry and keeps count_
    // from counting a replaced object twice.
    eraseHandle(handle);
    record.handle = handle;
    record.token = true;
    if (record.attributes.contains(CKA_ID)) {
        byId_.emplace(idOf(record), handle);
    }
    // Session objects draw on the same counter, so a handle may lie well past the end. Size 4 and
    // handle 4 give max(5, 8) = 8; size 4 and handle 20 give 21.
    if (slots_.size() <= handle) {
        slots_.resize(std::max<std::size_t>(handle + 1, slots_.size() * 2));
    }
    // Read before the record is moved away. The flag is a copy, so a changed CKA_PRIVATE reaches
    // search only through another put.
    bool isPrivate = record.isPrivate();
    slots_[handle] = Slot{std::make_unique<ObjectRecord>(std::move(record)), isPrivate};
    ++count_;
    return handle;
}

void ObjectIndex::eraseHandle(CK_OBJECT_HANDLE handle) {
    if (handle >= slots_.size() || !slots_[handle].object) {
        return;
    }
    // Both halves of a key may share a CKA_ID, so only the pair with this handle goes. The lookup
    // uses the record's present CKA_ID, which must still be the one it was filed under.
    auto [first, last] = byId_.equal_range(idOf(*slots_[handle].object));
    for (auto place = first; place != last; ++place) {
        if (place->second == handle) {
            byId_.erase(place);
            break;
        }
    }
    slots_[handle] = Slot{};
    --count_;
}

void ObjectIndex::erase(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    const Handles* handles = handlesOf(objectClass);
    if (handles == nullptr) {
        return;
    }
    if (auto handle = handles->find(cardId); handle != handles->end()) {
        eraseHandle(handle->second);
    }
}

// One card object can stand for two objects, a public and a private key, so each class is tried.
void ObjectIndex::erase(const std::string& cardId) {
    for (CK_OBJECT_CLASS objectClass : kTokenClasses) {
        erase(objectClass, cardId);
    }
}

// The record is owned by its slot: the pointer survives growth of the array, but not a put on the
// same handle, an erase or a clear.
ObjectRecord* ObjectIndex::find(CK_OBJECT_HANDLE handle) {
    return handle < slots_.size() ? slots_[handle].object.get() : nullptr;
}

const ObjectRecord* ObjectIndex::find(CK_OBJECT_CLASS objectClass, const std::string& cardId) const {
    const Handles* handles = handlesOf(objectClass);
    if (handles == nullptr) {
        return nullptr;
    }
    // An erased object still has its handle here, but its slot is empty, so the result is null.
    auto handle = handles->find(cardId);
    return handle == handles->end() || handle->second >= slots_.size() ? nullptr
                                                                       : slots_[handle->second].object.get();
}

std::vector<CK_OBJECT_HANDLE> ObjectIndex::search(const Attributes& wanted, bool loggedIn) const {
    std::vector<CK_OBJECT_HANDLE> found;
    auto consider = [&](CK_OBJECT_HANDLE handle) {
        // No bounds check: handles come from byId_ or from the loop below, both within the array.
        const Slot& slot = slots_[handle];
        if (slot.object && (loggedIn || !slot.isPrivate) &&
            (wanted.empty() || matches(slot.object->attributes, wanted))) {
            found.push_back(handle);
        }
    };
    if (auto id = wanted.find(CKA_ID); id != wanted.end()) {
        auto [first, last] = byId_.equal_range(std::string(id->second.begin(), id->second.end()));
        for (auto place = first; place != last; ++place) {
            consider(place->second);
        }
        // Entries with equal keys come out of the hash table in no set order, so handle order is
        // restored here.
        std::sort(found.begin(), found.end());
        return found;
    }
    found.reserve(count_);
    // Starts at 1 because next_ does; 0 is never given out.
    for (CK_OBJECT_HANDLE handle = 1; handle < slots_.size(); ++handle) {
        consider(handle);
    }
    return found;
}

// Includes private objects, with no login check; the pointers are borrowed from the slots.
std::vector<const ObjectRecord*> ObjectIndex::all() const {
    std::vector<const ObjectRecord*> records;
    records.reserve(count_);
    for (const Slot& slot : slots_) {
        if (slot.object) {
            records.push_back(slot.object.get());
        }
    }
    return records;
}

}  // namespace p11

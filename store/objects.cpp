// Reading, writing and deleting card objects, and the token's keys in plain
// terms. Each change is saved at once.
#include <string>

#include "store/object_id.h"
#include "store/token.h"

namespace store {
namespace {

std::string keyOf(const char* objectId) {
    return std::string(objectKey(objectId));
}

}  // namespace

std::optional<zev::SecureString> Token::value(const std::string& key) {
    std::lock_guard guard(mutex_);
    refresh();
    if (const char* text = map_.getProperty(key.c_str(), nullptr)) {
        // The copy is made while mutex_ is held, since another thread's change could invalidate
        // the pointer the map returned.
        return zev::SecureString(text);
    }
    return std::nullopt;
}

bool Token::contains(const std::string& key) {
    std::lock_guard guard(mutex_);
    refresh();
    return map_.contains(key.c_str());
}

void Token::put(const std::string& key, const char* value) {
    std::lock_guard guard(mutex_);
    // The edit returns true even when the value is the same as before, so each put asks for a
    // save.
    change([&] {
        map_.putProperty(key.c_str(), value);
        return true;
    });
}

void Token::readObject(const Tracer& tracer, const char* objectId, ZEVByteArray& value) {
    FERRANDEL_TRACE(tracer, "ReadObj", "--> ReadObj, %s", objectId);
    std::string key = keyOf(objectId);
    // Tested after the "#" rule, so a qualifier hides nothing: "x#__pin__" becomes "__pin__" and
    // is caught.
    if (isReservedKey(key)) {
        return;  // not an object: reads as absent
    }
    std::lock_guard guard(mutex_);
    refresh();
    // An absent key leaves the caller's value as it was.
    if (const char* hexText = map_.getProperty(key.c_str(), nullptr)) {
        value.load(hexText);
    }
}

void Token::updateObject(const Tracer& tracer, const char* objectId, const ZEVByteArray& value) {
    std::string key = keyOf(objectId);
    if (isReservedKey(key)) {
        throw TokenFailure(TokenFailure::Reason::ReservedKey);
    }
    ZEVByteArray copy(value);
    const char* hexText = copy.toHexString();
    FERRANDEL_TRACE(tracer, "Update Object:", "%s", key.c_str());
    // put takes mutex_ itself and std::mutex is not recursive, so this method must not hold it
    // here.
    put(key, hexText);
}

void Token::deleteObject(const char* objectId) {
    std::string key = keyOf(objectId);
    if (isReservedKey(key)) {
        throw TokenFailure(TokenFailure::Reason::ReservedKey);
    }
    std::lock_guard guard(mutex_);
    // Returns true without asking whether the key was there, so deleting an absent object still
    // saves the token.
    change([&] {
        map_.remove(key.c_str());
        return true;
    });
}

}  // namespace store

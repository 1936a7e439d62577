/*
 * Reads and writes the module's record format and the card keys it is stored under. parseRecord
 * accepts only what fits the format to the last byte, and serializeRecord writes the same fields
 * in the same order, so a change to one needs the other changed too.
 */
#include "pkcs11/record.h"

#include <cstring>

#include "pkcs11/catalogue.h"
#include "pkcs11/stored_attributes.h"

namespace p11 {
namespace {

constexpr unsigned char kTag[4] = {'F', 'R', 'D', 'R'};
constexpr unsigned char kVersion = 2;
constexpr const char* kObjectPrefix = "@o";
constexpr const char* kPrivateKeyPrefix = "@k";
constexpr std::size_t kPrefixLength = 2;

}  // namespace

std::string recordKey(RecordKind kind, const std::string& cardId) {
    return (kind == RecordKind::Object ? kObjectPrefix : kPrivateKeyPrefix) + cardId;
}

std::optional<RecordName> recordNameOf(const std::string& key) {
    // A bare prefix names no object, so at least one character of id must follow: "@kab" is the
    // private key record of "ab", "@k" is none.
    if (key.size() <= kPrefixLength) {
        return std::nullopt;
    }
    if (key.starts_with(kObjectPrefix)) {
        return RecordName{RecordKind::Object, key.substr(kPrefixLength)};
    }
    if (key.starts_with(kPrivateKeyPrefix)) {
        return RecordName{RecordKind::PrivateKey, key.substr(kPrefixLength)};
    }
    return std::nullopt;
}

std::optional<ModuleRecord> parseRecord(const Bytes& stored) {
    StoredReader reader(stored.data(), stored.size());
    const unsigned char* tag = nullptr;
    unsigned long long version = 0, state = 0, objectClass = 0, length = 0;
    // The checks run in stored order, each read moving the reader on. The header takes 4 + 1 + 1 +
    // 4 + 4 = 14 bytes, so a 34-byte record must state a length of 20.
    if (!reader.take(sizeof kTag, tag) || std::memcmp(tag, kTag, sizeof kTag) != 0 ||
        !reader.number(1, version) || version != kVersion || !reader.number(1, state) || state > 1 ||
        !reader.number(4, objectClass) || !knownClass(objectClass) || !reader.number(4, length) ||
        length != reader.left()) {
        return std::nullopt;
    }
    ModuleRecord record;
    record.objectClass = static_cast<CK_OBJECT_CLASS>(objectClass);
    record.destroyed = state == 1;
    // done() refuses bytes left over after the last attribute, even when the stated length covers
    // them.
    if (!readStoredAttributes(reader, record.attributes) || !reader.done()) {
        return std::nullopt;
    }
    // The class is the header's, and the card object's to judge.
    record.attributes.erase(CKA_CLASS);
    return record;
}

Bytes serializeRecord(const ModuleRecord& record) {
    // The attributes are written to a buffer of their own first, because their length goes before
    // them.
    Bytes body;
    writeStoredAttributes(body, record.attributes);
    Bytes out(std::begin(kTag), std::end(kTag));
    out.push_back(kVersion);
    out.push_back(record.destroyed ? 1 : 0);
    putNumber(out, record.objectClass, 4);
    putNumber(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace p11

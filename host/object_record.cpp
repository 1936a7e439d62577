/*
 * Turns object records into bytes and back, and maps card ids to the keys they are stored under.
 * Parsing runs through one StoredReader, which checks each read against the bytes left; the header
 * comes first, then the attribute list, then the value of a whole record. Writing builds the body
 * first, because the header carries its length. The attribute list functions stand alone, so a
 * list can also be read or written without a record around it.
 */
#include "host/object_record.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

constexpr unsigned char kTag[4] = {'F', 'R', 'D', 'R'};
constexpr unsigned char kVersion = 2;
constexpr unsigned long long kLive = 0, kDestroyed = 1, kWhole = 2;
constexpr std::size_t kValueLengthWidth = 4;
constexpr const char* kObjectPrefix = "@o";
constexpr const char* kPrivateKeyPrefix = "@k";
constexpr std::size_t kPrefixLength = 2;

bool holdsType(const std::vector<StoredAttribute>& attributes, std::uint32_t type) {
    return std::any_of(attributes.begin(), attributes.end(),
                       [type](const StoredAttribute& attribute) { return attribute.type == type; });
}

}  // namespace

std::string objectRecordKey(const std::string& cardId) {
    return kObjectPrefix + cardId;
}

std::string privateKeyRecordKey(const std::string& cardId) {
    return kPrivateKeyPrefix + cardId;
}

// An id must follow the prefix: "@o7" gives id "7" and "@k7" the same id as a private key's, while
// "@o" alone is refused by the length test.
std::optional<RecordKeyName> recordKeyName(const std::string& key) {
    if (key.size() <= kPrefixLength) {
        return std::nullopt;
    }
    if (key.starts_with(kObjectPrefix)) {
        return RecordKeyName{false, key.substr(kPrefixLength)};
    }
    if (key.starts_with(kPrivateKeyPrefix)) {
        return RecordKeyName{true, key.substr(kPrefixLength)};
    }
    return std::nullopt;
}

// On failure the reader does not move. On success `at` points into the caller's buffer, so it is
// valid only as long as that buffer is.
bool StoredReader::take(std::size_t count, const unsigned char*& at) {
    if (count > left_) {
        return false;
    }
    at = data_;
    data_ += count;
    left_ -= count;
    return true;
}

bool StoredReader::number(std::size_t width, unsigned long long& value) {
    const unsigned char* at = nullptr;
    if (!take(width, at)) {
        return false;
    }
    value = 0;
    // Most significant byte first: 01 02 at width 2 gives 1, then 1 * 256 + 2 = 258. A width above
    // 8 would shift the first bytes out.
    for (std::size_t index = 0; index < width; ++index) {
        value = (value << 8) | at[index];
    }
    return true;
}

// Writes the low `width` bytes, highest first: 258 at width 2 becomes 01 02. Higher bytes are
// dropped, so the value must fit the width.
void putNumber(StoredBytes& out, unsigned long long value, std::size_t width) {
    for (std::size_t index = width; index > 0; --index) {
        out.push_back(static_cast<unsigned char>(value >> (8 * (index - 1))));
    }
}

// Appends to `attributes`, and the duplicate test covers entries already there, so callers pass an
// empty vector. After a false return it may hold the attributes read before the damage.
bool readStoredAttributeList(StoredReader& reader, std::vector<StoredAttribute>& attributes) {
    unsigned long long count = 0;
    if (!reader.number(2, count) || count > kMaxStoredAttributes) {
        return false;
    }
    for (unsigned long long index = 0; index < count; ++index) {
        unsigned long long type = 0, length = 0;
        const unsigned char* at = nullptr;
        if (!reader.number(4, type) || !reader.number(2, length) || length > kMaxStoredValueLength ||
            !reader.take(length, at) || holdsType(attributes, static_cast<std::uint32_t>(type))) {
            return false;
        }
        attributes.push_back({static_cast<std::uint32_t>(type), StoredBytes(at, at + length)});
    }
    return true;
}

void writeStoredAttributeList(StoredBytes& out, const std::vector<StoredAttribute>& attributes) {
    putNumber(out, attributes.size(), 2);
    for (const StoredAttribute& attribute : attributes) {
        putNumber(out, attribute.type, 4);
        putNumber(out, attribute.value.size(), 2);
        out.insert(out.end(), attribute.value.begin(), attribute.value.end());
    }
}

const StoredBytes* storedValue(const StoredRecord& record, std::uint32_t type) {
    for (const StoredAttribute& attribute : record.attributes) {
        if (attribute.type == type) {
            return &attribute.value;
        }
    }
    return nullptr;
}

// The header takes 14 bytes: tag 4, version 1, state 1, class 4, length 4. The length must equal
// what is left, so a cut or extended record fails before its body is read. The smallest live
// record is 16 bytes, with a body of just the zero attribute count.
std::optional<StoredRecord> parseStoredRecord(const unsigned char* data, std::size_t length) {
    StoredReader reader(data, length);
    const unsigned char* tag = nullptr;
    unsigned long long version = 0, state = 0, objectClass = 0, bodyLength = 0;
    if (!reader.take(sizeof kTag, tag) || std::memcmp(tag, kTag, sizeof kTag) != 0 ||
        !reader.number(1, version) || version != kVersion || !reader.number(1, state) || state > kWhole ||
        !reader.number(4, objectClass) || !reader.number(4, bodyLength) || bodyLength != reader.left()) {
        return std::nullopt;
    }
    StoredRecord record;
    record.objectClass = static_cast<std::uint32_t>(objectClass);
    record.destroyed = state == kDestroyed;
    if (!readStoredAttributeList(reader, record.attributes)) {
        return std::nullopt;
    }
    // Only state 2 sets the optional value, even when its length is 0; that is how an empty value
    // differs from none.
    if (state == kWhole) {
        unsigned long long valueLength = 0;
        const unsigned char* at = nullptr;
        if (!reader.number(kValueLengthWidth, valueLength) || !reader.take(valueLength, at)) {
            return std::nullopt;
        }
        record.value = StoredBytes(at, at + valueLength);
    }
    // The length test covers only the body's total size; this refuses bytes left over inside it,
    // such as a value behind a live record's attributes.
    if (!reader.done()) {
        return std::nullopt;
    }
    return record;
}

std::optional<StoredRecord> wholeRecordIn(const std::string& key, const unsigned char* data, std::size_t length) {
    std::optional<RecordKeyName> name = recordKeyName(key);
    if (!name || name->privateKey) {
        return std::nullopt;
    }
    std::optional<StoredRecord> record = parseStoredRecord(data, length);
    // Live and destroyed records parse but carry no value, so they end here.
    if (!record || !record->value) {
        return std::nullopt;
    }
    return record;
}

StoredBytes serializeStoredRecord(const StoredRecord& record) {
    StoredBytes body;
    writeStoredAttributeList(body, record.attributes);
    if (record.value) {
        putNumber(body, record.value->size(), kValueLengthWidth);
        body.insert(body.end(), record.value->begin(), record.value->end());
    }
    StoredBytes out(std::begin(kTag), std::end(kTag));
    // The 10 bytes are the header after the tag: version, state, class and length.
    out.reserve(out.size() + 10 + body.size());
    out.push_back(kVersion);
    // A value takes precedence over the destroyed flag: a record with both is written as whole and
    // reads back with destroyed false.
    out.push_back(static_cast<unsigned char>(record.value ? kWhole : record.destroyed ? kDestroyed : kLive));
    putNumber(out, record.objectClass, 4);
    putNumber(out, body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace host

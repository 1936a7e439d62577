// The PKCS#11 module's record of one token object, as stored: the one
// encoding of it, shared by the module, which reads and writes records, and
// the tool, which stores certificates the module shows. Attribute values are
// kept here as stored; which of them are CK_ULONG numbers (8 bytes,
// big-endian) is the module's to judge.
//
// Keys: "@o" + id for the object card object `id` holds (a data object, a
// certificate, a public key), "@k" + id for the private key whose public
// key is `id` and whose private exponent is "p" + id. An object the module
// makes itself (a data object, a certificate, a public key stored alone)
// is kept whole in its record "@o" + id, its value included, and no card
// object `id` holds it: one change of the driver makes, changes or removes it.
//
// Format, all integers big-endian:
//   "FRDR"            format tag
//   u8   version      2
//   u8   state        0 live, 1 destroyed (the public half of a key pair
//                     whose card objects the private half still needs),
//                     2 whole (the record holds the object's value)
//   u32  class        the object's PKCS#11 class
//   u32  length       of what follows, exactly
//   u16  attribute count    at most kMaxStoredAttributes
//   per attribute: u32 type, u16 length (at most kMaxStoredValueLength), the value
//   whole only: u32 value length, the value (a public key's: its DER
//   SubjectPublicKeyInfo, as a card object holds it)
// A type occurs at most once. A record that does not read whole is damaged:
// it hides its own object and nothing else. Readers that know only states
// 0 and 1 take a whole record for a damaged one, and so show nothing of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

using StoredBytes = std::vector<unsigned char>;

inline constexpr std::size_t kMaxStoredAttributes = 64;
inline constexpr std::size_t kMaxStoredValueLength = 8192;

struct StoredAttribute {
    std::uint32_t type = 0;
    StoredBytes value;
};

struct StoredRecord {
    std::uint32_t objectClass = 0;
    bool destroyed = false;
    std::vector<StoredAttribute> attributes;  // each type once
    // A whole record's: the object's value, which no card object holds.
    std::optional<StoredBytes> value;
};

// The record under a key that holds its object whole; nullopt for any
// other key or value. The object's id is the key's card id.
std::optional<StoredRecord> wholeRecordIn(const std::string& key, const unsigned char* data, std::size_t length);

std::string objectRecordKey(const std::string& cardId);
std::string privateKeyRecordKey(const std::string& cardId);
// The card id a key names the record of, and whether it is a private key's;
// nullopt for any other key.
struct RecordKeyName {
    bool privateKey;
    std::string cardId;
};
std::optional<RecordKeyName> recordKeyName(const std::string& key);

// Reads fixed-width numbers and byte runs off a buffer; every call is false
// once the buffer would be overrun.
class StoredReader {
public:
    StoredReader(const unsigned char* data, std::size_t length) : data_(data), left_(length) {}

    bool take(std::size_t count, const unsigned char*& at);
    bool number(std::size_t width, unsigned long long& value);
    bool done() const { return left_ == 0; }
    std::size_t left() const { return left_; }

private:
    const unsigned char* data_;
    std::size_t left_;
};

void putNumber(StoredBytes& out, unsigned long long value, std::size_t width);

// The attribute list alone (count, then each attribute), as the record and
// the module's older catalogue hold it; false for one that is damaged (a
// length past the end, a type twice).
bool readStoredAttributeList(StoredReader& reader, std::vector<StoredAttribute>& attributes);
void writeStoredAttributeList(StoredBytes& out, const std::vector<StoredAttribute>& attributes);

// The attribute's stored value, or null when the record holds none.
const StoredBytes* storedValue(const StoredRecord& record, std::uint32_t type);

// nullopt for a damaged record.
std::optional<StoredRecord> parseStoredRecord(const unsigned char* data, std::size_t length);
StoredBytes serializeStoredRecord(const StoredRecord& record);

}  // namespace host

/*
 * Converts attribute lists between memory and their stored bytes. Writing passes each value
 * through storedForm, and reading passes it back through clientForm, so only CK_ULONG values
 * change shape and other values are copied as they are. StoredReader carries the position through
 * a reading and stops it at the first number or run that does not fit.
 */
#include "pkcs11/stored_attributes.h"

#include <utility>

namespace p11 {
namespace {

constexpr std::size_t kStoredUlongLength = 8;

bool isUlong(CK_ATTRIBUTE_TYPE type) {
    const AttributeRule* rule = ruleFor(type);
    return rule != nullptr && rule->form == ValueForm::Ulong;
}

Bytes storedForm(CK_ATTRIBUTE_TYPE type, const Bytes& value) {
    if (!isUlong(type)) {
        return value;
    }
    Bytes stored;
    putNumber(stored, asUlong(value).value_or(0), kStoredUlongLength);
    return stored;
}

// false when the stored value does not fit this platform's CK_ULONG.
bool clientForm(CK_ATTRIBUTE_TYPE type, const unsigned char* at, std::size_t length, Bytes& value) {
    if (!isUlong(type)) {
        value.assign(at, at + length);
        return true;
    }
    if (length != kStoredUlongLength) {
        return false;
    }
    unsigned long long number = 0;
    for (std::size_t index = 0; index < length; ++index) {
        number = (number << 8) | at[index];
    }
    // Where CK_ULONG has 4 bytes, a stored 0x100000000 is refused here; the cast below would
    // otherwise cut it to 0.
    if (number > static_cast<unsigned long long>(static_cast<CK_ULONG>(-1))) {
        return false;
    }
    value = ulongValue(static_cast<CK_ULONG>(number));
    return true;
}

}  // namespace

bool StoredReader::take(std::size_t count, const unsigned char*& at) {
    // Compared before anything moves, so a refused take leaves the position and the remaining
    // length as they were.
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
    for (std::size_t index = 0; index < width; ++index) {
        value = (value << 8) | at[index];
    }
    return true;
}

void putNumber(Bytes& out, unsigned long long value, std::size_t width) {
    // Highest byte first: 0x1234 at width 2 shifts by 8 for 0x12, then by 0 for 0x34. Bits above
    // the width are dropped.
    for (std::size_t index = width; index > 0; --index) {
        out.push_back(static_cast<unsigned char>(value >> (8 * (index - 1))));
    }
}

bool readStoredAttributes(StoredReader& reader, Attributes& attributes) {
    unsigned long long count = 0;
    if (!reader.number(2, count) || count > kMaxAttributes) {
        return false;
    }
    for (unsigned long long index = 0; index < count; ++index) {
        unsigned long long type = 0, length = 0;
        const unsigned char* at = nullptr;
        Bytes value;
        // The order matters: length is checked before the bytes are taken, and clientForm reads
        // them only once take has set the pointer. emplace reports false for a type already
        // present. After a failure, the attributes read so far remain in the map.
        if (!reader.number(4, type) || !reader.number(2, length) || length > kMaxValueLength ||
            !reader.take(length, at) || !clientForm(type, at, length, value) ||
            !attributes.emplace(static_cast<CK_ATTRIBUTE_TYPE>(type), std::move(value)).second) {
            return false;
        }
    }
    return true;
}

void writeStoredAttributes(Bytes& out, const Attributes& attributes) {
    putNumber(out, attributes.size(), 2);
    for (const auto& [type, value] : attributes) {
        // Converted first because the length written is that of the stored form: a 4-byte CK_ULONG
        // is recorded with length 8.
        Bytes stored = storedForm(type, value);
        putNumber(out, type, 4);
        putNumber(out, stored.size(), 2);
        out.insert(out.end(), stored.begin(), stored.end());
    }
}

}  // namespace p11

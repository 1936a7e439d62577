/*
 * Converts attribute values between the client's form, where a number has the platform's CK_ULONG
 * width, and the stored form, where it takes 8 big-endian bytes. fromStored and toStored convert
 * whole lists through clientForm and storedForm; readStoredAttributes and writeStoredAttributes
 * add the host layer's list encoding around them.
 */
#include "pkcs11/object_store/stored_attributes.h"

#include <utility>

namespace p11 {
namespace {

constexpr std::size_t kStoredUlongLength = 8;

// A type without a rule counts as plain bytes, so its value passes through unchanged in both
// directions.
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
        // The most significant byte comes first: a value ending in 08 00 gives 8, then 8 * 256 + 0
        // = 2048.
        number = (number << 8) | at[index];
    }
    // With a 4-byte CK_ULONG the limit is 4294967295; with an 8-byte one this never holds.
    if (number > static_cast<unsigned long long>(static_cast<CK_ULONG>(-1))) {
        return false;
    }
    value = ulongValue(static_cast<CK_ULONG>(number));
    return true;
}

}  // namespace

bool readStoredAttributes(StoredReader& reader, Attributes& attributes) {
    std::vector<host::StoredAttribute> stored;
    if (!host::readStoredAttributeList(reader, stored)) {
        return false;
    }
    return fromStored(stored, attributes);
}

bool fromStored(const std::vector<host::StoredAttribute>& stored, Attributes& attributes) {
    for (const host::StoredAttribute& attribute : stored) {
        Bytes value;
        // emplace reports false for a type already in the map, which is how a duplicate is caught.
        // On failure the entries added so far remain in attributes, so a caller must discard it.
        if (!clientForm(attribute.type, attribute.value.data(), attribute.value.size(), value) ||
            !attributes.emplace(static_cast<CK_ATTRIBUTE_TYPE>(attribute.type), std::move(value)).second) {
            return false;
        }
    }
    return true;
}

std::vector<host::StoredAttribute> toStored(const Attributes& attributes) {
    std::vector<host::StoredAttribute> stored;
    for (const auto& [type, value] : attributes) {
        stored.push_back({static_cast<std::uint32_t>(type), storedForm(type, value)});
    }
    return stored;
}

void writeStoredAttributes(Bytes& out, const Attributes& attributes) {
    host::writeStoredAttributeList(out, toStored(attributes));
}

}  // namespace p11

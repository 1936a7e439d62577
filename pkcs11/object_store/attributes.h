// Attribute values of an object, and what the module knows of each type:
// its form, the classes that carry it, and who may set it.
#pragma once

#include <map>
#include <optional>

#include <p11-kit/pkcs11.h>

#include "pkcs11/base/bytes.h"

namespace p11 {

// Values in the client's own form: CK_BBOOL one byte, CK_ULONG native.
using Attributes = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

enum class ValueForm { Bool, Ulong, Octets, Date };

// Which classes carry an attribute, as a mask.
enum ClassMask : unsigned {
    kData = 1,
    kCertificate = 2,
    kPublicKey = 4,
    kPrivateKey = 8,
    kKeys = kPublicKey | kPrivateKey,
    kAll = kData | kCertificate | kKeys,
};

enum class Setting {
    Never,       // the module fills it; a template that names it is refused
    AtCreation,  // a template may give it
    Anytime,     // C_SetAttributeValue may change it too
};

struct AttributeRule {
    CK_ATTRIBUTE_TYPE type;
    ValueForm form;
    unsigned classes;
    Setting setting;
    bool sensitive;  // never readable (private-key material)
    bool derived;    // computed from the card object, never kept in a record
};

// The rule for a type, or null for a type the module does not know.
const AttributeRule* ruleFor(CK_ATTRIBUTE_TYPE type);
unsigned maskOf(CK_OBJECT_CLASS objectClass);

Bytes boolValue(bool value);
Bytes ulongValue(CK_ULONG value);
std::optional<bool> asBool(const Bytes& value);
std::optional<CK_ULONG> asUlong(const Bytes& value);

bool flagOf(const Attributes& attributes, CK_ATTRIBUTE_TYPE type, bool fallback);

// A client's template read into values, each checked for its form (length,
// a bool that is 0 or 1); CKR_ATTRIBUTE_VALUE_INVALID, CKR_ARGUMENTS_BAD or
// CKR_TEMPLATE_INCONSISTENT (a type given twice with different values) are
// thrown. Types the module does not know are kept for the caller to judge.
Attributes readTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count);

// Checks each attribute of a creation template against the class:
// CKR_ATTRIBUTE_TYPE_INVALID for a type the class does not carry,
// CKR_ATTRIBUTE_READ_ONLY for one the module fills itself.
void checkCreationTemplate(const Attributes& given, CK_OBJECT_CLASS objectClass, const unsigned extraAllowed = 0);

// Fills the client's template from an object's values with the two-call
// protocol; returns CKR_OK or the first of CKR_ATTRIBUTE_SENSITIVE,
// CKR_ATTRIBUTE_TYPE_INVALID, CKR_BUFFER_TOO_SMALL met.
CK_RV fillTemplate(const Attributes& values, CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE* attributes, CK_ULONG count);

// Overwrites the key material a template brought (CKA_PRIVATE_EXPONENT,
// the primes, ...) once it has been used.
void wipeSecrets(Attributes& values);

// Whether the object's values hold every attribute of a search template.
bool matches(const Attributes& values, const Attributes& search);

}  // namespace p11

/*
 * Defines which PKCS #11 attributes the module knows and converts between a client's templates and
 * the module's own attribute map. One constant table drives the rest: ruleFor finds an attribute's
 * row, and the template functions decide from it what is well formed, allowed or secret. Incoming
 * templates pass through readTemplate, which copies and checks the values, and then
 * checkCreationTemplate, which judges them against an object class. Outgoing values leave through
 * fillTemplate. Booleans and numbers are held as raw bytes in the client's own layout, so they can
 * be compared and copied without conversion.
 */
#include "pkcs11/object_store/attributes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pkcs11/base/module_error.h"
#include "platform/wipe.h"

namespace p11 {
namespace {

using enum ValueForm;

// One row per attribute, as ruleFor returns the first match. The classes column is a bit mask
// tested against maskOf. Setting::Never marks what a client may read but not supply, and derived
// marks what the object itself tells, so that it need not be stored beside it. CKA_VALUE is not
// marked sensitive because certificates and data objects show theirs; sensitiveFor adds the
// private key's case.
constexpr AttributeRule kRules[] = {
    // type, form, classes, setting, sensitive, derived
    {CKA_CLASS, Ulong, kAll, Setting::AtCreation, false, true},
    {CKA_TOKEN, Bool, kAll, Setting::AtCreation, false, true},
    {CKA_PRIVATE, Bool, kAll, Setting::AtCreation, false, false},
    {CKA_MODIFIABLE, Bool, kAll, Setting::AtCreation, false, false},
    {CKA_COPYABLE, Bool, kAll, Setting::AtCreation, false, false},
    {CKA_DESTROYABLE, Bool, kAll, Setting::AtCreation, false, false},
    {CKA_LABEL, Octets, kAll, Setting::Anytime, false, false},
    {CKA_APPLICATION, Octets, kData, Setting::Anytime, false, false},
    {CKA_OBJECT_ID, Octets, kData, Setting::Anytime, false, false},
    {CKA_VALUE, Octets, kData | kCertificate | kPrivateKey, Setting::AtCreation, false, true},
    {CKA_CERTIFICATE_TYPE, Ulong, kCertificate, Setting::AtCreation, false, false},
    {CKA_CERTIFICATE_CATEGORY, Ulong, kCertificate, Setting::AtCreation, false, false},
    {CKA_TRUSTED, Bool, kCertificate | kPublicKey, Setting::AtCreation, false, false},
    {CKA_SUBJECT, Octets, kCertificate | kKeys, Setting::Anytime, false, false},
    {CKA_ISSUER, Octets, kCertificate, Setting::Anytime, false, false},
    {CKA_SERIAL_NUMBER, Octets, kCertificate, Setting::Anytime, false, false},
    {CKA_ID, Octets, kAll, Setting::Anytime, false, false},
    {CKA_START_DATE, Date, kCertificate | kKeys, Setting::Anytime, false, false},
    {CKA_END_DATE, Date, kCertificate | kKeys, Setting::Anytime, false, false},
    {CKA_KEY_TYPE, Ulong, kKeys, Setting::AtCreation, false, true},
    {CKA_DERIVE, Bool, kKeys, Setting::Anytime, false, false},
    {CKA_LOCAL, Bool, kKeys, Setting::Never, false, false},
    {CKA_KEY_GEN_MECHANISM, Ulong, kKeys, Setting::Never, false, false},
    {CKA_ENCRYPT, Bool, kPublicKey, Setting::Anytime, false, false},
    {CKA_VERIFY, Bool, kPublicKey, Setting::Anytime, false, false},
    {CKA_VERIFY_RECOVER, Bool, kPublicKey, Setting::Anytime, false, false},
    {CKA_WRAP, Bool, kPublicKey, Setting::Anytime, false, false},
    {CKA_MODULUS, Octets, kKeys, Setting::AtCreation, false, true},
    {CKA_MODULUS_BITS, Ulong, kKeys, Setting::Never, false, true},
    {CKA_PUBLIC_EXPONENT, Octets, kKeys, Setting::AtCreation, false, true},
    {CKA_PUBLIC_KEY_INFO, Octets, kKeys, Setting::Never, false, true},
    {CKA_DECRYPT, Bool, kPrivateKey, Setting::Anytime, false, false},
    {CKA_SIGN, Bool, kPrivateKey, Setting::Anytime, false, false},
    {CKA_SIGN_RECOVER, Bool, kPrivateKey, Setting::Anytime, false, false},
    {CKA_UNWRAP, Bool, kPrivateKey, Setting::Anytime, false, false},
    {CKA_SENSITIVE, Bool, kPrivateKey, Setting::Anytime, false, false},
    {CKA_EXTRACTABLE, Bool, kPrivateKey, Setting::Anytime, false, false},
    {CKA_ALWAYS_SENSITIVE, Bool, kPrivateKey, Setting::Never, false, false},
    {CKA_NEVER_EXTRACTABLE, Bool, kPrivateKey, Setting::Never, false, false},
    {CKA_WRAP_WITH_TRUSTED, Bool, kPrivateKey, Setting::AtCreation, false, false},
    {CKA_ALWAYS_AUTHENTICATE, Bool, kPrivateKey, Setting::AtCreation, false, false},
    {CKA_PRIVATE_EXPONENT, Octets, kPrivateKey, Setting::AtCreation, true, true},
    {CKA_PRIME_1, Octets, kPrivateKey, Setting::AtCreation, true, true},
    {CKA_PRIME_2, Octets, kPrivateKey, Setting::AtCreation, true, true},
    {CKA_EXPONENT_1, Octets, kPrivateKey, Setting::AtCreation, true, true},
    {CKA_EXPONENT_2, Octets, kPrivateKey, Setting::AtCreation, true, true},
    {CKA_COEFFICIENT, Octets, kPrivateKey, Setting::AtCreation, true, true},
};

// The private key's material, its CKA_VALUE included, is never read; other
// classes do not have those attributes at all.
bool sensitiveFor(const AttributeRule& rule, CK_OBJECT_CLASS objectClass) {
    return objectClass == CKO_PRIVATE_KEY && (rule.sensitive || rule.type == CKA_VALUE);
}

bool validForm(ValueForm form, const Bytes& value) {
    switch (form) {
        // The size is tested first, so value[0] is not read from an empty value. Only 0 and 1
        // pass.
        case Bool: return value.size() == sizeof(CK_BBOOL) && value[0] <= 1;
        case Ulong: return value.size() == sizeof(CK_ULONG);
        // An empty date is valid and means that none is set.
        case Date: return value.empty() || value.size() == sizeof(CK_DATE);
        case Octets: return true;
    }
    return false;
}

}  // namespace

// Returns a pointer into the constant table, which stays valid for the whole run, or nullptr for
// an unknown type. Callers must handle the latter.
const AttributeRule* ruleFor(CK_ATTRIBUTE_TYPE type) {
    auto found = std::find_if(std::begin(kRules), std::end(kRules),
                              [type](const AttributeRule& rule) { return rule.type == type; });
    return found == std::end(kRules) ? nullptr : found;
}

// An unsupported class gives 0, which shares no bit with any rule, so every class check against it
// fails.
unsigned maskOf(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
        case CKO_DATA: return kData;
        case CKO_CERTIFICATE: return kCertificate;
        case CKO_PUBLIC_KEY: return kPublicKey;
        case CKO_PRIVATE_KEY: return kPrivateKey;
        default: return 0;
    }
}

Bytes boolValue(bool value) {
    return Bytes{static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)};
}

// Keeps the host's width and byte order, just as a client lays out a CK_ULONG. asUlong is the
// reverse.
Bytes ulongValue(CK_ULONG value) {
    return bytesOf(&value, sizeof value);
}

// Separates a malformed value, nullopt, from false. Any nonzero byte counts as true here;
// validForm is stricter and takes only 0 and 1.
std::optional<bool> asBool(const Bytes& value) {
    if (value.size() != sizeof(CK_BBOOL)) {
        return std::nullopt;
    }
    return value[0] != CK_FALSE;
}

std::optional<CK_ULONG> asUlong(const Bytes& value) {
    if (value.size() != sizeof(CK_ULONG)) {
        return std::nullopt;
    }
    CK_ULONG result = 0;
    // Copied rather than read through a cast pointer, since the bytes need not be aligned for a
    // CK_ULONG.
    std::memcpy(&result, value.data(), sizeof result);
    return result;
}

// The fallback covers a malformed value as well as a missing one, so callers choose it to be the
// answer they want in doubt.
bool flagOf(const Attributes& attributes, CK_ATTRIBUTE_TYPE type, bool fallback) {
    auto found = attributes.find(type);
    if (found == attributes.end()) {
        return fallback;
    }
    return asBool(found->second).value_or(fallback);
}

// Copies the client's array into a map and checks each known attribute's form. Unknown types are
// kept as they are and left for later checks to refuse. An empty template, even with a null
// pointer, gives an empty map.
Attributes readTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
    require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
    Attributes values;
    // Key material the template brings is read once, into its place, and
    // wiped there when the template is refused.
    try {
        for (CK_ULONG index = 0; index < count; ++index) {
            const CK_ATTRIBUTE& attribute = attributes[index];
            require(attribute.pValue != nullptr || attribute.ulValueLen == 0, CKR_ARGUMENTS_BAD);
            // This length is the all-ones marker for "no value". It must be refused before it is
            // added to the pointer below.
            require(attribute.ulValueLen != CK_UNAVAILABLE_INFORMATION, CKR_ATTRIBUTE_VALUE_INVALID);
            const auto* begin = static_cast<const unsigned char*>(attribute.pValue);
            // A null value has length zero by now. Both ends stay null and the value becomes
            // empty, without arithmetic on a null pointer.
            const unsigned char* end = begin == nullptr ? nullptr : begin + attribute.ulValueLen;
            if (auto held = values.find(attribute.type); held != values.end()) {
                // Giving an attribute twice is accepted when both values are the same bytes. Two
                // different values are refused, as neither could be preferred.
                require(std::equal(held->second.begin(), held->second.end(), begin, end), CKR_TEMPLATE_INCONSISTENT);
                continue;
            }
            // The value enters the map before its form is checked, so a refused secret is already
            // where the catch block wipes it.
            Bytes& value = values[attribute.type];
            value.assign(begin, end);
            if (const AttributeRule* rule = ruleFor(attribute.type); rule != nullptr) {
                require(validForm(rule->form, value), CKR_ATTRIBUTE_VALUE_INVALID);
            }
        }
    } catch (...) {
        wipeSecrets(values);
        throw;
    }
    return values;
}

// Both checks need a rule, so an unknown type is refused first. extraAllowed adds class bits,
// letting a caller accept attributes that belong to a class other than the object's own. CKA_LOCAL
// on a key, for example, passes the class check but is refused as read-only.
void checkCreationTemplate(const Attributes& given, CK_OBJECT_CLASS objectClass, const unsigned extraAllowed) {
    unsigned mask = maskOf(objectClass);
    for (const auto& [type, value] : given) {
        const AttributeRule* rule = ruleFor(type);
        require(rule != nullptr && (rule->classes & (mask | extraAllowed)) != 0, CKR_ATTRIBUTE_TYPE_INVALID);
        require(rule->setting != Setting::Never, CKR_ATTRIBUTE_READ_ONLY);
    }
}

// Handles every attribute even after one has failed, as PKCS #11 asks, and marks each failed one
// with an unavailable length. The code returned is that of the first failure in template order.
CK_RV fillTemplate(const Attributes& values, CK_OBJECT_CLASS objectClass, CK_ATTRIBUTE* attributes, CK_ULONG count) {
    CK_RV result = CKR_OK;
    auto note = [&result](CK_RV code) {
        if (result == CKR_OK) {
            result = code;
        }
    };
    for (CK_ULONG index = 0; index < count; ++index) {
        CK_ATTRIBUTE& attribute = attributes[index];
        const AttributeRule* rule = ruleFor(attribute.type);
        // Tested before the lookup, so not even the length of a secret is told, and the answer is
        // the same whether or not a value is stored.
        if (rule != nullptr && sensitiveFor(*rule, objectClass)) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            note(CKR_ATTRIBUTE_SENSITIVE);
            continue;
        }
        auto found = values.find(attribute.type);
        if (found == values.end()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            note(CKR_ATTRIBUTE_TYPE_INVALID);
            continue;
        }
        const Bytes& value = found->second;
        // A null pointer is a question about size: the length is filled in and nothing is copied,
        // so the client can allocate and call again.
        if (attribute.pValue == nullptr) {
            attribute.ulValueLen = value.size();
        } else if (attribute.ulValueLen < value.size()) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            note(CKR_BUFFER_TOO_SMALL);
        } else {
            // An empty value may have no storage behind it, and memcpy must not be given a null
            // pointer even for zero bytes.
            if (!value.empty()) {
                std::memcpy(attribute.pValue, value.data(), value.size());
            }
            attribute.ulValueLen = value.size();
        }
    }
    return result;
}

// Overwrites the contents of sensitive values in place. The entries and their lengths stay in the
// map, so it can run while the map is still in use.
void wipeSecrets(Attributes& values) {
    for (auto& [type, value] : values) {
        const AttributeRule* rule = ruleFor(type);
        if (rule != nullptr && rule->sensitive && !value.empty()) {
            platform::wipeMemory(value.data(), value.size());
        }
    }
}

// Every searched attribute must be present and equal byte for byte. An empty search therefore
// matches every object, and an attribute the object lacks does not match even an empty value.
bool matches(const Attributes& values, const Attributes& search) {
    for (const auto& [type, wanted] : search) {
        auto found = values.find(type);
        if (found == values.end() || found->second != wanted) {
            return false;
        }
    }
    return true;
}

}  // namespace p11

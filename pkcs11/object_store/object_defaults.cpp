/*
 * Builds the attribute set an object starts from, before stored values are laid over it.
 * defaultAttributes fills in what every class shares, then hands the set to the helper for the
 * class. The callers in objects.cpp then overlay what a record or catalogue entry says, and for
 * keys run putKeyValues last, so the numbers of the key itself win over stored ones. Nothing here
 * keeps state.
 */
#include "pkcs11/object_store/object_defaults.h"

namespace p11 {

namespace {

using Defaults = std::initializer_list<std::pair<const CK_ATTRIBUTE_TYPE, Bytes>>;

// The empty values still create entries, so these attributes are present with no bytes rather than
// missing.
void addDataDefaults(Attributes& values, const std::string& cardId) {
    values.insert(Defaults{{CKA_APPLICATION, {}}, {CKA_OBJECT_ID, {}}, {CKA_ID, bytesOf(cardId)}});
}

void addCertificateDefaults(Attributes& values, const std::string& cardId) {
    values.insert(Defaults{{CKA_CERTIFICATE_TYPE, ulongValue(CKC_X_509)},
                           {CKA_CERTIFICATE_CATEGORY, ulongValue(0)},
                           {CKA_TRUSTED, boolValue(false)},
                           {CKA_ID, bytesOf(cardId)},
                           {CKA_SUBJECT, {}},
                           {CKA_ISSUER, {}},
                           {CKA_SERIAL_NUMBER, {}},
                           {CKA_START_DATE, {}},
                           {CKA_END_DATE, {}}});
}

// Works in two steps: what both halves of a key share, then the usage flags of the one half.
void addKeyDefaults(Attributes& values, CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    values.insert(Defaults{{CKA_KEY_TYPE, ulongValue(CKK_RSA)},
                           {CKA_ID, bytesOf(cardId)},
                           {CKA_SUBJECT, {}},
                           {CKA_START_DATE, {}},
                           {CKA_END_DATE, {}},
                           {CKA_DERIVE, boolValue(false)},
                           {CKA_LOCAL, boolValue(false)},
                           {CKA_KEY_GEN_MECHANISM, ulongValue(CK_UNAVAILABLE_INFORMATION)}});
    // The public half returns early, so it never carries attributes such as CKA_SENSITIVE or
    // CKA_EXTRACTABLE.
    if (objectClass == CKO_PUBLIC_KEY) {
        values.insert(Defaults{{CKA_ENCRYPT, boolValue(true)},
                               {CKA_VERIFY, boolValue(true)},
                               {CKA_VERIFY_RECOVER, boolValue(false)},
                               {CKA_WRAP, boolValue(false)},
                               {CKA_TRUSTED, boolValue(false)}});
        return;
    }
    // These flags have to agree: sensitive and not extractable now, and therefore always sensitive
    // and never extractable.
    values.insert(Defaults{{CKA_SENSITIVE, boolValue(true)},
                           {CKA_DECRYPT, boolValue(true)},
                           {CKA_SIGN, boolValue(true)},
                           {CKA_SIGN_RECOVER, boolValue(false)},
                           {CKA_UNWRAP, boolValue(false)},
                           {CKA_EXTRACTABLE, boolValue(false)},
                           {CKA_ALWAYS_SENSITIVE, boolValue(true)},
                           {CKA_NEVER_EXTRACTABLE, boolValue(true)},
                           {CKA_WRAP_WITH_TRUSTED, boolValue(false)},
                           {CKA_ALWAYS_AUTHENTICATE, boolValue(false)}});
}

}  // namespace

// Only a private key starts with CKA_PRIVATE true; a certificate or public key is visible before
// login unless stored values say otherwise.
Attributes defaultAttributes(CK_OBJECT_CLASS objectClass, const std::string& cardId) {
    Attributes values{
        {CKA_CLASS, ulongValue(objectClass)},
        {CKA_TOKEN, boolValue(true)},
        {CKA_PRIVATE, boolValue(objectClass == CKO_PRIVATE_KEY)},
        {CKA_MODIFIABLE, boolValue(true)},
        {CKA_COPYABLE, boolValue(true)},
        {CKA_DESTROYABLE, boolValue(true)},
        {CKA_LABEL, bytesOf(cardId)},
    };
    switch (objectClass) {
        case CKO_DATA: addDataDefaults(values, cardId); break;
        case CKO_CERTIFICATE: addCertificateDefaults(values, cardId); break;
        case CKO_PUBLIC_KEY:
        case CKO_PRIVATE_KEY: addKeyDefaults(values, objectClass, cardId); break;
        // Any other class keeps just the seven common attributes.
        default: break;
    }
    return values;
}

// Assignment replaces what is there, so this must run after overlay; run before it, a stored
// CKA_MODULUS could displace the real one.
void putKeyValues(Attributes& attributes, const RsaPublicKey& key) {
    attributes[CKA_MODULUS] = unsignedBytes(key.modulus);
    attributes[CKA_PUBLIC_EXPONENT] = unsignedBytes(key.exponent);
    attributes[CKA_MODULUS_BITS] = ulongValue(key.bits());
    attributes[CKA_PUBLIC_KEY_INFO] = encodePublicKey(key);
}

// An empty given value also replaces the old one. With only CKA_LABEL given, the label changes and
// CKA_ID keeps its default.
void overlay(Attributes& attributes, const Attributes& given) {
    for (const auto& [type, value] : given) {
        attributes[type] = value;
    }
}

}  // namespace p11

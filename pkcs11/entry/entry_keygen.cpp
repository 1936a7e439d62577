// Key pair generation. The driver makes keys with the public exponent 17
// only; for any other exponent the module makes the key and the card
// stores it.
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "pkcs11/entry/entry_points.h"
#include "pkcs11/entry/guard.h"

namespace p11 {
namespace {

// Makes an RSA key pair from two templates and registers both halves as token objects. Every check
// on the templates, session and login comes before makeKey, so a refused call leaves no new key on
// the card. The card id that makeKey returns ties the steps together: addKeyPair records the
// attributes under it, and the two handles are looked up by it after a refresh.
constexpr unsigned long kDriverExponent = 17;
// Used when the template names no exponent. It differs from kDriverExponent, so by default the key
// is made in the module and then stored on the card.
constexpr unsigned long kDefaultExponent = 65537;

// What a template may not say about a key still to be made.
void refuseKeyNumbers(const Attributes& given) {
    for (CK_ATTRIBUTE_TYPE type : {CKA_MODULUS, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1,
                                   CKA_EXPONENT_2, CKA_COEFFICIENT, CKA_VALUE}) {
        require(!given.contains(type), CKR_TEMPLATE_INCONSISTENT);
    }
}

// Class and key type may be left out, but must agree when given. A value that asUlong cannot read
// compares unequal and is refused as well.
void checkHalf(Attributes& given, CK_OBJECT_CLASS objectClass) {
    if (auto found = given.find(CKA_CLASS); found != given.end()) {
        require(asUlong(found->second) == objectClass, CKR_TEMPLATE_INCONSISTENT);
    }
    if (auto found = given.find(CKA_KEY_TYPE); found != given.end()) {
        require(asUlong(found->second) == CKK_RSA, CKR_TEMPLATE_INCONSISTENT);
    }
    // Keys are made on the card; the card holds the private key.
    require(flagOf(given, CKA_TOKEN, true), CKR_TEMPLATE_INCONSISTENT);
    refuseKeyNumbers(given);
}

CryptoPP::Integer exponentOf(const Attributes& publicGiven) {
    auto found = publicGiven.find(CKA_PUBLIC_EXPONENT);
    if (found == publicGiven.end()) {
        return CryptoPP::Integer(kDefaultExponent);
    }
    CryptoPP::Integer exponent = integerOf(found->second);
    // The exponent must be odd, at least 3 and at most 64 bits long: 3, 17 and 65537 pass, while
    // 1, 4 and 2^64 + 1, which has 65 bits, are refused.
    require(exponent >= 3 && exponent.IsOdd() && exponent.BitCount() <= 64, CKR_ATTRIBUTE_VALUE_INVALID);
    return exponent;
}

std::string makeKey(Card& card, unsigned bits, const CryptoPP::Integer& exponent) {
    if (exponent == CryptoPP::Integer(kDriverExponent)) {
        return card.generateKeyPair(static_cast<int32_t>(bits));
    }
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::InvertibleRSAFunction key;
    key.Initialize(random, bits, exponent);
    const CryptoPP::Integer& d = key.GetPrivateExponent();
    // SecByteBlock wipes its memory when released, so the encoded private exponent does not
    // linger. MinEncodedSize leaves out leading zero bytes, so the block can be shorter than the
    // modulus.
    CryptoPP::SecByteBlock privateExponent(d.MinEncodedSize());
    d.Encode(privateExponent.data(), privateExponent.size());
    return card.putKeyPair(unsignedBytes(key.GetModulus()), privateExponent, unsignedBytes(exponent));
}

}  // namespace

CK_RV generateKeyPair(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(mechanism != nullptr && publicKey != nullptr && privateKey != nullptr, CKR_ARGUMENTS_BAD);
        require(mechanism->mechanism == CKM_RSA_PKCS_KEY_PAIR_GEN, CKR_MECHANISM_INVALID);
        require(mechanism->ulParameterLen == 0, CKR_MECHANISM_PARAM_INVALID);
        Attributes publicGiven = readTemplate(publicTemplate, publicCount);
        Attributes privateGiven = readTemplate(privateTemplate, privateCount);

        auto bitsValue = publicGiven.find(CKA_MODULUS_BITS);
        require(bitsValue != publicGiven.end(), CKR_TEMPLATE_INCOMPLETE);
        // A malformed size reads as 0 and so fails the range check below with CKR_KEY_SIZE_RANGE.
        CK_ULONG bits = asUlong(bitsValue->second).value_or(0);
        require(bits >= kMinKeyBits && bits <= kMaxKeyBits, CKR_KEY_SIZE_RANGE);
        CryptoPP::Integer exponent = exponentOf(publicGiven);
        // Both values have been used by now; they are instructions for making the key and are
        // taken out before the creation checks and addKeyPair see the template.
        publicGiven.erase(CKA_MODULUS_BITS);
        publicGiven.erase(CKA_PUBLIC_EXPONENT);
        checkHalf(publicGiven, CKO_PUBLIC_KEY);
        checkHalf(privateGiven, CKO_PRIVATE_KEY);
        checkCreationTemplate(publicGiven, CKO_PUBLIC_KEY);
        checkCreationTemplate(privateGiven, CKO_PRIVATE_KEY);

        require(session->readWrite, CKR_SESSION_READ_ONLY);
        require(loginOf(module) == Login::User, CKR_USER_NOT_LOGGED_IN);

        // The key is made with the objects free: other sessions find, sign
        // and change objects meanwhile.
        std::string cardId = makeKey(CardUse(module, session->slot).card(), static_cast<unsigned>(bits), exponent);
        // Taken only after the statement above has released the card, and held until both handles
        // are read, so addKeyPair, refresh and the lookups work on one view.
        ObjectsInUse objects(module, session->slot);
        objects.store().addKeyPair(objects.card(), cardId, publicGiven, privateGiven, CKM_RSA_PKCS_KEY_PAIR_GEN);
        objects.refresh();
        *publicKey = objects.store().tokenObject(CKO_PUBLIC_KEY, cardId);
        *privateKey = objects.store().tokenObject(CKO_PRIVATE_KEY, cardId);
        return CKR_OK;
    });
}

// Shared answer for calls the module does not offer; it still passes through guarded like the
// other entry points.
CK_RV notSupported() {
    return guarded([](ModuleState&) { return CKR_FUNCTION_NOT_SUPPORTED; });
}

}  // namespace p11

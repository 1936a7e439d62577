// Objects through the module: data objects and certificates on the token
// and in sessions, attribute changes, copies, imported keys, and a damaged
// catalogue that leaves the card's keys usable.
#include <cstring>
#include <string>
#include <vector>

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <gtest/gtest.h>

#include "ferrandel.h"
#include "host/driver_library.h"
#include "tests/pkcs11/module_under_test.h"

namespace pkcs11_testing {
namespace {


// Gives the big-endian form without leading zeros that PKCS#11 uses for big integers, so results
// compare directly with attribute values. For example, 65537 becomes the three bytes 01 00 01.
Bytes integerBytes(const CryptoPP::Integer& value) {
    Bytes bytes(value.MinEncodedSize());
    value.Encode(bytes.data(), bytes.size());
    return bytes;
}

// Follows a token data object through creation, search, renaming, copying and destruction, then
// sets a session certificate against it. The search templates hold pointers into local strings and
// arrays, so those must stay alive and unchanged while the templates are reused.
TEST(Pkcs11Objects, DataObjectsAndCertificatesKeepTheirBytesAndAttributes) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    CK_OBJECT_CLASS dataClass = CKO_DATA, certificateClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE x509 = CKC_X_509;
    CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
    // Zero bytes at the start, in the middle and at the end would be lost if the value were
    // handled as a C string anywhere on its way.
    Bytes value = {0, 1, 2, 0, 0, 255, 0};
    std::string label = "notes", application = "tests";
    CK_ATTRIBUTE data[] = {
        {CKA_CLASS, &dataClass, sizeof dataClass},
        {CKA_TOKEN, &yes, 1},
        {CKA_PRIVATE, &no, 1},
        {CKA_LABEL, label.data(), label.size()},
        {CKA_APPLICATION, application.data(), application.size()},
        {CKA_VALUE, value.data(), value.size()},
    };
    CK_OBJECT_HANDLE stored = 0;
    ASSERT_EQ(CKR_OK, f.C_CreateObject(session, data, 6, &stored));
    std::vector<CK_ATTRIBUTE> byLabel = {{CKA_LABEL, label.data(), label.size()}};
    // Comparing the whole list checks two things at once: exactly one object matches, and its
    // handle is the one C_CreateObject returned.
    ASSERT_EQ(std::vector<CK_OBJECT_HANDLE>{stored}, findAll(session, byLabel));
    EXPECT_EQ(value, attributeValue(session, stored, CKA_VALUE));
    EXPECT_EQ(Bytes(application.begin(), application.end()), attributeValue(session, stored, CKA_APPLICATION));

    std::string newLabel = "renamed";
    CK_ATTRIBUTE rename{CKA_LABEL, newLabel.data(), newLabel.size()};
    ASSERT_EQ(CKR_OK, f.C_SetAttributeValue(session, stored, &rename, 1));
    std::vector<CK_ATTRIBUTE> byNewLabel = {rename};
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{stored}, findAll(session, byNewLabel));
    // The old label must find nothing, which shows that the change replaced the value and did not
    // add a second object. The handle stays valid through the renaming.
    EXPECT_TRUE(findAll(session, byLabel).empty());

    std::string copyLabel = "copy";
    CK_ATTRIBUTE copyTemplate[] = {{CKA_LABEL, copyLabel.data(), copyLabel.size()}};
    CK_OBJECT_HANDLE copied = 0;
    ASSERT_EQ(CKR_OK, f.C_CopyObject(session, stored, copyTemplate, 1, &copied));
    EXPECT_EQ(value, attributeValue(session, copied, CKA_VALUE));
    // The copy template names only a label, yet the copy is expected to be a session object
    // although its source is on the token.
    EXPECT_EQ(Bytes{CK_FALSE}, attributeValue(session, copied, CKA_TOKEN));
    ASSERT_EQ(CKR_OK, f.C_DestroyObject(session, copied));
    EXPECT_EQ(value, attributeValue(session, stored, CKA_VALUE)) << "the token object outlives its copy";

    Bytes der = {0x30, 0x03, 0x02, 0x01, 0x05};
    char id[] = "c1";
    CK_ATTRIBUTE certificate[] = {
        {CKA_CLASS, &certificateClass, sizeof certificateClass},
        {CKA_CERTIFICATE_TYPE, &x509, sizeof x509},
        {CKA_TOKEN, &no, 1},
        {CKA_ID, id, 2},
        {CKA_VALUE, der.data(), der.size()},
    };
    CK_OBJECT_HANDLE inSession = 0;
    ASSERT_EQ(CKR_OK, f.C_CreateObject(session, certificate, 5, &inSession));
    std::vector<CK_ATTRIBUTE> byId = {{CKA_ID, id, 2}};
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{inSession}, findAll(session, byId));
    EXPECT_EQ(der, attributeValue(session, inSession, CKA_VALUE));

    // Only the token object is destroyed by hand. The certificate is left in place so that closing
    // the session is what removes it.
    ASSERT_EQ(CKR_OK, f.C_DestroyObject(session, stored));
    EXPECT_TRUE(findAll(session, byNewLabel).empty());
    ASSERT_EQ(CKR_OK, f.C_CloseSession(session));
    CK_SESSION_HANDLE next = 0;
    ASSERT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &next));
    EXPECT_TRUE(findAll(next, byId).empty()) << "a session object ends with its session";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Creates the private half and then the public half from a key made outside the module, uses them
// together, and removes them one at a time. The shared id and modulus tie the halves to each
// other.
TEST(Pkcs11Objects, AnImportedKeyPairIsOneCardKey) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::InvertibleRSAFunction key;
    key.Initialize(random, 1024, 65537);
    // Only the modulus, both exponents and the primes are supplied; the CRT exponents and the
    // coefficient are left out of the template.
    Bytes n = integerBytes(key.GetModulus()), e = integerBytes(key.GetPublicExponent()),
          d = integerBytes(key.GetPrivateExponent()), p = integerBytes(key.GetPrime1()),
          q = integerBytes(key.GetPrime2());
    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, publicClass = CKO_PUBLIC_KEY;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    char id[] = "imp";
    CK_ATTRIBUTE privateTemplate[] = {
        {CKA_CLASS, &privateClass, sizeof privateClass}, {CKA_KEY_TYPE, &rsa, sizeof rsa},
        {CKA_TOKEN, &yes, 1}, {CKA_ID, id, 3}, {CKA_SIGN, &yes, 1},
        {CKA_MODULUS, n.data(), n.size()}, {CKA_PUBLIC_EXPONENT, e.data(), e.size()},
        {CKA_PRIVATE_EXPONENT, d.data(), d.size()}, {CKA_PRIME_1, p.data(), p.size()},
        {CKA_PRIME_2, q.data(), q.size()},
    };
    CK_OBJECT_HANDLE privateKey = 0;
    ASSERT_EQ(CKR_OK, f.C_CreateObject(session, privateTemplate, 10, &privateKey));
    EXPECT_EQ(n, attributeValue(session, privateKey, CKA_MODULUS));
    // CKA_LOCAL is true only for keys generated on the token, so an imported key must report
    // false.
    EXPECT_EQ(Bytes{CK_FALSE}, attributeValue(session, privateKey, CKA_LOCAL));

    CK_ATTRIBUTE publicTemplate[] = {
        {CKA_CLASS, &publicClass, sizeof publicClass}, {CKA_KEY_TYPE, &rsa, sizeof rsa},
        {CKA_TOKEN, &yes, 1}, {CKA_ID, id, 3}, {CKA_MODULUS, n.data(), n.size()},
        {CKA_PUBLIC_EXPONENT, e.data(), e.size()},
    };
    CK_OBJECT_HANDLE publicKey = 0;
    ASSERT_EQ(CKR_OK, f.C_CreateObject(session, publicTemplate, 6, &publicKey));
    std::vector<CK_ATTRIBUTE> byId = {{CKA_ID, id, 3}};
    EXPECT_EQ(2u, findAll(session, byId).size()) << "the public half joins the pair the card holds";

    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = "imported";
    Bytes signature(128);
    CK_ULONG length = signature.size();
    ASSERT_EQ(CKR_OK, f.C_SignInit(session, &mechanism, privateKey));
    ASSERT_EQ(CKR_OK, f.C_Sign(session, data, sizeof data, signature.data(), &length));
    ASSERT_EQ(CKR_OK, f.C_VerifyInit(session, &mechanism, publicKey));
    // A successful check with the public object shows that both imported halves belong to the same
    // key. The signed data includes the string's terminating NUL, 9 bytes in all, which does no
    // harm as both sides use the same size.
    EXPECT_EQ(CKR_OK, f.C_Verify(session, data, sizeof data, signature.data(), length));

    // Each half goes on its own; the card objects go with the second.
    ASSERT_EQ(CKR_OK, f.C_DestroyObject(session, publicKey));
    // The search must return the private handle alone, unchanged by the removal of its partner.
    EXPECT_EQ(std::vector<CK_OBJECT_HANDLE>{privateKey}, findAll(session, byId));
    ASSERT_EQ(CKR_OK, f.C_SignInit(session, &mechanism, privateKey));
    EXPECT_EQ(CKR_OK, f.C_Sign(session, data, sizeof data, signature.data(), &length))
        << "the private key signs without its public key object";
    ASSERT_EQ(CKR_OK, f.C_DestroyObject(session, privateKey));
    EXPECT_TRUE(findAll(session, byId).empty()) << "a key leaves with both its card objects";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
    // Reads the token file directly, after finalising, because a search through the module could
    // miss entries that it does not present as objects. Keys starting with "__" do not belong to
    // card objects and may stay.
    ZEVProperties file;
    ASSERT_EQ(ZEV_OK, file.load(tokenFile().c_str()));
    ZEVStringVector keys;
    file.getKeys(keys);
    for (uint32_t index = 0; index < keys.size(); ++index) {
        EXPECT_TRUE(std::string(keys.at(index)).starts_with("__")) << keys.at(index) << " is left on the card";
    }
}

// Overwrites the mapping while the module still has a logged-in session, then checks that the key
// can be found and used, that a new object can be made, and that the damaged bytes stay as they
// are.
TEST(Pkcs11Objects, ADamagedCatalogueLeavesTheCardsKeysUsable) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    testKey(session);

    // Another host of the same driver spoils the object mapping.
    host::DriverLibrary driver(FERRANDEL_LIBRARY_PATH);
    CardHandle card = nullptr;
    ASSERT_EQ(VSC_OK, driver.get<SLOT_CONNECT>()("Virtual Smart Card Reader", &card));
    const unsigned char garbage[] = {'F', 'R', 'D', 'C', 1, 0xff, 0xff, 0xff, 0xff};
    ASSERT_EQ(VSC_OK, driver.get<SLOT_SET_OBJECT_MAPPING>()(card, ZEVByteArray(garbage, sizeof garbage)));

    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY, dataClass = CKO_DATA;
    // Searching by class does not depend on the id "k1" given at generation, which need not be
    // available once the mapping is damaged.
    std::vector<CK_ATTRIBUTE> privateKeys = {{CKA_CLASS, &privateClass, sizeof privateClass}};
    std::vector<CK_OBJECT_HANDLE> found = findAll(session, privateKeys);
    ASSERT_EQ(1u, found.size()) << "the key still shows, named by its card object id";
    CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = "still here";
    Bytes signature(128);
    CK_ULONG length = signature.size();
    // No new login is made: the session opened before the damage must still be able to use the
    // key.
    ASSERT_EQ(CKR_OK, f.C_SignInit(session, &mechanism, found[0]));
    EXPECT_EQ(CKR_OK, f.C_Sign(session, data, sizeof data, signature.data(), &length));

    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE newData[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, 1}};
    CK_OBJECT_HANDLE made = 0;
    EXPECT_EQ(CKR_OK, f.C_CreateObject(session, newData, 2, &made)) << "a new object needs no catalogue";
    // The mapping is read after the object is created, since that is the step that could have
    // rewritten it. Reading it earlier would prove nothing about the creation.
    ZEVByteArray mapping;
    driver.get<SLOT_GET_OBJECT_MAPPING>()(card, mapping);
    EXPECT_EQ(Bytes(garbage, garbage + sizeof garbage),
              Bytes(mapping.getContent(), mapping.getContent() + mapping.getLength()))
        << "nothing is written over a catalogue the module cannot read";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

// Tries C_InitToken in three states: with a session open, with a wrong PUK, and with the right
// one. Only the last may succeed, and it must remove the key made here.
TEST(Pkcs11Objects, InitTokenNeedsThePukAndEmptiesTheCard) {
    CK_FUNCTION_LIST& f = module();
    CK_SESSION_HANDLE session = userSession();
    testKey(session);
    CK_UTF8CHAR label[32];
    std::memset(label, ' ', sizeof label);
    EXPECT_EQ(CKR_SESSION_EXISTS, f.C_InitToken(0, text(kSoPin), length(kSoPin), label));
    // All sessions have to be closed first, otherwise the next call would be refused for the open
    // session and the PUK would not be put to the test.
    ASSERT_EQ(CKR_OK, f.C_CloseAllSessions(0));
    // The wrong code has eight digits like kSoPin, so it is refused for its value and not for its
    // length. One wrong try must not block the correct call that follows.
    EXPECT_EQ(CKR_PIN_INCORRECT, f.C_InitToken(0, text("11111111"), 8, label));
    ASSERT_EQ(CKR_OK, f.C_InitToken(0, text(kSoPin), length(kSoPin), label));
    CK_SESSION_HANDLE after = 0;
    ASSERT_EQ(CKR_OK, f.C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &after));
    // The user PIN set by userSession() is expected to work still, with no C_InitPIN after the
    // token was initialised.
    ASSERT_EQ(CKR_OK, f.C_Login(after, CKU_USER, text(kUserPin), length(kUserPin)));
    // The empty template matches everything, and the user is logged in, so private objects would
    // show up here as well.
    EXPECT_TRUE(findAll(after, {}).empty()) << "no object is left";
    EXPECT_EQ(CKR_OK, f.C_Finalize(nullptr));
}

}  // namespace
}  // namespace pkcs11_testing

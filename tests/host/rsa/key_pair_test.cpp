// Putting key pairs on the card: generation and import, and what is stored.
#include <openssl/rand.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/card_rsa.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hang_guard.h"

namespace {

using namespace testing_support;

// Serves both as the name a card is connected under and, through tokenPath, to find that card's
// token file.
std::string currentTestName() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// Decrypts what OpenSSL encrypted and signs what OpenSSL then verifies: the
// key behind the stored objects is a real RSA key in both directions.
void expectRoundTrips(CardHandle card, const std::string& id) {
    // The public key is taken from the card object, not from the caller, so the stored object and
    // the private operation are tested against each other.
    EvpKey publicKey = parsePublicKeyObject(readObject(card, id));
    ASSERT_NE(nullptr, publicKey);
    std::size_t k = modulusOf(publicKey.get()).size();

    // From the empty message to the longest that PKCS #1 v1.5 padding leaves room for: 117 bytes
    // at 1024 bits, 245 at 2048.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{32}, k - 11}) {
        Bytes message(length);
        RAND_bytes(message.data(), static_cast<int>(message.size()));
        Applied decrypted = applyKey(card, id, 1, encryptPkcs1(publicKey.get(), message));
        EXPECT_EQ(VSC_OK, decrypted.status) << length;
        EXPECT_EQ(toHex(message), toHex(decrypted.output)) << length;
    }

    Bytes document = fromHex("466572726164656C2073696773");
    // For signing, the test builds the padded block itself and has it applied in mode 0, as the
    // bare private-key operation.
    Bytes block = signatureBlock(digestInfoOf("SHA-256", digestOf("SHA-256", document)), k);
    Applied signature = applyKey(card, id, 0, block);
    EXPECT_EQ(VSC_OK, signature.status);
    // The driver drops leading zero bytes, but a signature has to be as long as the modulus, so it
    // is widened to k bytes before the check.
    EXPECT_TRUE(verifySha256Signature(publicKey.get(), document, widened(signature.output, k)));
    Bytes otherDocument = document;
    // One flipped bit must make verification fail, which shows that the success above depends on
    // the document.
    otherDocument.back() ^= 1;
    EXPECT_FALSE(verifySha256Signature(publicKey.get(), otherDocument, widened(signature.output, k)));
}

class GeneratedKey : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedKey, StoresBothObjectsAndWorksWithTheReferee) {
    const int bits = GetParam();
    CardHandle card = DriverHost::instance().connectFresh("generated" + std::to_string(bits));
    char id[VSC_ID_BUFFER_SIZE] = {};
    // The array is not read: the exponent is 17 whatever it holds.
    ASSERT_EQ(VSC_OK, DriverHost::instance().generateKeyPair()(card, bits, arrayOf({0x01, 0x00, 0x01}), id));
    // Two decimal numbers joined by a hyphen, each with an optional minus sign of its own, so
    // 12--7 is a valid id.
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(-?\d+--?\d+)"))) << id;

    Bytes publicKeyObject = readObject(card, id);
    ZEVByteArray viaGetPublicKey;
    EXPECT_EQ(VSC_OK, DriverHost::instance().getPublicKey()(card, id, viaGetPublicKey));
    EXPECT_EQ(toHex(publicKeyObject), toHex(bytesOf(viaGetPublicKey)));

    EvpKey parsed = parsePublicKeyObject(publicKeyObject);
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(bits, EVP_PKEY_get_bits(parsed.get()));
    EXPECT_EQ("11", toHex(publicExponentOf(parsed.get())));
    // The exponent comes last in the public key, so the object ends with the INTEGER 02 01 11,
    // which is 17.
    EXPECT_EQ("020111", toHex(publicKeyObject).substr(toHex(publicKeyObject).size() - 6));
    // The referee writes the same bytes for the same key.
    EXPECT_EQ(toHex(publicKeyObjectOf(parsed.get())), toHex(publicKeyObject));
    if (bits == 2048) {
        // The 33 bytes compared below, 256 of modulus and the 3 of the exponent make 292. The last
        // of the 33 is the 00 that keeps a modulus with its top bit set positive.
        EXPECT_EQ(292u, publicKeyObject.size());
        EXPECT_EQ("30820120300D06092A864886F70D01010105000382010D00308201080282010100",
                  toHex(publicKeyObject).substr(0, 66));
    }

    Bytes privateExponent;
    EXPECT_TRUE(parseDerInteger(readObject(card, std::string("p") + id), privateExponent));

    expectRoundTrips(card, id);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GeneratedKey, ::testing::Values(1024, 2048));

TEST(GenerateKeyPair, RefusesSizesOutOfRangeAndStoresNothing) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh(currentTestName());
    // A copy of the token file taken before the calls. Comparing it at the end shows that no
    // refused call saved anything.
    std::string before = readFile(host.tokenPath(currentTestName()));
    for (int32_t bits : {15, 0, -1, INT_MIN, 16385, INT_MAX}) {
        char id[VSC_ID_BUFFER_SIZE];
        // Filled with a marker, so that a call which writes an id in spite of refusing the size is
        // noticed.
        std::memset(id, 'Z', sizeof id);
        // A limit of a second, because starting a search for primes of such sizes could run
        // practically without end.
        runWithin(std::chrono::seconds(1), [&] {
            EXPECT_EQ(VSC_E_FAILED, host.generateKeyPair()(card, bits, ZEVByteArray(), id)) << bits;
        }, "GenerateKeyPair with a size out of range");
        EXPECT_EQ('Z', id[0]) << bits;
    }
    EXPECT_EQ(before, readFile(host.tokenPath(currentTestName())));
}

TEST(GenerateKeyPair, AFailedSaveFailsWithTheNewIdInTheBuffer) {
    DriverHost& host = DriverHost::instance();
    CardHandle card = host.connectFresh(currentTestName());
    char id[VSC_ID_BUFFER_SIZE] = {};
    int32_t status;
    {
        // Lives only in this block, so connecting the card above is not affected. The id is in the
        // buffer although the call fails, so a caller has to go by the status and not by the
        // buffer.
        FailingWrites noSave;
        status = host.generateKeyPair()(card, 512, ZEVByteArray(), id);
    }
    EXPECT_EQ(VSC_E_FAILED, status);
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(-?\d+--?\d+)"))) << id;
}

TEST(PutKeyPair, StoresTheKeyTheRefereeMadeAndItWorks) {
    CardHandle card = DriverHost::instance().connectFresh(currentTestName());
    ReferenceKey key = ReferenceKey::generate(2048);
    Bytes paddedModulus = key.modulus;
    paddedModulus.insert(paddedModulus.begin(), 0x00);  // leading zero bytes do not count
    std::string id = importKey(card, paddedModulus, key.privateExponent, key.publicExponent);

    Bytes publicKeyObject = readObject(card, id);
    // The expected object is made from OpenSSL's own key, so equality also shows that the extra
    // leading zero was not stored.
    EXPECT_EQ(toHex(publicKeyObjectOf(key.key.get())), toHex(publicKeyObject));
    EXPECT_EQ("0203010001", toHex(publicKeyObject).substr(toHex(publicKeyObject).size() - 10));
    Bytes privateExponent;
    EXPECT_TRUE(parseDerInteger(readObject(card, "p" + id), privateExponent));
    EXPECT_EQ(toHex(key.privateExponent), toHex(privateExponent));

    expectRoundTrips(card, id);
}

TEST(PutKeyPair, StoresAnyValuesAsTheyCome) {
    CardHandle card = DriverHost::instance().connectFresh(currentTestName());
    // Import does not judge the numbers: the empty modulus and exponent are stored as INTEGER 0,
    // 02 01 00. The refusal comes only when the key is used, as the last line checks.
    std::string id = importKey(card, {}, {}, {0x03});
    EXPECT_EQ("301A300D06092A864886F70D01010105000309003006020100020103", toHex(readObject(card, id)));
    EXPECT_EQ("020100", toHex(readObject(card, "p" + id)));
    EXPECT_EQ(VSC_E_FAILED, applyKey(card, id, 0, {}).status);
}

}  // namespace

/*
 * Checks the DER form of public keys and private exponents, as the rsa key object functions write
 * and read it. Expected bytes are held as hex text, and small helpers convert between that text,
 * byte vectors, ZEVByteArray and Integer. Encoding is compared with fixed layouts; decoding is
 * tried on valid, altered and foreign objects, where a refusal means a CryptoPP::Exception.
 * OpenSSL, behind the referee helpers, serves as a second opinion in both directions.
 */
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "rsa/integer_bytes.h"
#include "rsa/key_objects.h"
#include "tests/support/rsa_referee.h"

namespace {

using CryptoPP::Integer;
using testing_support::Bytes;
using testing_support::fromHex;
using testing_support::toHex;

Bytes bytesOf(const ZEVByteArray& array) {
    return Bytes(array.getContent(), array.getContent() + array.getLength());
}

ZEVByteArray arrayOf(const Bytes& bytes) {
    return ZEVByteArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

Integer integerOfHex(const std::string& hex) {
    return rsa::integerOf(arrayOf(fromHex(hex)));
}

Bytes publicKeyObject(const Integer& n, const Integer& e) {
    CryptoPP::RSAFunction key;
    key.Initialize(n, e);
    return bytesOf(rsa::encodePublicKeyObject(key));
}

TEST(PublicKeyObject, GeneratedKeyOf2048BitsIsTheKnownLayout) {
    CryptoPP::AutoSeededRandomPool pool;
    CryptoPP::InvertibleRSAFunction generated;
    // No exponent is given, so Crypto++ uses its default of 17, the closing 020111 of the expected
    // object.
    generated.GenerateRandomWithKeySize(pool, 2048);
    Bytes object = bytesOf(rsa::encodePublicKeyObject(CryptoPP::RSAFunction(generated)));

    Bytes n(256);
    // Encode fills all 256 bytes. The modulus has its top bit set, so DER puts a 00 before it and
    // the INTEGER holds 257 bytes (0101).
    generated.GetModulus().Encode(n.data(), n.size());
    std::string expected = "30820120300D06092A864886F70D01010105000382010D003082010802820101" "00" +
                           toHex(n) + "020111";
    // From the inside out: 264 bytes for the two integers, 269 in the bit string, 288 in the outer
    // sequence, and 4 bytes of header make 292.
    EXPECT_EQ(292u, object.size());
    EXPECT_EQ(expected, toHex(object));

    // The referee reads the same key out of it.
    testing_support::EvpKey parsed = testing_support::parsePublicKeyObject(object);
    ASSERT_NE(nullptr, parsed);
    EXPECT_EQ(toHex(n), toHex(testing_support::modulusOf(parsed.get())));
    EXPECT_EQ("11", toHex(testing_support::publicExponentOf(parsed.get())));
}

TEST(PublicKeyObject, EncodesAnyValuesInDer) {
    // Leading zeros are dropped and one is put back where the top bit is set: 0000C5 becomes
    // 020200C5, while 7F stays 02017F. Zero takes one 00 byte.
    struct Case {
        const char* modulus;
        const char* publicExponent;
        const char* object;
    } cases[] = {
        {"", "010001", "301C300D06092A864886F70D0101010500030B0030080201000203010001"},
        {"0000C5", "11", "301B300D06092A864886F70D0101010500030A003007020200C5020111"},
        {"7F", "", "301A300D06092A864886F70D010101050003090030060201 7F020100"},
    };
    for (const Case& c : cases) {
        std::string expected = c.object;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(expected, toHex(publicKeyObject(integerOfHex(c.modulus), integerOfHex(c.publicExponent))))
            << c.modulus;
    }
}

TEST(PrivateExponentObject, IsOneDerInteger) {
    struct Case {
        const char* exponent;
        const char* object;
    } cases[] = {
        {"", "020100"},
        {"00007F", "02017F"},
        {"80", "02020080"},
        {"0123456789", "02050123456789"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object, toHex(bytesOf(rsa::encodePrivateExponentObject(integerOfHex(c.exponent)))));
    }
    // A5 has its top bit set, so a 00 goes first and the length of 257 takes the long form 820101.
    Bytes large(256, 0xA5);
    EXPECT_EQ("0282010100" + toHex(large), toHex(bytesOf(rsa::encodePrivateExponentObject(integerOfHex(toHex(large))))));
}

TEST(PublicKeyObject, DecodesRsaKeysAndRefusesEverythingElse) {
    const std::string valid = "301B300D06092A864886F70D0101010500030A003007020200C5020111";
    struct Case {
        std::string object;
        bool accepted;
    } cases[] = {
        {valid, true},
        {"3019300B06092A864886F70D010101030A003007020200C5020111", true},  // parameters absent
        {valid + "DEADBEEF", true},  // bytes after the first encoding are not examined
        {"", false},
        {"0102", false},
        {"020111", false},
        {valid.substr(0, valid.size() - 2), false},                                // truncated
        {"301B300D06092A864886F70D01010A0500030A003007020200C5020111", false},    // RSASSA-PSS
        {"301C300E06092A864886F70D0101010201 00030A003007020200C5020111", false}, // INTEGER parameters
    };
    for (const Case& c : cases) {
        std::string hex = c.object;
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        CryptoPP::RSAFunction key;
        bool accepted = true;
        try {
            rsa::decodePublicKeyObject(arrayOf(fromHex(hex)), key);
        } catch (const CryptoPP::Exception&) {
            accepted = false;
        }
        EXPECT_EQ(c.accepted, accepted) << hex;
        // Looks at the key only where acceptance was both expected and given, since a refused
        // object may leave it unset.
        if (accepted && c.accepted) {
            EXPECT_EQ(Integer(0xC5L), key.GetModulus()) << hex;
            EXPECT_EQ(Integer(17L), key.GetPublicExponent()) << hex;
        }
    }

    // An elliptic-curve key written by the referee is refused.
    EVP_PKEY* ecKey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(nullptr, ecKey);
    // The object is well-formed DER, but its algorithm identifier names elliptic curves instead of
    // RSA.
    Bytes ecObject = testing_support::publicKeyObjectOf(ecKey);
    EVP_PKEY_free(ecKey);
    CryptoPP::RSAFunction key;
    EXPECT_THROW(rsa::decodePublicKeyObject(arrayOf(ecObject), key), CryptoPP::Exception);
}

TEST(PublicKeyObject, ReadsWhatTheRefereeWrites) {
    testing_support::ReferenceKey reference = testing_support::ReferenceKey::generate(2048);
    CryptoPP::RSAFunction key;
    // DER has one encoding for each value, so decoding the referee's object and encoding it again
    // must give the same bytes.
    rsa::decodePublicKeyObject(arrayOf(testing_support::publicKeyObjectOf(reference.key.get())), key);
    EXPECT_EQ(integerOfHex(toHex(reference.modulus)), key.GetModulus());
    EXPECT_EQ(Integer(65537L), key.GetPublicExponent());
    // and writes what the referee writes
    EXPECT_EQ(toHex(testing_support::publicKeyObjectOf(reference.key.get())),
              toHex(publicKeyObject(key.GetModulus(), key.GetPublicExponent())));
}

}  // namespace

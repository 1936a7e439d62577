// OpenSSL as the outside referee for RSA: it makes keys, reads the public key
// objects the driver stores, encrypts to them and checks signatures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

namespace testing_support {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(const std::string& hex);
std::string toHex(const Bytes& bytes);  // upper case
// Leading zero bytes dropped, as the driver's results are.
Bytes minimal(const Bytes& value);
// Left-padded with zero bytes to the length.
Bytes widened(const Bytes& value, std::size_t length);

struct EvpKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using EvpKey = std::unique_ptr<EVP_PKEY, EvpKeyFree>;

// A key pair made by OpenSSL. Its values are unsigned big-endian bytes.
struct ReferenceKey {
    EvpKey key;
    Bytes modulus, publicExponent, privateExponent, prime1, prime2;

    static ReferenceKey generate(int bits, unsigned publicExponentValue = 65537);
    std::size_t modulusLength() const { return modulus.size(); }
};

// The referee's reading of a DER SubjectPublicKeyInfo: an RSA key, or null.
EvpKey parsePublicKeyObject(const Bytes& der);
// The referee's reading of a private-exponent object: exactly one DER
// INTEGER, not negative, and nothing after it. Its value, or false.
bool parseDerInteger(const Bytes& der, Bytes& value);
// n and e of an RSA key, unsigned big-endian.
Bytes modulusOf(const EVP_PKEY* key);
Bytes publicExponentOf(const EVP_PKEY* key);
// The SubjectPublicKeyInfo that OpenSSL writes for the key.
Bytes publicKeyObjectOf(const EVP_PKEY* key);

// PKCS #1 v1.5 encryption, with OpenSSL's random padding.
Bytes encryptPkcs1(const EVP_PKEY* key, const Bytes& message);
// A PKCS #1 v1.5 signature over SHA-256 of the message.
bool verifySha256Signature(const EVP_PKEY* key, const Bytes& message, const Bytes& signature);

// base^exponent mod modulus in the fewest bytes (0 is one byte 00).
Bytes modularPower(const Bytes& base, const Bytes& exponent, const Bytes& modulus);
// value^-1 modulo the modulus; throws when there is none.
Bytes modularInverse(const Bytes& value, const Bytes& modulus);
// d taken modulo (p - 1)(q - 1) instead of lcm(p - 1, q - 1).
Bytes privateExponentModuloTotient(const ReferenceKey& key);

// The digest named as OpenSSL names it ("SHA-256", ...).
Bytes digestOf(const std::string& name, const Bytes& message);
// DigestInfo (RFC 8017, 9.2) of a digest of that name.
Bytes digestInfoOf(const std::string& name, const Bytes& digest);
// 00 01 FF ... FF 00 DigestInfo, of the modulus length.
Bytes signatureBlock(const Bytes& digestInfo, std::size_t modulusLength);

}  // namespace testing_support

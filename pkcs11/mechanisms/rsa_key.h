// RSA public keys as the module holds them, and the public operations it
// does itself (verify, encrypt); the private operation is the card's.
#pragma once

#include <optional>

#include <cryptopp/integer.h>

#include "pkcs11/base/bytes.h"

namespace p11 {

struct RsaPublicKey {
    CryptoPP::Integer modulus;
    CryptoPP::Integer exponent;

    std::size_t bytes() const { return modulus.ByteCount(); }
    unsigned bits() const { return modulus.BitCount(); }
};

// Keys the card may hold and the module works with.
inline constexpr unsigned kMinKeyBits = 1024;
inline constexpr unsigned kMaxKeyBits = 4096;

// A DER SubjectPublicKeyInfo with the rsaEncryption identifier; nullopt
// for anything else.
std::optional<RsaPublicKey> decodePublicKey(const Bytes& der);
Bytes encodePublicKey(const RsaPublicKey& key);

// Unsigned big-endian, the fewest bytes (at least one), or exactly `width`.
Bytes unsignedBytes(const CryptoPP::Integer& value);
Bytes unsignedBytes(const CryptoPP::Integer& value, std::size_t width);
CryptoPP::Integer integerOf(const unsigned char* data, std::size_t length);
inline CryptoPP::Integer integerOf(const Bytes& bytes) {
    return integerOf(bytes.data(), bytes.size());
}

// x^e mod n, as many bytes as the modulus; x must be below n.
Bytes applyPublicKey(const RsaPublicKey& key, const Bytes& block);

}  // namespace p11

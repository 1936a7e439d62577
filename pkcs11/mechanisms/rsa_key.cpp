/*
 * Converts RSA public keys between DER and their two numbers, and numbers to and from big-endian
 * bytes. On top of that it does the public-key operation that verification and encryption share.
 */
#include "pkcs11/mechanisms/rsa_key.h"

#include <algorithm>

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>

namespace p11 {

std::optional<RsaPublicKey> decodePublicKey(const Bytes& der) {
    // Most card objects are no key: a look for the rsaEncryption identifier
    // near the start spares them a decoder's exception.
    static constexpr unsigned char kRsaEncryption[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    // The search covers at most the first 32 bytes, fewer for short input. std::search returns
    // head, its end, when the identifier is not there.
    auto head = der.begin() + std::min<std::size_t>(der.size(), 32);
    if (der.empty() || der[0] != 0x30 ||
        std::search(der.begin(), head, std::begin(kRsaEncryption), std::end(kRsaEncryption)) == head) {
        return std::nullopt;
    }
    try {
        CryptoPP::RSAFunction key;
        CryptoPP::ByteQueue queue;
        queue.Put(der.data(), der.size());
        queue.MessageEnd();
        key.BERDecode(queue);
        return RsaPublicKey{key.GetModulus(), key.GetPublicExponent()};
    } catch (const CryptoPP::Exception&) {
        // Bytes that look like a key but do not decode count as no key, not as an error.
        return std::nullopt;
    }
}

Bytes encodePublicKey(const RsaPublicKey& key) {
    CryptoPP::RSAFunction function;
    function.Initialize(key.modulus, key.exponent);
    CryptoPP::ByteQueue queue;
    function.DEREncode(queue);
    Bytes der(queue.MaxRetrievable());
    queue.Get(der.data(), der.size());
    return der;
}

Bytes unsignedBytes(const CryptoPP::Integer& value) {
    // At least one byte, so zero still has an encoding.
    return unsignedBytes(value, std::max<std::size_t>(1, value.MinEncodedSize()));
}

// A larger width fills up with leading zeros; a smaller one would lose the high bytes, so it must
// be large enough.
Bytes unsignedBytes(const CryptoPP::Integer& value, std::size_t width) {
    Bytes out(width);
    value.Encode(out.data(), out.size());
    return out;
}

CryptoPP::Integer integerOf(const unsigned char* data, std::size_t length) {
    return CryptoPP::Integer(data, length, CryptoPP::Integer::UNSIGNED);
}

Bytes applyPublicKey(const RsaPublicKey& key, const Bytes& block) {
    CryptoPP::Integer x = integerOf(block);
    // Always the full modulus width: finishVerification compares the result byte by byte with
    // blocks that begin with zeros.
    return unsignedBytes(a_exp_b_mod_c(x, key.exponent, key.modulus), key.bytes());
}

}  // namespace p11

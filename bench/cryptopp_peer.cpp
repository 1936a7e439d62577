/*
 * Converts between big-endian byte strings and Crypto++ integers, and runs the private-key
 * operation either on a kept key or on one rebuilt for the call.
 */
#include "bench/cryptopp_peer.h"

namespace bench {

CryptoPP::Integer integerOf(const Bytes& bytes) {
    return CryptoPP::Integer(bytes.data(), bytes.size(), CryptoPP::Integer::UNSIGNED);
}

// Leading zero bytes are dropped, so the result can be shorter than the modulus: the value 255
// gives one byte, whatever the key size.
Bytes bytesOf(const CryptoPP::Integer& value) {
    Bytes bytes(value.MinEncodedSize(CryptoPP::Integer::UNSIGNED));
    value.Encode(bytes.data(), bytes.size(), CryptoPP::Integer::UNSIGNED);
    return bytes;
}

CryptoppCachedKey::CryptoppCachedKey(const RsaKey& key) : pool_(false, 32) {
    key_.Initialize(integerOf(key.n), integerOf(key.e), integerOf(key.d), integerOf(key.p),
                    integerOf(key.q), integerOf(key.dp), integerOf(key.dq), integerOf(key.qinv));
}

Bytes CryptoppCachedKey::apply(const Bytes& input) {
    return bytesOf(key_.CalculateInverse(pool_, integerOf(input)));
}

Bytes cryptoppRebuildAndApply(const CryptoPP::Integer& n, const CryptoPP::Integer& e,
                              const CryptoPP::Integer& d, const Bytes& input) {
    CryptoPP::InvertibleRSAFunction key;
    // With only n, e and d given, Initialize has to recover the primes first, and that work is
    // part of each call's cost.
    key.Initialize(n, e, d);
    CryptoPP::AutoSeededRandomPool pool(false, 32);
    return bytesOf(key.CalculateInverse(pool, integerOf(input)));
}

}  // namespace bench

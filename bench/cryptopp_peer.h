// Crypto++ as a library user with a cached key calls it: the full private
// key (primes and CRT values) built once, one random pool kept, and only
// CalculateInverse per call. Also the plain rebuild from n, e and d at every
// call, the way the driver worked before the primes were derived directly.
#pragma once

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include "bench/rsa_key.h"

namespace bench {

class CryptoppCachedKey {
public:
    explicit CryptoppCachedKey(const RsaKey& key);
    Bytes apply(const Bytes& input);

private:
    CryptoPP::InvertibleRSAFunction key_;
    CryptoPP::AutoSeededRandomPool pool_;
};

// Decodes nothing but rebuilds the key with Initialize(n, e, d) and seeds a
// new pool on every call, then CalculateInverse.
Bytes cryptoppRebuildAndApply(const CryptoPP::Integer& n, const CryptoPP::Integer& e,
                              const CryptoPP::Integer& d, const Bytes& input);

CryptoPP::Integer integerOf(const Bytes& bytes);
Bytes bytesOf(const CryptoPP::Integer& value);

}  // namespace bench

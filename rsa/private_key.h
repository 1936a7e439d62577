// Rebuilding the full private key from the stored n, e and d.
#pragma once

#include <cryptopp/integer.h>
#include <cryptopp/rsa.h>

namespace rsa {

// Fills the key with n, e, d, the primes and the Chinese-remainder values,
// all derived from n, e and d. Throws when they are not an RSA private key,
// in a time bounded by the modulus size (itself bounded) for every input.
void rebuildPrivateKey(const CryptoPP::Integer& n, const CryptoPP::Integer& e,
                       const CryptoPP::Integer& d, CryptoPP::InvertibleRSAFunction& privateKey);

}  // namespace rsa

// The RSA private-key operation on a rebuilt key, blinded at every call.
#pragma once

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>
#include <cryptopp/rsa.h>

namespace rsa {

// y = x^d mod n, the result of key.CalculateInverse(rng, x): a blinding
// factor r is drawn from rng, x * r^e is raised to d through the Chinese
// remainder theorem and unblinded with r^-1, and y is checked by raising it
// to e modulo n. Throws as CalculateInverse does when the check fails (x not
// below n, a damaged key, a fault in the arithmetic).
//
// Crypto++ takes r^-1 modulo n; here everything after the draw works modulo
// each prime, where the two inverses together cost about half of one modulo
// n, and the halves are joined once at the end. Nothing outlives the call.
CryptoPP::Integer blindedPrivateOperation(const CryptoPP::InvertibleRSAFunction& key,
                                          CryptoPP::RandomNumberGenerator& rng, const CryptoPP::Integer& x);

}  // namespace rsa

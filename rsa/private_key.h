// Rebuilding the private key from the stored n, e and d.
#pragma once

#include <cryptopp/integer.h>

namespace rsa {

// What the private-key operation works with: n and e, the primes (p the
// larger) and the private exponent modulo each prime less one. The
// coefficient q^-1 mod p comes out of the operation's own blinding, so no
// inverse is taken here modulo a secret prime.
struct CrtKey {
    CryptoPP::Integer n, e, p, q, dp, dq;
};

// Derives the primes and their exponents from n, e and d. Throws when they
// are not an RSA private key, in a time bounded by the modulus size
// (itself bounded) for every input.
CrtKey rebuildPrivateKey(const CryptoPP::Integer& n, const CryptoPP::Integer& e, const CryptoPP::Integer& d);

}  // namespace rsa

// The inverse of an integer modulo an odd modulus.
#pragma once

#include <cryptopp/integer.h>

namespace rsa {

// a^-1 mod m, or 0 when a has none; the same as a.InverseMod(m) at about
// two thirds of its cost for an odd m (a key's modulus): the library's
// Montgomery form divides out fewer powers of two one bit at a time. Its
// time depends on a and m: use it only where both may be known.
CryptoPP::Integer inverseModOdd(const CryptoPP::Integer& a, const CryptoPP::Integer& m);

}  // namespace rsa

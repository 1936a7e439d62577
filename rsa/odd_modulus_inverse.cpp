/*
 * Inverts in Montgomery form where the modulus allows it and leaves other inputs to the library's
 * InverseMod.
 */
#include "rsa/odd_modulus_inverse.h"

#include <cryptopp/modarith.h>

namespace rsa {

CryptoPP::Integer inverseModOdd(const CryptoPP::Integer& a, const CryptoPP::Integer& m) {
    // Montgomery form needs an odd modulus, as its R is a power of two.
    if (m.IsEven() || m <= CryptoPP::Integer::One() || a.IsNegative()) {
        return a.InverseMod(m);
    }
    CryptoPP::MontgomeryRepresentation field(m);
    CryptoPP::Integer inverse = field.MultiplicativeInverse(field.ConvertIn(a));
    return field.ConvertOut(inverse);
}

}  // namespace rsa

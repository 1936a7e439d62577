#include "rsa/blinded_private_operation.h"

#include <cryptopp/modarith.h>
#include <cryptopp/nbtheory.h>

namespace rsa {
namespace {

using CryptoPP::Integer;
using CryptoPP::MontgomeryRepresentation;

// A draw fails only when r shares a factor with n: for a real key that
// never happens, and a degenerate one is refused instead of searched on.
constexpr int kMostDraws = 64;

// Arithmetic modulo one prime in Montgomery form, where the library's
// inverse also costs less (see inverseModOdd).
struct PrimeHalf {
    explicit PrimeHalf(const Integer& prime) : field(prime) {}

    // r modulo the prime and its inverse; false when there is none.
    bool takeBlindingFactor(const Integer& r) {
        factor = field.ConvertIn(r);
        factorInverse = field.MultiplicativeInverse(factor);
        return factorInverse.NotZero();
    }

    // With x and r taken modulo the prime, (x * r^e)^d' = x^d' * r there,
    // and r^-1 takes r out again.
    Integer raise(const Integer& x, const Integer& e, const Integer& primeExponent) const {
        Integer blindedFactor = field.Exponentiate(factor, e);
        Integer blinded = field.Multiply(field.ConvertIn(x), blindedFactor);
        Integer raised = field.Exponentiate(blinded, primeExponent);
        Integer unblinded = field.Multiply(raised, factorInverse);
        return field.ConvertOut(unblinded);
    }

    MontgomeryRepresentation field;
    Integer factor, factorInverse;
};

}  // namespace

Integer blindedPrivateOperation(const CryptoPP::InvertibleRSAFunction& key, CryptoPP::RandomNumberGenerator& rng,
                                const Integer& x) {
    const Integer& n = key.GetModulus();
    const Integer& e = key.GetPublicExponent();
    PrimeHalf halfP(key.GetPrime1());
    PrimeHalf halfQ(key.GetPrime2());

    Integer r;
    for (int draw = 0;; ++draw) {
        if (draw == kMostDraws) {
            throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR,
                                      "InvertibleRSAFunction: no blinding factor prime to the modulus");
        }
        r.Randomize(rng, Integer::One(), n - Integer::One());
        // Both, so that the second is never skipped on the first's account.
        bool primeToP = halfP.takeBlindingFactor(r);
        bool primeToQ = halfQ.takeBlindingFactor(r);
        if (primeToP && primeToQ) {
            break;
        }
    }

    Integer yp = halfP.raise(x, e, key.GetModPrime1PrivateExponent());
    Integer yq = halfQ.raise(x, e, key.GetModPrime2PrivateExponent());
    // The key's u is q^-1 mod p, so q comes first.
    Integer y = CryptoPP::CRT(yq, key.GetPrime2(), yp, key.GetPrime1(), key.GetMultiplicativeInverseOfPrime2ModPrime1());

    if (CryptoPP::ModularExponentiation(y, e, n) != x) {
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR,
                                  "InvertibleRSAFunction: computational error during private key operation");
    }
    return y;
}

}  // namespace rsa

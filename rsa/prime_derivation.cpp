#include "rsa/prime_derivation.h"

#include <algorithm>
#include <array>

#include <cryptopp/nbtheory.h>

namespace rsa {
namespace {

using CryptoPP::Integer;

// Enough that a valid key escapes both searches with a chance of about
// 2^-16; few enough that a modulus that defeats every base (a prime, a prime
// power) is refused in a bounded number of exponentiations.
constexpr std::array<unsigned, 16> kSquareRootBases = {2,  3,  5,  7,  11, 13, 17, 19,
                                                       23, 29, 31, 37, 41, 43, 47, 53};

std::optional<PrimePair> splitBy(const Integer& n, const Integer& factor) {
    if (factor <= Integer::One() || factor >= n) {
        return std::nullopt;
    }
    Integer cofactor = n / factor;
    if (cofactor * factor != n) {
        return std::nullopt;
    }
    return PrimePair{std::max(factor, cofactor), std::min(factor, cofactor)};
}

// p and q from n and a candidate phi(n) = (p - 1)(q - 1): they are the
// roots of x^2 - (p + q) x + n.
std::optional<PrimePair> primesFromTotient(const Integer& n, const Integer& totient) {
    Integer sum = n - totient + Integer::One();
    if (!sum.IsPositive()) {
        return std::nullopt;
    }
    Integer discriminant = sum.Squared() - (n << 2);
    if (discriminant.IsNegative()) {
        return std::nullopt;
    }
    Integer root = discriminant.SquareRoot();
    if (root.Squared() != discriminant || (sum + root).IsOdd()) {
        return std::nullopt;
    }
    return splitBy(n, (sum + root) >> 1);
}

}  // namespace

std::optional<PrimePair> primesFromConvergents(const Integer& n, const Integer& e, const Integer& d) {
    const Integer multiple = e * d - Integer::One();
    if (!multiple.IsPositive() || n <= Integer::One()) {
        return std::nullopt;
    }
    const unsigned boundBits = n.BitCount() + 2;

    // The continued fraction of multiple / n, with the convergents
    // numerator / denominator built from its partial quotients.
    Integer dividend = multiple;
    Integer divisor = n;
    Integer numerator = Integer::One(), previousNumerator = Integer::Zero();
    Integer denominator = Integer::Zero(), previousDenominator = Integer::One();
    while (!divisor.IsZero()) {
        Integer remainder, quotient;
        Integer::Divide(remainder, quotient, dividend, divisor);
        Integer nextNumerator = quotient * numerator + previousNumerator;
        Integer nextDenominator = quotient * denominator + previousDenominator;
        previousNumerator.swap(numerator);
        numerator.swap(nextNumerator);
        previousDenominator.swap(denominator);
        denominator.swap(nextDenominator);

        if (numerator.NotZero()) {
            // multiple / phi(n) = numerator / denominator
            Integer totientRemainder, totient;
            Integer::Divide(totientRemainder, totient, multiple * denominator, numerator);
            if (totientRemainder.IsZero() && totient.IsEven()) {
                if (std::optional<PrimePair> primes = primesFromTotient(n, totient)) {
                    return primes;
                }
            }
        }
        if (numerator.BitCount() + denominator.BitCount() > boundBits) {
            break;
        }
        dividend.swap(divisor);
        divisor.swap(remainder);
    }
    return std::nullopt;
}

std::optional<PrimePair> primesFromSquareRootsOfOne(const Integer& n, const Integer& e,
                                                    const Integer& d) {
    const Integer multiple = e * d - Integer::One();
    if (!multiple.IsPositive() || multiple.IsOdd() || n <= Integer(3) || n.IsEven()) {
        return std::nullopt;
    }
    Integer oddPart = multiple;
    unsigned twos = 0;
    while (oddPart.IsEven()) {
        oddPart >>= 1;
        ++twos;
    }
    const Integer minusOne = n - Integer::One();
    for (unsigned baseValue : kSquareRootBases) {
        const Integer base(static_cast<CryptoPP::word>(baseValue));
        if (base >= minusOne) {
            break;
        }
        Integer common = Integer::Gcd(base, n);
        if (common != Integer::One()) {
            return splitBy(n, common);
        }
        Integer power = CryptoPP::ModularExponentiation(base, oddPart, n);
        if (power == Integer::One() || power == minusOne) {
            continue;  // this base says nothing
        }
        bool saysNothing = false;
        for (unsigned step = 0; step < twos; ++step) {
            Integer square = CryptoPP::ModularMultiplication(power, power, n);
            if (square == Integer::One()) {
                // power is a square root of 1 other than +-1
                return splitBy(n, Integer::Gcd(power - Integer::One(), n));
            }
            if (square == minusOne) {
                saysNothing = true;
                break;
            }
            power.swap(square);
        }
        if (!saysNothing) {
            return std::nullopt;  // base^(e*d - 1) is not 1: e and d are no key of n
        }
    }
    return std::nullopt;
}

}  // namespace rsa

#include "rsa/private_key.h"

#include <cryptopp/nbtheory.h>

#include "rsa/key_limits.h"
#include "rsa/prime_derivation.h"

namespace rsa {
namespace {

using CryptoPP::Integer;

// 15 = 3 * 5 is the smallest product of two distinct odd primes.
constexpr long kSmallestModulus = 15;

// The ranges that the library's own key check demands, tested before any
// arithmetic so that a degenerate key costs nothing.
bool isInRange(const Integer& n, const Integer& e, const Integer& d) {
    return n >= Integer(kSmallestModulus) && n.IsOdd() &&
           n.BitCount() <= static_cast<unsigned>(kLargestModulusBits) && e >= Integer(3L) &&
           e.IsOdd() && e < n && d > Integer::One() && d.IsOdd() && d < n;
}

[[noreturn]] void refuse() {
    throw CryptoPP::InvalidArgument("InvertibleRSAFunction: input is not a valid RSA private key");
}

}  // namespace

CrtKey rebuildPrivateKey(const Integer& n, const Integer& e, const Integer& d) {
    if (!isInRange(n, e, d)) {
        refuse();
    }
    std::optional<PrimePair> primes = primesFromConvergents(n, e, d);
    if (!primes) {
        primes = primesFromSquareRootsOfOne(n, e, d);
    }
    if (!primes) {
        refuse();
    }
    const Integer& p = primes->larger;
    const Integer& q = primes->smaller;
    // The square of a prime has no Chinese-remainder form.
    if (p == q) {
        refuse();
    }
    const Integer pMinusOne = p - Integer::One();
    const Integer qMinusOne = q - Integer::One();
    Integer dp = d % pMinusOne;
    Integer dq = d % qMinusOne;
    // The Chinese-remainder operation is right only when e and d invert each
    // other modulo both p - 1 and q - 1.
    if (CryptoPP::ModularMultiplication(e, dp, pMinusOne) != Integer::One() ||
        CryptoPP::ModularMultiplication(e, dq, qMinusOne) != Integer::One()) {
        refuse();
    }
    return {n, e, p, q, dp, dq};
}

}  // namespace rsa

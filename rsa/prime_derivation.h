// Finding the primes of an RSA modulus from n, e and d.
//
// Keys are stored as n, e and d only, so every use finds p and q again. The
// library's own search (Initialize with three integers) costs most of a
// private-key operation and never ends for some degenerate values; these two
// searches are cheap and bounded for every input.
#pragma once

#include <optional>

#include <cryptopp/integer.h>

namespace rsa {

struct PrimePair {
    CryptoPP::Integer larger;
    CryptoPP::Integer smaller;
};

// k = (e*d - 1) / phi(n) is a fraction of small numerator and denominator
// (an integer when d was taken modulo phi(n), a fraction whose denominator
// divides gcd(p - 1, q - 1) when modulo lambda(n)), and phi(n) lies within
// 3 * sqrt(n) of n, so k is one of the first convergents of the continued
// fraction of (e*d - 1) / n. Each convergent gives a candidate phi(n), and
// p + q = n - phi(n) + 1 gives p and q by one integer square root. The
// convergents are tried only while they can still be k (numerator times
// denominator below about n), so the search is bounded by the modulus size.
// Returns p and q with p * q = n, or nothing.
std::optional<PrimePair> primesFromConvergents(const CryptoPP::Integer& n, const CryptoPP::Integer& e,
                                               const CryptoPP::Integer& d);

// The fallback for keys whose k is not a small fraction: e*d - 1 = r * 2^s,
// r odd, is a multiple of lambda(n), so for at least half of the bases a
// some x = a^(r * 2^j) is a square root of 1 modulo n other than +-1, and
// gcd(x - 1, n) splits n. A fixed, short list of small prime bases is tried;
// the first base a for which a^(e*d - 1) is not 1 proves that e and d do not
// belong to n and ends the search. Returns p and q with p * q = n, or
// nothing.
std::optional<PrimePair> primesFromSquareRootsOfOne(const CryptoPP::Integer& n,
                                                    const CryptoPP::Integer& e,
                                                    const CryptoPP::Integer& d);

}  // namespace rsa

/*
 * Checks that p, q, dp and dq can be derived again from n, e and d. Keys made by Crypto++ and
 * OpenSSL keep their primes in KnownKey as the known answer, and expectRebuilt compares them with
 * what rebuildPrivateKey returns, then runs the parts in a Crypto++ key. The two searches, by
 * convergents and by square roots of one, are also called directly to see which of them finds the
 * primes. Degenerate keys must be refused with an exception within a time limit.
 */
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <gtest/gtest.h>

#include "rsa/prime_derivation.h"
#include "rsa/private_key.h"
#include "tests/support/hang_guard.h"
#include "tests/support/rsa_referee.h"

namespace {

using CryptoPP::Integer;
using testing_support::Bytes;

// Crypto++ reads the bytes as unsigned and big-endian, so a set top bit does not make the number
// negative.
Integer integerOf(const Bytes& bytes) {
    return Integer(bytes.data(), bytes.size());
}

struct KnownKey {
    std::string maker;
    Integer n, e, d, p, q;
};

KnownKey cryptoppKey(CryptoPP::RandomNumberGenerator& pool, unsigned bits, long e) {
    CryptoPP::InvertibleRSAFunction key;
    key.Initialize(pool, bits, Integer(e));
    return {"Crypto++ " + std::to_string(bits), key.GetModulus(), key.GetPublicExponent(),
            key.GetPrivateExponent(), key.GetPrime1(), key.GetPrime2()};
}

KnownKey opensslKey(int bits) {
    testing_support::ReferenceKey key = testing_support::ReferenceKey::generate(bits);
    return {"OpenSSL " + std::to_string(bits), integerOf(key.modulus), integerOf(key.publicExponent),
            integerOf(key.privateExponent), integerOf(key.prime1), integerOf(key.prime2)};
}

// The same key with d taken modulo (p - 1)(q - 1) instead of the lcm.
KnownKey withTotientExponent(KnownKey key) {
    key.maker += ", d mod phi";
    // Both forms work because they agree modulo p - 1 and q - 1. For p = 11, q = 7, e = 7 the lcm
    // 30 gives d = 13 and the product 60 gives d = 43; either is 3 modulo 10 and 1 modulo 6.
    key.d = key.e.InverseMod((key.p - 1) * (key.q - 1));
    return key;
}

void expectRebuilt(const KnownKey& key, CryptoPP::RandomNumberGenerator& pool) {
    rsa::CrtKey rebuilt = rsa::rebuildPrivateKey(key.n, key.e, key.d);
    const Integer& p = rebuilt.p;
    const Integer& q = rebuilt.q;
    // The order of the primes in the known key is not fixed, so either matches; the rebuilt key
    // must put the larger first.
    EXPECT_TRUE((p == key.p && q == key.q) || (p == key.q && q == key.p)) << key.maker;
    EXPECT_GT(p, q) << key.maker;
    EXPECT_EQ(key.n, rebuilt.n) << key.maker;
    EXPECT_EQ(key.e, rebuilt.e) << key.maker;
    EXPECT_EQ(key.d % (p - 1), rebuilt.dp) << key.maker;
    EXPECT_EQ(key.d % (q - 1), rebuilt.dq) << key.maker;

    // What Crypto++ makes of the parts is a valid key that agrees with d.
    CryptoPP::InvertibleRSAFunction full;
    full.Initialize(key.n, key.e, key.d, p, q, rebuilt.dp, rebuilt.dq, q.InverseMod(p));
    EXPECT_TRUE(full.Validate(pool, 2)) << key.maker;
    Integer x(pool, Integer::One(), key.n - 1);
    EXPECT_EQ(CryptoPP::ModularExponentiation(x, key.d, key.n), full.CalculateInverse(pool, x)) << key.maker;
}

TEST(RebuildPrivateKey, DerivesThePrimesOfKeysFromEveryMaker) {
    CryptoPP::AutoSeededRandomPool pool;
    std::vector<KnownKey> keys = {
        cryptoppKey(pool, 1024, 17), cryptoppKey(pool, 2048, 17), cryptoppKey(pool, 3072, 65537),
        opensslKey(1024),            opensslKey(2048),            opensslKey(4096),
    };
    // The count is taken first because the loop appends to the vector it reads: six keys become
    // twelve.
    for (std::size_t i = 0, made = keys.size(); i < made; ++i) {
        keys.push_back(withTotientExponent(keys[i]));
    }
    for (const KnownKey& key : keys) {
        // The convergents find the primes of every real key on their own.
        std::optional<rsa::PrimePair> primes = rsa::primesFromConvergents(key.n, key.e, key.d);
        ASSERT_TRUE(primes.has_value()) << key.maker;
        EXPECT_EQ(key.n, primes->larger * primes->smaller) << key.maker;
        expectRebuilt(key, pool);
    }
}

TEST(RebuildPrivateKey, TheSmallestGeneratedKeysRebuild) {
    CryptoPP::AutoSeededRandomPool pool;
    for (unsigned bits : {16u, 17u, 24u, 32u, 48u, 64u, 128u}) {
        for (int round = 0; round < 25; ++round) {
            expectRebuilt(cryptoppKey(pool, bits, 17), pool);
        }
    }
}

TEST(RebuildPrivateKey, AKeyTheConvergentsMissFallsBackToSquareRootsOfOne) {
    // A public exponent of three quarters of the modulus size makes k far too
    // large a fraction for the convergents.
    CryptoPP::AutoSeededRandomPool pool;
    KnownKey key = cryptoppKey(pool, 2048, 17);
    Integer lambda = CryptoPP::LCM(key.p - 1, key.q - 1);
    // lambda is even, so e must be odd, and while the two share a factor e has no inverse to serve
    // as d.
    do {
        key.e = Integer(pool, 1536);
        key.e.SetBit(0);
    } while (Integer::Gcd(key.e, lambda) != Integer::One());
    key.d = key.e.InverseMod(lambda);
    key.maker = "large e";

    EXPECT_FALSE(rsa::primesFromConvergents(key.n, key.e, key.d).has_value());
    std::optional<rsa::PrimePair> primes = rsa::primesFromSquareRootsOfOne(key.n, key.e, key.d);
    ASSERT_TRUE(primes.has_value());
    EXPECT_EQ(key.n, primes->larger * primes->smaller);
    expectRebuilt(key, pool);
}

TEST(RebuildPrivateKey, RefusesDegenerateKeysInBoundedTime) {
    CryptoPP::AutoSeededRandomPool pool;
    KnownKey real = opensslKey(4096);
    const Integer& n = real.n;
    const Integer& e = real.e;
    const Integer& d = real.d;
    const Integer& p = real.p;
    Integer one = Integer::One();
    Integer unrelated(pool, 4000);
    // Odd, so that this case is not just another even d.
    unrelated.SetBit(0);
    // e and d that invert each other modulo lambda of a modulus that is not
    // a product of two distinct primes: every search says nothing there.
    Integer primeExponent = e.InverseMod(p - 1);
    Integer square = p * p;
    // Powers of numbers prime to p repeat after p * (p - 1) steps modulo its square, so this d
    // does invert e there.
    Integer squareExponent = e.InverseMod(p * (p - 1));
    Integer tooLarge = Integer::Power2(16385) + 1;

    // 105 is 3 * 5 * 7 with lambda lcm(2, 4, 6) = 12, and 5 * 5 = 25 is 1 modulo 12, so the
    // exponents fit though n has three primes.
    struct Case {
        const char* what;
        Integer n, e, d;
    } cases[] = {
        {"n = e = d = 1", one, one, one},
        {"e = d = 1", n, one, one},
        {"n = 0", Integer::Zero(), e, d},
        {"n even", n + 1, e, d},
        {"e even", n, e + 1, d},
        {"d even", n, e, d + 1},
        {"d = 0", n, e, Integer::Zero()},
        {"d negative", n, e, -d},
        {"e = n", n, n, d},
        {"d beyond n", n, e, d + n + n},
        {"d unrelated", n, e, unrelated},
        {"n prime", p, e, primeExponent},
        {"n the square of a prime", square, e, squareExponent},
        {"n of three primes", Integer(105L), Integer(5L), Integer(5L)},
        {"n of 16385 bits", tooLarge, e, d},
    };
    for (const Case& c : cases) {
        // The limit applies to each case by itself, with its name passed along, so a search that
        // runs on can be told from the others.
        testing_support::runWithin(
            std::chrono::seconds(1),
            [&] {
                EXPECT_THROW(rsa::rebuildPrivateKey(c.n, c.e, c.d), CryptoPP::Exception) << c.what;
            },
            c.what);
    }
}

}  // namespace

/*
 * Checks the blinded RSA private operation and the masked modular inverse against Crypto++'s own
 * arithmetic. Keys are generated as Crypto++ objects, some also rebuilt from n, e and d, and
 * crtKeyOf turns them into the parts the operation takes. Results must equal both CalculateInverse
 * and a plain power by d. Further tests look at the random bytes drawn per call and at inputs and
 * keys that must be refused with an exception.
 */
#include <string>
#include <vector>

#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <gtest/gtest.h>

#include "rsa/blinded_private_operation.h"
#include "rsa/masked_inverse.h"
#include "rsa/secret_number.h"
#include "rsa/private_key.h"

namespace {

using CryptoPP::Integer;

// Counts what the operation draws, so that a call without a fresh blinding
// factor shows.
class CountingGenerator : public CryptoPP::RandomNumberGenerator {
public:
    // Crypto++'s base class routes its other draws through this method by default, so single bytes
    // and words are counted too.
    void GenerateBlock(CryptoPP::byte* output, std::size_t size) override {
        drawn += size;
        pool.GenerateBlock(output, size);
    }
    // Public so that a test can make its key and input from the pool directly, which leaves the
    // count at zero until the operation draws.
    CryptoPP::AutoSeededRandomPool pool;
    std::size_t drawn = 0;
};

struct KeyCase {
    std::string what;
    CryptoPP::InvertibleRSAFunction key;
};

rsa::CrtKey crtKeyOf(const CryptoPP::InvertibleRSAFunction& key) {
    return {key.GetModulus(),
            key.GetPublicExponent(),
            key.GetPrime1(),
            key.GetPrime2(),
            key.GetModPrime1PrivateExponent(),
            key.GetModPrime2PrivateExponent()};
}

// The key as the driver rebuilds it from n, e and d, and as Crypto++ made it.
std::vector<KeyCase> keysToCompare(CryptoPP::RandomNumberGenerator& pool) {
    std::vector<KeyCase> keys;
    auto add = [&](unsigned bits, const Integer& e) {
        CryptoPP::InvertibleRSAFunction made;
        made.Initialize(pool, bits, e);
        std::string what = std::to_string(bits) + " bits, e = " + CryptoPP::IntToString(e);
        rsa::CrtKey parts = rsa::rebuildPrivateKey(made.GetModulus(), made.GetPublicExponent(), made.GetPrivateExponent());
        CryptoPP::InvertibleRSAFunction rebuilt;
        // The last argument must be the inverse of q modulo p for the primes in this order. It is
        // computed anew because the rebuilt primes may stand the other way round from the made
        // key's.
        rebuilt.Initialize(parts.n, parts.e, made.GetPrivateExponent(), parts.p, parts.q, parts.dp, parts.dq,
                           parts.q.InverseMod(parts.p));
        keys.push_back({what + ", made by Crypto++", made});
        keys.push_back({what + ", rebuilt from n, e, d", rebuilt});
    };
    for (int round = 0; round < 20; ++round) {
        add(16 + 3 * round, Integer(round % 2 == 0 ? 3L : 17L));
        add(256 + 8 * round, Integer(65537L));
    }
    for (unsigned bits : {1024u, 2048u, 3072u, 4096u}) add(bits, Integer(65537L));
    // An exponent as long as the modulus.
    Integer largeE(pool, 1023);
    // An even exponent has no inverse modulo the even p - 1, so the lowest bit is set.
    largeE.SetBit(0);
    add(1024, largeE);
    return keys;
}

TEST(BlindedPrivateOperation, GivesWhatCalculateInverseGivesForEveryKeyAndInput) {
    CryptoPP::AutoSeededRandomPool pool;
    for (const KeyCase& c : keysToCompare(pool)) {
        const Integer& n = c.key.GetModulus();
        std::vector<Integer> inputs = {Integer::Zero(), Integer::One(), Integer::Two(), n - 2, n - 1};
        for (int i = 0; i < 20; ++i) inputs.emplace_back(pool, Integer::Zero(), n - 1);
        for (const Integer& x : inputs) {
            Integer y = rsa::blindedPrivateOperation(crtKeyOf(c.key), pool, x);
            ASSERT_EQ(c.key.CalculateInverse(pool, x), y) << c.what << ", x = " << x;
            ASSERT_EQ(CryptoPP::ModularExponentiation(x, c.key.GetPrivateExponent(), n), y) << c.what;
        }
    }
}

TEST(BlindedPrivateOperation, DrawsAFreshFactorAtEveryCall) {
    CountingGenerator generator;
    CryptoPP::InvertibleRSAFunction key;
    key.Initialize(generator.pool, 1024, Integer(65537L));
    Integer x(generator.pool, Integer::One(), key.GetModulus() - 1);
    Integer first = rsa::blindedPrivateOperation(crtKeyOf(key), generator, x);
    for (std::size_t call = 1; call <= 3; ++call) {
        EXPECT_EQ(first, rsa::blindedPrivateOperation(crtKeyOf(key), generator, x));
        // The first call above counts as well: a 1024-bit modulus has 128 bytes, so the bound is
        // 256 in the first round and 512 in the third.
        EXPECT_GE(generator.drawn, (call + 1) * key.GetModulus().ByteCount());
    }
}

// Where the result check fails, both refuse: an input not below n, and keys
// whose Chinese-remainder values are wrong (a fault in them would otherwise
// give a result that reveals a prime).
TEST(BlindedPrivateOperation, RefusesWhatFailsTheResultCheck) {
    CryptoPP::AutoSeededRandomPool pool;
    CryptoPP::InvertibleRSAFunction key;
    key.Initialize(pool, 1024, Integer(65537L));
    const Integer& n = key.GetModulus();
    const Integer& p = key.GetPrime1();
    const Integer& q = key.GetPrime2();
    const Integer& dp = key.GetModPrime1PrivateExponent();
    const Integer& dq = key.GetModPrime2PrivateExponent();
    const Integer& u = key.GetMultiplicativeInverseOfPrime2ModPrime1();
    // Initialize stores these values without checking them against each other, so an inconsistent
    // key can be built. Steps of two keep the altered values odd like the right ones.
    auto variant = [&](const Integer& badP, const Integer& badDp, const Integer& badDq) {
        CryptoPP::InvertibleRSAFunction changed;
        changed.Initialize(n, key.GetPublicExponent(), key.GetPrivateExponent(), badP, q, badDp, badDq, u);
        return changed;
    };
    // Starts at 2 because 0 and 1 keep their value under any positive exponent and would hide a
    // wrong dp or dq.
    Integer x(pool, Integer::Two(), n - 1);
    struct Case {
        const char* what;
        CryptoPP::InvertibleRSAFunction key;
        Integer x;
    } cases[] = {
        {"x = n", key, n},
        {"x beyond n", key, n + x},
        {"dp wrong", variant(p, dp + 2, dq), x},
        {"dq wrong", variant(p, dp, dq - 2), x},
        {"p wrong", variant(p + 2, dp, dq), x},
    };
    // For x = n the power is 0, and 0 raised to e gives 0, not n; for n + x the check gets back x.
    // Both differ from the input.
    for (const Case& c : cases) {
        EXPECT_THROW(rsa::blindedPrivateOperation(crtKeyOf(c.key), pool, c.x), CryptoPP::Exception) << c.what;
        EXPECT_THROW(c.key.CalculateInverse(pool, c.x), CryptoPP::Exception) << c.what;
    }
}

// Parts whose "primes" share a factor leave no blinding value prime to n:
// the draws end, and the key is refused.
TEST(BlindedPrivateOperation, RefusesPrimesThatShareAFactor) {
    CryptoPP::AutoSeededRandomPool pool;
    // With p = 9 and q = 3 the exponents still fit: 5 * 5 = 25 is 1 modulo 8, and 5 * 1 is 1
    // modulo 2. But 3 has no inverse modulo 9.
    const rsa::CrtKey key{Integer(27L), Integer(5L), Integer(9L), Integer(3L), Integer(5L), Integer(1L)};
    EXPECT_THROW(rsa::blindedPrivateOperation(key, pool, Integer(2L)), CryptoPP::Exception);
}

TEST(InverseOfMasked, AgreesWithTheLibrarysInverse) {
    CryptoPP::AutoSeededRandomPool pool;
    std::vector<std::pair<Integer, Integer>> cases = {
        {Integer(3L), Integer(7L)}, {Integer(6L), Integer(15L)}, {Integer::Zero(), Integer(9L)},
        {Integer(10L), Integer(3L)}, {Integer(5L), Integer(8L)},
    };
    for (unsigned bits : {8u, 64u, 65u, 1024u, 2048u, 4096u}) {
        for (int i = 0; i < 20; ++i) {
            Integer m(pool, bits);
            m.SetBit(0);
            m.SetBit(bits - 1);  // odd moduli of that size, as a key's n is
            Integer a(pool, Integer::Zero(), m * 2);  // some above m, some sharing a factor with it
            // If 3 divides m this is m itself, which has no inverse (135 gives 135); otherwise it
            // lies 1 or 2 below m and has one (143 gives 141, with inverse 71).
            if (i % 5 == 0) a = m / Integer(3L) * 3;
            cases.emplace_back(a, m);
        }
    }
    for (const auto& [a, m] : cases) {
        rsa::Number inverse = rsa::newNumber();
        bool found = rsa::inverseOfMasked(inverse.get(), rsa::numberOf(a).get(), rsa::numberOf(m).get());
        Integer expected = a.InverseMod(m);
        // InverseMod returns zero where no inverse exists, so a nonzero value is the expected
        // verdict.
        EXPECT_EQ(expected.NotZero(), found) << a << " mod " << m;
        if (found) {
            EXPECT_EQ(expected, rsa::integerOf(inverse.get())) << a << " mod " << m;
        }
    }
}

}  // namespace

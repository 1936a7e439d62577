#include "rsa/blinded_private_operation.h"

#include <optional>

#include "rsa/masked_inverse.h"
#include "rsa/prepared_key.h"
#include "rsa/secret_number.h"

namespace rsa {
namespace {

using CryptoPP::Integer;

// A draw fails only when r or the mask shares a factor with n: for a real
// key that never happens, and a degenerate one is refused instead of
// searched on.
constexpr int kMostDraws = 64;

// a * b mod m for a and b below m: Montgomery's product a * b / R, taken
// back out of the form by a product with R^2.
void multiplyModulo(BIGNUM* result, const BIGNUM* a, const BIGNUM* b, const Modulus& m, BN_CTX* context) {
    Number reduced = newNumber();
    require(BN_mod_mul_montgomery(reduced.get(), a, b, m.field.get(), context));
    require(BN_to_montgomery(result, reduced.get(), m.field.get(), context));
}

Number productModulo(const BIGNUM* a, const BIGNUM* b, const Modulus& m, BN_CTX* context) {
    Number product = newNumber();
    multiplyModulo(product.get(), a, b, m, context);
    return product;
}

// r^e and r^-1 mod n, and the coefficient q^-1 mod p.
struct Blinding {
    Number factor, factorInverse, coefficient;
};

Number drawBelow(const Integer& n, CryptoPP::RandomNumberGenerator& rng) {
    Integer value;
    value.Randomize(rng, Integer::One(), n - Integer::One());
    return numberOf(value);
}

// One inverse modulo n serves all three: with a = r (p + q) m for a random
// mask m, a is uniformly random, so the fast inverse's timing tells nothing
// of r or the primes; m / a is then (r (p + q))^-1, and (p + q)^-1 mod p is
// q^-1 mod p. Nothing when a draw shares a factor with n.
std::optional<Blinding> drawBlinding(const PreparedKey& key, CryptoPP::RandomNumberGenerator& rng, BN_CTX* context) {
    Number r = drawBelow(key.modulus, rng);
    Number mask = drawBelow(key.modulus, rng);
    Number blindedSum = productModulo(r.get(), key.primeSum.get(), key.n, context);
    Number masked = productModulo(blindedSum.get(), mask.get(), key.n, context);
    Number maskedInverse = newNumber();
    if (!inverseOfMasked(maskedInverse.get(), masked.get(), key.n.value.get())) {
        return std::nullopt;
    }
    Number bothInverse = productModulo(mask.get(), maskedInverse.get(), key.n, context);
    Number sumInverse = productModulo(r.get(), bothInverse.get(), key.n, context);

    Blinding blinding{newNumber(), productModulo(key.primeSum.get(), bothInverse.get(), key.n, context), newNumber()};
    require(BN_nnmod(blinding.coefficient.get(), sumInverse.get(), key.p.value.get(), context));
    require(BN_mod_exp_mont(blinding.factor.get(), r.get(), key.e.get(), key.n.value.get(), context,
                            key.n.field.get()));
    return blinding;
}

// OpenSSL 3.0 pairs the halves' exponentiations (AVX-512 IFMA) only for
// 1024-bit primes; above, it runs them one after the other.
constexpr int kLargestPairedPrimeBits = 1024;

// yp = zp^dp mod p and yq = zq^dq mod q, both in constant time: larger
// halves side by side on the worker when it is free, others in one call.
void raiseBothHalves(BIGNUM* yp, const BIGNUM* zp, BIGNUM* yq, const BIGNUM* zq, const PreparedKey& key,
                     HalfWorker* worker, BN_CTX* context) {
    if (worker == nullptr || BN_num_bits(key.p.value.get()) <= kLargestPairedPrimeBits) {
        require(BN_mod_exp_mont_consttime_x2(yp, zp, key.dp.get(), key.p.value.get(), key.p.field.get(), yq, zq,
                                             key.dq.get(), key.q.value.get(), key.q.field.get(), context));
        return;
    }
    worker->runTogether(
        [&] {
            require(BN_mod_exp_mont_consttime(yp, zp, key.dp.get(), key.p.value.get(), context, key.p.field.get()));
        },
        [&] {
            NumberContext own = newNumberContext();  // a context serves one thread
            require(BN_mod_exp_mont_consttime(yq, zq, key.dq.get(), key.q.value.get(), own.get(), key.q.field.get()));
        });
}

// z^d mod n from z mod p raised to dp and z mod q raised to dq, joined by
// Garner's step: y = yq + q ((yp - yq) q^-1 mod p).
Number raiseThroughPrimes(const BIGNUM* z, const PreparedKey& key, const BIGNUM* coefficient, HalfWorker* worker,
                          BN_CTX* context) {
    Number zp = newNumber(), zq = newNumber(), yp = newNumber(), yq = newNumber();
    require(BN_nnmod(zp.get(), z, key.p.value.get(), context));
    require(BN_nnmod(zq.get(), z, key.q.value.get(), context));
    raiseBothHalves(yp.get(), zp.get(), yq.get(), zq.get(), key, worker, context);
    Number difference = newNumber();
    require(BN_mod_sub(difference.get(), yp.get(), yq.get(), key.p.value.get(), context));
    Number h = productModulo(difference.get(), coefficient, key.p, context);
    Number y = newNumber();
    require(BN_mul(y.get(), h.get(), key.q.value.get(), context));
    require(BN_add(y.get(), y.get(), yq.get()));
    return y;
}

}  // namespace

Integer blindedPrivateOperation(const PreparedKey& key, CryptoPP::RandomNumberGenerator& rng, const Integer& x,
                                HalfWorker* worker) {
    NumberContext numberContext = newNumberContext();
    BN_CTX* context = numberContext.get();

    std::optional<Blinding> blinding;
    for (int draw = 0; !blinding; ++draw) {
        if (draw == kMostDraws) {
            throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR,
                                      "InvertibleRSAFunction: no blinding factor prime to the modulus");
        }
        blinding = drawBlinding(key, rng, context);
    }

    // An x not below n is reduced here and refused by the check.
    Number input = numberOf(x);
    Number reduced = newNumber();
    require(BN_nnmod(reduced.get(), input.get(), key.n.value.get(), context));
    Number blinded = productModulo(reduced.get(), blinding->factor.get(), key.n, context);
    Number raised = raiseThroughPrimes(blinded.get(), key, blinding->coefficient.get(), worker, context);
    Number y = productModulo(raised.get(), blinding->factorInverse.get(), key.n, context);

    Number check = newNumber();
    require(BN_mod_exp_mont(check.get(), y.get(), key.e.get(), key.n.value.get(), context, key.n.field.get()));
    if (BN_cmp(check.get(), input.get()) != 0) {
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR,
                                  "InvertibleRSAFunction: computational error during private key operation");
    }
    return integerOf(y.get());
}

Integer blindedPrivateOperation(const CrtKey& key, CryptoPP::RandomNumberGenerator& rng, const Integer& x) {
    return blindedPrivateOperation(*prepareKey(key), rng, x, nullptr);
}

}  // namespace rsa

// OpenSSL's big numbers, as the private-key arithmetic holds them: made
// with BN_secure_new (secure-heap memory, which the library clears when it
// frees it, also where no secure heap was set up), the secrets marked for
// the library's constant-time paths, each freed with BN_clear_free on every
// path.
#pragma once

#include <memory>

#include <cryptopp/integer.h>
#include <openssl/bn.h>

namespace rsa {

struct ClearFreeNumber {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
struct FreeNumberContext {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
struct FreeMontgomeryField {
    void operator()(BN_MONT_CTX* field) const { BN_MONT_CTX_free(field); }
};

using Number = std::unique_ptr<BIGNUM, ClearFreeNumber>;
// Its scratch numbers are wiped too; one per call, never shared.
using NumberContext = std::unique_ptr<BN_CTX, FreeNumberContext>;
// A modulus in Montgomery form; the library clears its copy of the modulus.
using MontgomeryField = std::unique_ptr<BN_MONT_CTX, FreeMontgomeryField>;

// Throws when an OpenSSL call failed (0), after taking the library's error
// reports off this thread's queue: the caller may be an OpenSSL program
// that reads that queue itself.
void require(int result);

Number newNumber();
// A prime or a private exponent: operations on it take the library's
// constant-time paths.
Number secretNumberOf(const CryptoPP::Integer& value);
// Any other value, wiped all the same. A random blinding value needs no
// mark: it is raised only to the public e, and the exponentiation's memory
// pattern follows the exponent alone; the constant-time path would cost
// five times as much there.
Number numberOf(const CryptoPP::Integer& value);
CryptoPP::Integer integerOf(const BIGNUM* number);

NumberContext newNumberContext();
// The modulus must be odd.
MontgomeryField montgomeryFieldOf(const BIGNUM* modulus, BN_CTX* context);

}  // namespace rsa

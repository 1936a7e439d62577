// The RSA private-key operation on a rebuilt key, blinded at every call.
#pragma once

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>

#include "rsa/half_worker.h"
#include "rsa/prepared_key.h"
#include "rsa/private_key.h"

namespace rsa {

// y = x^d mod n, what Crypto++'s CalculateInverse gives for the same key:
// a blinding factor r is drawn from rng, x * r^e is raised to d through the
// Chinese remainder theorem and unblinded with r^-1, and y is checked by
// raising it to e modulo n. Throws as CalculateInverse does when the check
// fails (x not below n, a damaged key, a fault in the arithmetic).
//
// The arithmetic is OpenSSL's: both halves in one constant-time call
// (BN_mod_exp_mont_consttime_x2, which runs them side by side where the
// processor has the instructions for it), every secret in wiped memory.
// The one inverse of the call is taken modulo the public n, of a value made
// uniformly random by a second factor, so that the fast inverse's
// variable timing tells nothing; it gives r^-1 and q^-1 mod p at once.
// Halves above 1024 bits, which OpenSSL does not pair, are raised side by
// side on `worker` when it is given and free. Nothing of the call outlives
// it; the key may be shared by calls at once.
CryptoPP::Integer blindedPrivateOperation(const PreparedKey& key, CryptoPP::RandomNumberGenerator& rng,
                                          const CryptoPP::Integer& x, HalfWorker* worker);
// The same on a key prepared for this call alone, on this thread alone.
CryptoPP::Integer blindedPrivateOperation(const CrtKey& key, CryptoPP::RandomNumberGenerator& rng,
                                          const CryptoPP::Integer& x);

}  // namespace rsa

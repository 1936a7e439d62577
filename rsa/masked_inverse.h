// The one inverse of the private-key operation.
#pragma once

#include <openssl/bn.h>

namespace rsa {

// result = value^-1 mod modulus; false when there is none. GMP's inverse:
// at 2048 bits a tenth of the time of OpenSSL's or Crypto++'s. Its time
// depends on its inputs, so only a value that says nothing may come here:
// one made uniformly random by a secret mask, modulo the public n.
bool inverseOfMasked(BIGNUM* result, const BIGNUM* value, const BIGNUM* modulus);

}  // namespace rsa

// A rebuilt private key in the form the private-key operation works on.
#pragma once

#include <memory>

#include <cryptopp/integer.h>

#include "rsa/private_key.h"
#include "rsa/secret_number.h"

namespace rsa {

// A modulus of the operation with its Montgomery form.
struct Modulus {
    Modulus(Number number, BN_CTX* context);
    Number value;
    MontgomeryField field;
};

// OpenSSL's numbers of one key, the secrets marked for the constant-time
// paths, all wiped when the key goes. Read-only once made, so threads may
// share one, as OpenSSL's own keys are shared; every call brings its own
// scratch context.
struct PreparedKey {
    PreparedKey(const CrtKey& key, BN_CTX* context);

    CryptoPP::Integer modulus;  // n again, for the input check and the blinding draws
    Modulus n, p, q;
    Number e, dp, dq;
    Number primeSum;  // p + q: q modulo p, p modulo q, so prime to n
};

std::shared_ptr<const PreparedKey> prepareKey(const CrtKey& key);

}  // namespace rsa

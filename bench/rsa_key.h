// The RSA keys that the driver and every peer work with in one run: made
// once by OpenSSL, imported into each, so all of them compute the same thing.
#pragma once

#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace bench {

using Bytes = std::vector<unsigned char>;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct RsaKey {
    int bits = 0;
    Pkey pkey;
    // Big-endian unsigned components, as a host hands them to PutKeyPair
    // and to a PKCS#11 token.
    Bytes n, e, d, p, q, dp, dq, qinv;
    // A PKCS #1 v1.5 encryption block of `message`, encrypted with the
    // public key: the input of every private-key operation timed.
    Bytes message;
    Bytes ciphertext;
};

// A new key of `bits` with the public exponent `e`, its components and a
// ciphertext to work on.
RsaKey makeRsaKey(int bits, unsigned long publicExponent);

// A new OpenSSL key of `bits` with public exponent `e`: OpenSSL's own key
// generation, the peer of GenerateKeyPair.
Pkey generateOpenSslKey(int bits, unsigned long publicExponent);

// Leading zero bytes dropped: the driver's results are minimal big-endian.
Bytes withoutLeadingZeros(const Bytes& value);

}  // namespace bench

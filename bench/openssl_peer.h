// OpenSSL's raw RSA private-key operation with the key and its context kept
// from call to call: the fastest a cached-key library gets on this machine.
#pragma once

#include <memory>

#include "bench/rsa_key.h"

namespace bench {

class OpenSslPrivateKey {
public:
    explicit OpenSslPrivateKey(EVP_PKEY* key);
    ~OpenSslPrivateKey();
    OpenSslPrivateKey(const OpenSslPrivateKey&) = delete;
    OpenSslPrivateKey& operator=(const OpenSslPrivateKey&) = delete;

    // x to the power d modulo n, modulus-length big-endian (no padding).
    Bytes apply(const Bytes& input);

private:
    EVP_PKEY_CTX* context_ = nullptr;
    Bytes output_;
};

}  // namespace bench

/*
 * Prepares one unpadded RSA decryption context per key and reuses it, with its output buffer, for
 * each call.
 */
#include "bench/openssl_peer.h"

#include <openssl/rsa.h>

#include <stdexcept>

namespace bench {

OpenSslPrivateKey::OpenSslPrivateKey(EVP_PKEY* key) : context_(EVP_PKEY_CTX_new(key, nullptr)) {
    if (context_ == nullptr || EVP_PKEY_decrypt_init(context_) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context_, RSA_NO_PADDING) != 1) {
        // Freed here because the destructor does not run when a constructor throws; a null context
        // is accepted.
        EVP_PKEY_CTX_free(context_);
        throw std::runtime_error("OpenSSL: raw private-key context");
    }
    output_.resize(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
}

OpenSslPrivateKey::~OpenSslPrivateKey() {
    EVP_PKEY_CTX_free(context_);
}

Bytes OpenSslPrivateKey::apply(const Bytes& input) {
    // Goes in as the buffer's capacity and comes back as the bytes written. The shared buffer and
    // context mean one object serves one thread at a time.
    std::size_t length = output_.size();
    if (EVP_PKEY_decrypt(context_, output_.data(), &length, input.data(), input.size()) != 1) {
        throw std::runtime_error("OpenSSL: raw private-key operation");
    }
    return Bytes(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace bench

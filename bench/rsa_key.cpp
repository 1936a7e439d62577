/*
 * Makes an RSA key with OpenSSL and lays out its numbers as plain byte strings, so that other
 * libraries can be given the same key. It also encrypts a fixed message under that key, which
 * gives the parties a common input and a known answer. Each OpenSSL call is checked through one
 * helper that throws, so a key that is returned is complete.
 */
#include "bench/rsa_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace bench {
namespace {

struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

void require(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("OpenSSL: ") + what);
    }
}

// The null pointer makes OpenSSL allocate the number, which is then freed here, wiped because it
// may be a private part. The bytes are big-endian without leading zeros, so a component can be
// shorter than its nominal size.
Bytes component(EVP_PKEY* key, const char* name) {
    BIGNUM* value = nullptr;
    require(EVP_PKEY_get_bn_param(key, name, &value) == 1, name);
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(value)));
    BN_bn2bin(value, bytes.data());
    BN_clear_free(value);
    return bytes;
}

}  // namespace

Pkey generateOpenSslKey(int bits, unsigned long publicExponent) {
    PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    require(context != nullptr, "key context");
    require(EVP_PKEY_keygen_init(context.get()) == 1, "keygen init");
    require(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) == 1, "key size");
    BIGNUM* exponent = BN_new();
    require(exponent != nullptr && BN_set_word(exponent, publicExponent) == 1, "exponent");
    // OpenSSL copies the exponent, so it is freed at once, and the result is checked afterwards so
    // that a throw does not leak it.
    int set = EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent);
    BN_free(exponent);
    require(set == 1, "public exponent");
    EVP_PKEY* key = nullptr;
    require(EVP_PKEY_generate(context.get(), &key) == 1, "key generation");
    return Pkey(key);
}

RsaKey makeRsaKey(int bits, unsigned long publicExponent) {
    RsaKey key;
    key.bits = bits;
    key.pkey = generateOpenSslKey(bits, publicExponent);
    EVP_PKEY* pkey = key.pkey.get();
    key.n = component(pkey, OSSL_PKEY_PARAM_RSA_N);
    key.e = component(pkey, OSSL_PKEY_PARAM_RSA_E);
    key.d = component(pkey, OSSL_PKEY_PARAM_RSA_D);
    key.p = component(pkey, OSSL_PKEY_PARAM_RSA_FACTOR1);
    key.q = component(pkey, OSSL_PKEY_PARAM_RSA_FACTOR2);
    key.dp = component(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT1);
    key.dq = component(pkey, OSSL_PKEY_PARAM_RSA_EXPONENT2);
    key.qinv = component(pkey, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);

    // A session key's worth of message, as a host decrypts it.
    key.message.resize(32);
    for (std::size_t i = 0; i < key.message.size(); ++i) {
        key.message[i] = static_cast<unsigned char>(0xA0 + i);
    }
    PkeyContext context(EVP_PKEY_CTX_new(pkey, nullptr));
    require(context != nullptr && EVP_PKEY_encrypt_init(context.get()) == 1, "encrypt init");
    require(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1, "padding");
    std::size_t length = 0;
    // With no output buffer this call just reports the largest size needed; the second call
    // encrypts and sets the actual length.
    require(EVP_PKEY_encrypt(context.get(), nullptr, &length, key.message.data(), key.message.size()) == 1,
            "encrypt size");
    key.ciphertext.resize(length);
    require(EVP_PKEY_encrypt(context.get(), key.ciphertext.data(), &length, key.message.data(),
                             key.message.size()) == 1,
            "encrypt");
    key.ciphertext.resize(length);
    return key;
}

// Keeps the last byte even if it is zero: 00 00 05 becomes 05, 00 00 becomes 00, and an empty
// value stays empty.
Bytes withoutLeadingZeros(const Bytes& value) {
    std::size_t first = 0;
    while (first + 1 < value.size() && value[first] == 0) {
        ++first;
    }
    return Bytes(value.begin() + static_cast<std::ptrdiff_t>(first), value.end());
}

}  // namespace bench

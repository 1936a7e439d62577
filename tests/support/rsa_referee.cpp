/*
 * Wraps OpenSSL's key, big number and digest calls so that tests can pass plain byte vectors in
 * and out. Numbers enter through bnOf and leave through bytesOf, as unsigned big-endian bytes
 * without leading zeros. OpenSSL objects are held by owning pointers, so an exception from require
 * releases them on the way out. The two parsers and the signature check answer with null or false
 * for input that does not fit, where the other calls throw.
 */
#include "tests/support/rsa_referee.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <map>
#include <stdexcept>

namespace testing_support {
namespace {

struct BnFree {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("OpenSSL: ") + what);
    }
}

Bn bnOf(const Bytes& bytes) {
    Bn number(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    require(number != nullptr, "BN_bin2bn");
    return number;
}

Bytes bytesOf(const BIGNUM* number) {
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    // OpenSSL counts zero as having no bytes, so zero is written out as one byte 00.
    return bytes.empty() ? Bytes{0x00} : bytes;
}

Bytes parameterOf(const EVP_PKEY* key, const char* name) {
    // Must start as null: OpenSSL then allocates the number, and the caller has to free it.
    BIGNUM* value = nullptr;
    require(EVP_PKEY_get_bn_param(key, name, &value) == 1, name);
    Bn owned(value);
    return bytesOf(owned.get());
}

}  // namespace

Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    // Takes two digits at a time: "01FF" gives 01 and FF. A single digit left at the end is passed
    // over.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string toHex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

// The last byte is kept even when it is zero: 00 00 05 becomes 05, 00 00 becomes 00, and an empty
// value stays empty.
Bytes minimal(const Bytes& value) {
    std::size_t first = 0;
    while (first + 1 < value.size() && value[first] == 0x00) ++first;
    return Bytes(value.begin() + static_cast<long>(first), value.end());
}

// Strips before padding, so the old width does not matter: 00 00 05 widened to 2 is 00 05. A value
// longer than the length is returned whole, not cut.
Bytes widened(const Bytes& value, std::size_t length) {
    Bytes bytes = minimal(value);
    if (bytes.size() < length) bytes.insert(bytes.begin(), length - bytes.size(), 0x00);
    return bytes;
}

ReferenceKey ReferenceKey::generate(int bits, unsigned publicExponentValue) {
    KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    require(context != nullptr && EVP_PKEY_keygen_init(context.get()) == 1, "keygen init");
    // The size and the exponent can be set only after keygen_init, and must be set before the key
    // is made.
    require(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) == 1, "keygen bits");
    Bn exponent(BN_new());
    BN_set_word(exponent.get(), publicExponentValue);
    // The set1 call copies the exponent, so this function still frees its own.
    require(EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) == 1, "keygen exponent");
    EVP_PKEY* made = nullptr;
    require(EVP_PKEY_keygen(context.get(), &made) == 1, "keygen");
    ReferenceKey key;
    // Ownership is taken before the parameters are read, since each of those reads may throw.
    key.key.reset(made);
    key.modulus = parameterOf(made, OSSL_PKEY_PARAM_RSA_N);
    key.publicExponent = parameterOf(made, OSSL_PKEY_PARAM_RSA_E);
    key.privateExponent = parameterOf(made, OSSL_PKEY_PARAM_RSA_D);
    key.prime1 = parameterOf(made, OSSL_PKEY_PARAM_RSA_FACTOR1);
    key.prime2 = parameterOf(made, OSSL_PKEY_PARAM_RSA_FACTOR2);
    return key;
}

EvpKey parsePublicKeyObject(const Bytes& der) {
    const unsigned char* cursor = der.data();
    EvpKey key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(der.size())));
    // A key of another type is freed here by its owning pointer, and the caller sees the same null
    // as for bad DER.
    if (key == nullptr || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        return nullptr;
    }
    return key;
}

bool parseDerInteger(const Bytes& der, Bytes& value) {
    const unsigned char* cursor = der.data();
    ASN1_INTEGER* integer = d2i_ASN1_INTEGER(nullptr, &cursor, static_cast<long>(der.size()));
    if (integer == nullptr) {
        return false;
    }
    Bn number(ASN1_INTEGER_to_BN(integer, nullptr));
    ASN1_INTEGER_free(integer);
    // Parsing moved the cursor past the INTEGER, so it stands at the end of the input only when
    // nothing follows. The value is written only after these checks, so on false the caller's
    // bytes are unchanged.
    if (number == nullptr || BN_is_negative(number.get()) || cursor != der.data() + der.size()) {
        return false;
    }
    value = bytesOf(number.get());
    return true;
}

Bytes modulusOf(const EVP_PKEY* key) {
    return parameterOf(key, OSSL_PKEY_PARAM_RSA_N);
}

Bytes publicExponentOf(const EVP_PKEY* key) {
    return parameterOf(key, OSSL_PKEY_PARAM_RSA_E);
}

Bytes publicKeyObjectOf(const EVP_PKEY* key) {
    // With a null pointer i2d_PUBKEY allocates the buffer itself, which is why it goes back
    // through OPENSSL_free.
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(const_cast<EVP_PKEY*>(key), &der);
    require(length > 0, "i2d_PUBKEY");
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

Bytes encryptPkcs1(const EVP_PKEY* key, const Bytes& message) {
    KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(key), nullptr));
    require(context != nullptr && EVP_PKEY_encrypt_init(context.get()) == 1, "encrypt init");
    require(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1, "padding");
    std::size_t length = 0;
    // Without an output buffer the call only reports the largest size needed. The second call
    // writes the cipher and sets the true length. The padding takes at least 11 bytes, so a
    // 256-byte modulus has room for a message of up to 245.
    require(EVP_PKEY_encrypt(context.get(), nullptr, &length, message.data(), message.size()) == 1,
            "encrypt length");
    Bytes cipher(length);
    require(EVP_PKEY_encrypt(context.get(), cipher.data(), &length, message.data(), message.size()) == 1,
            "encrypt");
    cipher.resize(length);
    return cipher;
}

bool verifySha256Signature(const EVP_PKEY* key, const Bytes& message, const Bytes& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Belongs to the digest context, which frees it; it must not be freed here.
    EVP_PKEY_CTX* keyContext = nullptr;
    require(EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr,
                                 const_cast<EVP_PKEY*>(key)) == 1,
            "verify init");
    require(EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) == 1, "padding");
    // A mismatch gives 0 and other errors may give a negative number, so only 1 counts as a valid
    // signature.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

Bytes modularPower(const Bytes& base, const Bytes& exponent, const Bytes& modulus) {
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    Bn result(BN_new());
    // The temporary numbers live until the whole statement ends, so the pointers hold during the
    // call. For example, 5^3 mod 13 is 125 mod 13, which is 8.
    require(BN_mod_exp(result.get(), bnOf(base).get(), bnOf(exponent).get(), bnOf(modulus).get(),
                       context.get()) == 1,
            "BN_mod_exp");
    return bytesOf(result.get());
}

Bytes modularInverse(const Bytes& value, const Bytes& modulus) {
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    // A null first argument makes OpenSSL allocate the result. It returns null when value and
    // modulus share a factor. The inverse of 3 modulo 11 is 4, as 12 mod 11 is 1.
    Bn inverse(BN_mod_inverse(nullptr, bnOf(value).get(), bnOf(modulus).get(), context.get()));
    require(inverse != nullptr, "BN_mod_inverse");
    return bytesOf(inverse.get());
}

// This d works like the one modulo the lcm but can be larger. With p = 5, q = 11 and e = 3, the
// product 4 * 10 = 40 gives d = 27, while lcm(4, 10) = 20 gives 7.
Bytes privateExponentModuloTotient(const ReferenceKey& key) {
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), BN_CTX_free);
    Bn p = bnOf(key.prime1), q = bnOf(key.prime2);
    BN_sub_word(p.get(), 1);
    BN_sub_word(q.get(), 1);
    Bn totient(BN_new());
    require(BN_mul(totient.get(), p.get(), q.get(), context.get()) == 1, "BN_mul");
    Bn d(BN_mod_inverse(nullptr, bnOf(key.publicExponent).get(), totient.get(), context.get()));
    require(d != nullptr, "BN_mod_inverse");
    return bytesOf(d.get());
}

Bytes digestOf(const std::string& name, const Bytes& message) {
    const EVP_MD* md = EVP_get_digestbyname(name.c_str());
    // An unknown name must stop here, before the digest's size is asked for.
    require(md != nullptr, "digest name");
    Bytes digest(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned length = 0;
    require(EVP_Digest(message.data(), message.size(), digest.data(), &length, md, nullptr) == 1, "digest");
    return digest;
}

Bytes digestInfoOf(const std::string& name, const Bytes& digest) {
    // The DER prefixes of RFC 8017, section 9.2, note 1.
    static const std::map<std::string, std::string> prefixes = {
        {"SHA-1", "3021300906052B0E03021A05000414"},
        {"SHA-224", "302D300D06096086480165030402040500041C"},
        {"SHA-256", "3031300D060960864801650304020105000420"},
        {"SHA-384", "3041300D060960864801650304020205000430"},
        {"SHA-512", "3051300D060960864801650304020305000440"},
    };
    // The last prefix byte is the digest's length, such as 20 hex for the 32 bytes of SHA-256, so
    // the digest passed in must have just that length. A name outside the table makes at() throw.
    Bytes info = fromHex(prefixes.at(name));
    info.insert(info.end(), digest.begin(), digest.end());
    return info;
}

Bytes signatureBlock(const Bytes& digestInfo, std::size_t modulusLength) {
    // The 11 bytes are 00, 01 and the closing 00, plus the eight FF bytes that the padding needs
    // at least.
    require(digestInfo.size() + 11 <= modulusLength, "modulus too short for the digest");
    Bytes block{0x00, 0x01};
    // For SHA-256 the DigestInfo is 19 + 32 = 51 bytes, so a 256-byte modulus gets 202 bytes of
    // FF: 2 + 202 + 1 + 51 = 256.
    block.insert(block.end(), modulusLength - digestInfo.size() - 3, 0xFF);
    block.push_back(0x00);
    block.insert(block.end(), digestInfo.begin(), digestInfo.end());
    return block;
}

}  // namespace testing_support

/*
 * Carries integers between Crypto++ and OpenSSL as unsigned big-endian bytes, and makes the
 * OpenSSL objects the arithmetic uses. Both conversions to a Number share one helper and differ
 * only in the constant-time flag. An object that cannot be made ends in std::bad_alloc, a failed
 * operation in std::runtime_error; either way this thread's OpenSSL error queue is emptied first.
 */
#include "rsa/secret_number.h"

#include <new>
#include <stdexcept>

#include <cryptopp/secblock.h>
#include <openssl/err.h>

namespace rsa {
namespace {

// What the library made, or out of memory.
template <typename Held>
Held madeOrThrow(Held held) {
    if (!held) {
        ERR_clear_error();
        throw std::bad_alloc();
    }
    return held;
}

Number numberMarkedOf(const CryptoPP::Integer& value, bool secret) {
    Number number = newNumber();
    if (secret) {
        BN_set_flags(number.get(), BN_FLG_CONSTTIME);
    }
    // The bytes pass only through memory that is wiped when freed.
    CryptoPP::SecByteBlock bytes(value.MinEncodedSize(CryptoPP::Integer::UNSIGNED));
    value.Encode(bytes, bytes.size(), CryptoPP::Integer::UNSIGNED);
    // Fills the number already owned here, so nothing new needs freeing; 65537 arrives as the
    // bytes 01 00 01.
    require(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), number.get()) != nullptr);
    return number;
}

}  // namespace

void require(int result) {
    if (result == 0) {
        ERR_clear_error();
        throw std::runtime_error("OpenSSL big-number arithmetic failed");
    }
}

Number newNumber() {
    return madeOrThrow(Number(BN_secure_new()));
}

Number secretNumberOf(const CryptoPP::Integer& value) {
    return numberMarkedOf(value, true);
}

Number numberOf(const CryptoPP::Integer& value) {
    return numberMarkedOf(value, false);
}

CryptoPP::Integer integerOf(const BIGNUM* number) {
    CryptoPP::SecByteBlock bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    // Zero takes no bytes in OpenSSL, so there is nothing to decode.
    if (bytes.empty()) {
        return CryptoPP::Integer::Zero();
    }
    BN_bn2bin(number, bytes.data());
    return CryptoPP::Integer(bytes.data(), bytes.size(), CryptoPP::Integer::UNSIGNED);
}

NumberContext newNumberContext() {
    return madeOrThrow(NumberContext(BN_CTX_secure_new()));
}

MontgomeryField montgomeryFieldOf(const BIGNUM* modulus, BN_CTX* context) {
    MontgomeryField field = madeOrThrow(MontgomeryField(BN_MONT_CTX_new()));
    // The context copies the modulus, so the caller may free its own afterwards.
    require(BN_MONT_CTX_set(field.get(), modulus, context));
    return field;
}

}  // namespace rsa

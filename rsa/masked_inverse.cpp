/*
 * Carries OpenSSL numbers into GMP and the inverse back as big-endian byte strings, held on the
 * way in blocks that are wiped when freed.
 */
#include "rsa/masked_inverse.h"

#include <gmp.h>

#include <cryptopp/secblock.h>

#include "platform/wipe.h"
#include "rsa/secret_number.h"

namespace rsa {
namespace {

// A GMP integer, its limbs cleared before they go back to GMP.
class GmpInteger {
public:
    GmpInteger() { mpz_init(value_); }
    ~GmpInteger() {
        std::size_t limbs = mpz_size(value_);
        // A zero value has no limbs in use, so there is nothing to clear.
        if (limbs > 0) {
            platform::wipeMemory(mpz_limbs_modify(value_, static_cast<mp_size_t>(limbs)), limbs * sizeof(mp_limb_t));
        }
        mpz_clear(value_);
    }
    GmpInteger(const GmpInteger&) = delete;
    GmpInteger& operator=(const GmpInteger&) = delete;

    mpz_ptr get() { return value_; }

    // Delegating to the default constructor makes the object complete before this body runs, so
    // the destructor still releases value_ if the buffer's allocation throws.
    explicit GmpInteger(const BIGNUM* number) : GmpInteger() {
        CryptoPP::SecByteBlock bytes(static_cast<std::size_t>(BN_num_bytes(number)));
        BN_bn2bin(number, bytes.data());
        mpz_import(value_, bytes.size(), 1, 1, 0, 0, bytes.data());
    }

    void copyTo(BIGNUM* number) const {
        // Rounds the bit count up to whole bytes: 9 bits give (9 + 7) / 8 = 2.
        CryptoPP::SecByteBlock bytes((mpz_sizeinbase(value_, 2) + 7) / 8);
        std::size_t written = 0;
        mpz_export(bytes.data(), &written, 1, 1, 0, 0, value_);
        require(BN_bin2bn(bytes.data(), static_cast<int>(written), number) != nullptr);
    }

private:
    mpz_t value_;
};

}  // namespace

bool inverseOfMasked(BIGNUM* result, const BIGNUM* value, const BIGNUM* modulus) {
    GmpInteger a(value), m(modulus), inverse;
    // mpz_invert returns 0 when value and modulus share a factor; result is then left unwritten.
    if (mpz_invert(inverse.get(), a.get(), m.get()) == 0) {
        return false;
    }
    inverse.copyTo(result);
    return true;
}

}  // namespace rsa

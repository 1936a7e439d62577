/*
 * Maps the mechanism numbers for SHA-1 and the SHA-2 family to what the RSA schemes need: a hash
 * object, the hash behind an MGF1 value and the DigestInfo prefix. An unknown value gives null, 0
 * or an empty result, never an exception, so callers can use the lookups as tests of support.
 */
#include "pkcs11/mechanisms/hashes.h"

#include <cryptopp/sha.h>

namespace p11 {

// Each call makes a new object with its own running state, so operations in progress do not
// disturb one another.
std::unique_ptr<CryptoPP::HashTransformation> makeHash(CK_MECHANISM_TYPE hash) {
    switch (hash) {
        case CKM_SHA_1: return std::make_unique<CryptoPP::SHA1>();
        case CKM_SHA224: return std::make_unique<CryptoPP::SHA224>();
        case CKM_SHA256: return std::make_unique<CryptoPP::SHA256>();
        case CKM_SHA384: return std::make_unique<CryptoPP::SHA384>();
        case CKM_SHA512: return std::make_unique<CryptoPP::SHA512>();
        default: return nullptr;
    }
}

CK_MECHANISM_TYPE hashOfMgf(CK_RSA_PKCS_MGF_TYPE mgf) {
    switch (mgf) {
        case CKG_MGF1_SHA1: return CKM_SHA_1;
        case CKG_MGF1_SHA224: return CKM_SHA224;
        case CKG_MGF1_SHA256: return CKM_SHA256;
        case CKG_MGF1_SHA384: return CKM_SHA384;
        case CKG_MGF1_SHA512: return CKM_SHA512;
        default: return 0;
    }
}

// messageOf appends the digest straight after these bytes, so prefix and digest must come from the
// same hash. The rules that name a hash use only these five values; for another one the result is
// empty.
Bytes digestInfoPrefix(CK_MECHANISM_TYPE hash) {
    switch (hash) {
        case CKM_SHA_1:
            return {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
        case CKM_SHA224:
            return {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                    0x65, 0x03, 0x04, 0x02, 0x04, 0x05, 0x00, 0x04, 0x1c};
        case CKM_SHA256:
            return {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        case CKM_SHA384:
            return {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                    0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
        case CKM_SHA512:
            return {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                    0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
        default: return {};
    }
}

}  // namespace p11

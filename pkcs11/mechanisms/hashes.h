// The hash functions the mechanisms name, by their CKM_ value.
#pragma once

#include <memory>

#include <cryptopp/cryptlib.h>
#include <p11-kit/pkcs11.h>

#include "pkcs11/base/bytes.h"

namespace p11 {

// CKM_SHA_1, CKM_SHA224, ... ; null for any other mechanism.
std::unique_ptr<CryptoPP::HashTransformation> makeHash(CK_MECHANISM_TYPE hash);
// The hash that MGF1 with this CKG_ value uses, as a CKM_ value; 0 if none.
CK_MECHANISM_TYPE hashOfMgf(CK_RSA_PKCS_MGF_TYPE mgf);
// The DER DigestInfo in front of a digest in a PKCS #1 v1.5 signature.
Bytes digestInfoPrefix(CK_MECHANISM_TYPE hash);

}  // namespace p11

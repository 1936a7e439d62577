// One signature, verification, encryption or decryption in progress in a
// session: the mechanism, the key, and what the data parts gave so far.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

#include "pkcs11/base/bytes.h"
#include "pkcs11/card/card.h"
#include "pkcs11/mechanisms/mechanisms.h"
#include "pkcs11/mechanisms/rsa_key.h"

namespace p11 {

struct CryptoOperation {
    CK_FLAGS purpose = 0;
    MechanismUse use;
    CK_OBJECT_HANDLE keyHandle = 0;
    std::string cardId;
    RsaPublicKey key;
    std::unique_ptr<CryptoPP::HashTransformation> hash;  // hash-and-sign mechanisms
    Bytes collected;                                      // the others: the data itself
    bool tooLong = false;
    // A decryption's result, held for the call that brings a large enough
    // buffer, and the input it belongs to.
    std::optional<CryptoPP::SecByteBlock> plaintext;
    Bytes plaintextOf;
};

// Checks the key's size against the mechanism; CKR_KEY_SIZE_RANGE or
// CKR_MECHANISM_PARAM_INVALID when they do not fit.
std::unique_ptr<CryptoOperation> startOperation(CK_FLAGS purpose, const MechanismUse& use, CK_OBJECT_HANDLE keyHandle,
                                                const std::string& cardId, const RsaPublicKey& key);

void addPart(CryptoOperation& operation, const unsigned char* data, std::size_t length);

Bytes finishSignature(Card& card, CryptoOperation& operation);
// CKR_OK or CKR_SIGNATURE_INVALID / CKR_SIGNATURE_LEN_RANGE.
CK_RV finishVerification(CryptoOperation& operation, const Bytes& signature);
Bytes encrypt(CryptoOperation& operation, const Bytes& message);
CryptoPP::SecByteBlock decrypt(Card& card, CryptoOperation& operation, const Bytes& ciphertext);

// The length a result has at most, for the client that asks first.
std::size_t resultLength(const CryptoOperation& operation);

}  // namespace p11

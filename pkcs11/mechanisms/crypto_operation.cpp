/*
 * Runs one RSA operation from its start to its result. startOperation checks the key against the
 * mechanism and fills the state; addPart then feeds either the running hash or the collected
 * bytes. finishSignature and finishVerification draw the message from that state, while encrypt
 * and decrypt take their input as an argument. Signing and decrypting send a block of modulus
 * width to the card; verifying and encrypting use the public key held in the operation.
 */
#include "pkcs11/mechanisms/crypto_operation.h"

#include <algorithm>

#include "pkcs11/mechanisms/hashes.h"
#include "pkcs11/base/module_error.h"
#include "pkcs11/mechanisms/rsa_padding.h"

namespace p11 {
namespace {

// Room a PKCS #1 v1.5 block needs around its message: 00 01|02, eight pad
// bytes at least, 00.
constexpr std::size_t kPkcs1Overhead = 11;

// The data must not be longer than width, or the subtraction wraps round to a huge size; callers
// check this first. For example, 3 bytes at width 256 get 253 zero bytes in front.
Bytes leftPadded(const Bytes& data, std::size_t width) {
    Bytes block(width - data.size(), 0);
    block.insert(block.end(), data.begin(), data.end());
    return block;
}

// The message the scheme puts in its block: the DigestInfo and digest for
// hash-and-sign, else the data as given.
Bytes messageOf(CryptoOperation& operation) {
    // Data that addPart found too long is reported here, at the end of the operation, and not by
    // the call that brought it.
    if (!operation.hash) {
        require(!operation.tooLong, CKR_DATA_LEN_RANGE);
        return operation.collected;
    }
    Bytes digest(operation.hash->DigestSize());
    // Final also restarts the hash, so the message can be drawn only once: a second call would
    // give the digest of no data.
    operation.hash->Final(digest.data());
    // PSS encodes the bare digest; the DigestInfo prefix belongs to PKCS #1 v1.5 alone.
    if (operation.use.scheme == Scheme::Pss) {
        return digest;
    }
    Bytes message = digestInfoPrefix(operation.use.rule->hash);
    message.insert(message.end(), digest.begin(), digest.end());
    return message;
}

// The hash must be one that makeHash knows, since its result is used without a null check. For PSS
// parameters readPss has made sure of that.
std::size_t hashLength(CK_MECHANISM_TYPE hash) {
    return makeHash(hash)->DigestSize();
}

}  // namespace

std::unique_ptr<CryptoOperation> startOperation(CK_FLAGS purpose, const MechanismUse& use, CK_OBJECT_HANDLE keyHandle,
                                                const std::string& cardId, const RsaPublicKey& key) {
    require(key.bits() >= kMinKeyBits && key.bits() <= kMaxKeyBits, CKR_KEY_SIZE_RANGE);
    std::size_t width = key.bytes();
    if (use.scheme == Scheme::Pss) {
        // Bytes needed for one bit less than the modulus, rounded up. A 2048-bit key gives 2054 /
        // 8 = 256; a 2049-bit key also gives 256, though its modulus takes 257 bytes.
        std::size_t emLength = (key.bits() - 1 + 7) / 8;
        // The 2 stands for the separator and trailer bytes of a PSS block. SHA-256 with a 32-byte
        // salt thus needs 32 + 32 + 2 = 66 bytes.
        require(emLength >= hashLength(use.pss.hash) + use.pss.saltLength + 2, CKR_MECHANISM_PARAM_INVALID);
    }
    if (use.scheme == Scheme::Oaep) {
        require(oaepCapacity(use.oaep, width) > 0, CKR_KEY_SIZE_RANGE);
    }
    auto operation = std::make_unique<CryptoOperation>();
    operation->purpose = purpose;
    operation->use = use;
    operation->keyHandle = keyHandle;
    operation->cardId = cardId;
    operation->key = key;
    // From here on, whether the hash pointer is set is what tells addPart and messageOf which kind
    // of mechanism they serve.
    if (use.rule->hash != 0) {
        operation->hash = makeHash(use.rule->hash);
    }
    return operation;
}

// Never reports an error itself. With a 256-byte key, parts of 200 and 100 bytes leave 200
// collected and set tooLong; later parts are then ignored, however short.
void addPart(CryptoOperation& operation, const unsigned char* data, std::size_t length) {
    if (operation.hash) {
        operation.hash->Update(data, length);
        return;
    }
    // No raw mechanism takes more than a modulus' worth of data.
    if (operation.tooLong || operation.collected.size() + length > operation.key.bytes()) {
        operation.tooLong = true;
        return;
    }
    operation.collected.insert(operation.collected.end(), data, data + length);
}

// Exact for signatures and ciphertexts, an upper bound for decrypted data, which is shorter once
// its padding is gone.
std::size_t resultLength(const CryptoOperation& operation) {
    return operation.key.bytes();
}

Bytes finishSignature(Card& card, CryptoOperation& operation) {
    std::size_t width = operation.key.bytes();
    Bytes message = messageOf(operation);
    Bytes block;
    switch (operation.use.scheme) {
        case Scheme::Pkcs1:
            // With a 256-byte modulus the message may take up to 245 bytes. A SHA-256 signature
            // needs 19 + 32 = 51.
            require(message.size() + kPkcs1Overhead <= width, CKR_DATA_LEN_RANGE);
            block = signatureBlock(message, width);
            break;
        case Scheme::Raw:
            require(message.size() <= width, CKR_DATA_LEN_RANGE);
            block = leftPadded(message, width);
            // RSA works modulo the modulus, so a block of the right width can still be too large
            // as a number.
            require(integerOf(block) < operation.key.modulus, CKR_DATA_INVALID);
            break;
        case Scheme::Pss:
            // Matters for CKM_RSA_PKCS_PSS, where the client brings the digest: its length must be
            // that of the hash named in the parameters.
            require(message.size() == hashLength(operation.use.pss.hash), CKR_DATA_LEN_RANGE);
            block = pssEncode(message, operation.use.pss, operation.key.bits());
            break;
        // Not reached through readMechanism with a signing purpose, as the OAEP rule allows
        // encryption and decryption only.
        case Scheme::Oaep: fail(CKR_MECHANISM_INVALID);
    }
    CryptoPP::SecByteBlock signature;
    require(card.applyPrivateKey(operation.cardId, block, width, signature), CKR_DEVICE_ERROR);
    return Bytes(signature.begin(), signature.end());
}

CK_RV finishVerification(CryptoOperation& operation, const Bytes& signature) {
    std::size_t width = operation.key.bytes();
    // Drawn before the signature is looked at, so data of a bad length is reported ahead of a
    // signature of a bad length.
    Bytes message = messageOf(operation);
    if (signature.size() != width) {
        return CKR_SIGNATURE_LEN_RANGE;
    }
    // Without this check, a signature plus the modulus, where it still fits the width, would pass
    // as a second valid form of the same signature.
    if (integerOf(signature) >= operation.key.modulus) {
        return CKR_SIGNATURE_INVALID;
    }
    Bytes recovered = applyPublicKey(operation.key, signature);
    bool good = false;
    switch (operation.use.scheme) {
        case Scheme::Pkcs1:
            require(message.size() + kPkcs1Overhead <= width, CKR_DATA_LEN_RANGE);
            // The expected block is rebuilt and compared whole. Nothing in the recovered block is
            // parsed, so no deviation in its padding can slip through.
            good = recovered == signatureBlock(message, width);
            break;
        case Scheme::Raw:
            require(message.size() <= width, CKR_DATA_LEN_RANGE);
            good = recovered == leftPadded(message, width);
            break;
        case Scheme::Pss:
            require(message.size() == hashLength(operation.use.pss.hash), CKR_DATA_LEN_RANGE);
            good = pssVerify(message, recovered, operation.use.pss, operation.key.bits());
            break;
        case Scheme::Oaep: fail(CKR_MECHANISM_INVALID);
    }
    return good ? CKR_OK : CKR_SIGNATURE_INVALID;
}

Bytes encrypt(CryptoOperation& operation, const Bytes& message) {
    std::size_t width = operation.key.bytes();
    Bytes block;
    switch (operation.use.scheme) {
        case Scheme::Pkcs1:
            require(message.size() + kPkcs1Overhead <= width, CKR_DATA_LEN_RANGE);
            block = encryptionBlock(message, width);
            break;
        case Scheme::Raw:
            require(message.size() <= width, CKR_DATA_LEN_RANGE);
            block = leftPadded(message, width);
            require(integerOf(block) < operation.key.modulus, CKR_DATA_INVALID);
            break;
        case Scheme::Oaep:
            require(message.size() <= oaepCapacity(operation.use.oaep, width), CKR_DATA_LEN_RANGE);
            block = oaepPad(message, operation.use.oaep, width);
            break;
        case Scheme::Pss: fail(CKR_MECHANISM_INVALID);
    }
    return applyPublicKey(operation.key, block);
}

CryptoPP::SecByteBlock decrypt(Card& card, CryptoOperation& operation, const Bytes& ciphertext) {
    std::size_t width = operation.key.bytes();
    // Exactly the modulus width: a ciphertext that lost its leading zeros is refused, not padded.
    require(ciphertext.size() == width, CKR_ENCRYPTED_DATA_LEN_RANGE);
    require(integerOf(ciphertext) < operation.key.modulus, CKR_ENCRYPTED_DATA_INVALID);
    CryptoPP::SecByteBlock block;
    // The block comes back whole (strip flag clear) and is judged here, in
    // constant time, so that a bad block of any kind reads the same.
    require(card.applyPrivateKey(operation.cardId, ciphertext, width, block), CKR_DEVICE_ERROR);
    std::optional<CryptoPP::SecByteBlock> message;
    switch (operation.use.scheme) {
        case Scheme::Pkcs1: message = unpadEncryptionBlock(block); break;
        // Raw results keep the full width, leading zeros included, since there is no padding to
        // show where the data starts.
        case Scheme::Raw: message = block; break;
        case Scheme::Oaep: message = oaepUnpad(block, operation.use.oaep); break;
        case Scheme::Pss: fail(CKR_MECHANISM_INVALID);
    }
    require(message.has_value(), CKR_ENCRYPTED_DATA_INVALID);
    return *message;
}

}  // namespace p11

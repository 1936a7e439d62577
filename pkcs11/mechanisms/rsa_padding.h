// The RSA blocks the module builds and reads around the card's raw
// private-key operation and its own public one.
#pragma once

#include <optional>

#include <cryptopp/secblock.h>
#include <p11-kit/pkcs11.h>

#include "pkcs11/base/bytes.h"

namespace p11 {

// 00 01 FF..FF 00 message, `width` bytes; the message must leave room for
// eight FF bytes.
Bytes signatureBlock(const Bytes& message, std::size_t width);
// 00 02 random nonzero bytes 00 message, `width` bytes.
Bytes encryptionBlock(const Bytes& message, std::size_t width);

// The message of a 00 02 block with at least eight pad bytes, read without
// a branch or a memory access that depends on the block's bytes; nullopt
// when the block is not one.
std::optional<CryptoPP::SecByteBlock> unpadEncryptionBlock(const CryptoPP::SecByteBlock& block);

struct PssParameters {
    CK_MECHANISM_TYPE hash;
    CK_MECHANISM_TYPE mgfHash;
    std::size_t saltLength;
};

// EMSA-PSS for a modulus of `modulusBits`: the encoded message, as many
// bytes as the modulus, from the message's digest.
Bytes pssEncode(const Bytes& digest, const PssParameters& parameters, unsigned modulusBits);
bool pssVerify(const Bytes& digest, const Bytes& encoded, const PssParameters& parameters, unsigned modulusBits);

struct OaepParameters {
    CK_MECHANISM_TYPE hash;  // MGF1 uses the same
    Bytes label;
};

// Largest message for a modulus of `width` bytes.
std::size_t oaepCapacity(const OaepParameters& parameters, std::size_t width);
Bytes oaepPad(const Bytes& message, const OaepParameters& parameters, std::size_t width);
std::optional<CryptoPP::SecByteBlock> oaepUnpad(const CryptoPP::SecByteBlock& block, const OaepParameters& parameters);

}  // namespace p11

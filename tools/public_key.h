// The card's public key objects: DER SubjectPublicKeyInfo of an RSA key.
#pragma once

#include <optional>
#include <string>

#include <cryptopp/rsa.h>

#include "zev2.h"

namespace tool {

// The RSA public key an object holds, or nothing when it holds none.
std::optional<CryptoPP::RSA::PublicKey> decodePublicKey(const ZEVByteArray& object);

// SubjectPublicKeyInfo as DER bytes, or as PEM text ("PUBLIC KEY"), the
// forms `openssl pkey -pubin` reads.
std::string publicKeyDer(const CryptoPP::RSA::PublicKey& key);
std::string publicKeyPem(const CryptoPP::RSA::PublicKey& key);

}  // namespace tool

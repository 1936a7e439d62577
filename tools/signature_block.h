// The block an RSA PKCS #1 v1.5 signature is made of: 00 01, FF bytes,
// 00 and the DigestInfo of the message's digest, as long as the modulus.
// The driver applies the private key to it; the tool builds it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <cryptopp/secblock.h>

namespace tool {

// The digests a signature can name: "sha256", "sha384", "sha512".
const std::vector<std::string>& signatureDigests();

// A ToolError when the modulus is too short for the digest's block.
CryptoPP::SecByteBlock signatureBlock(const std::string& digest, const CryptoPP::SecByteBlock& message,
                                      std::size_t modulusBytes);

}  // namespace tool

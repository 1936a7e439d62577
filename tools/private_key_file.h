// RSA private keys from files, for import: PEM or DER, PKCS #1
// RSAPrivateKey or PKCS #8 PrivateKeyInfo, unencrypted, as `openssl genpkey`
// and `openssl rsa` write them. Crypto++ does the decoding and the checks.
#pragma once

#include <string>

#include <cryptopp/rsa.h>

namespace tool {

// The key in the file, checked to be a consistent RSA key within the
// tool's size limits; a ToolError names the file and the fault otherwise.
CryptoPP::RSA::PrivateKey readPrivateKeyFile(const std::string& path);

}  // namespace tool

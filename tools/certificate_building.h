// X.509 certificates and PKCS #10 requests for a key on the card, built by
// OpenSSL and signed by the card: OpenSSL encodes the part to be signed,
// the card signs it (sha256WithRSAEncryption), and the result is checked
// against the key before it is given out.
#pragma once

#include <functional>
#include <string>

#include <cryptopp/rsa.h>

namespace tool {

// The card's signature (PKCS #1 v1.5, SHA-256) of the bytes given.
using CardSigner = std::function<std::string(const std::string& toBeSigned)>;

// "CN=name, O=firm" (or "/CN=name/O=firm"); a ToolError for a subject
// OpenSSL does not take.
void checkSubject(const std::string& subject);

// DER of a self-signed certificate valid from now for `days` days.
std::string selfSignedCertificate(const CryptoPP::RSA::PublicKey& key, const std::string& subject, int days,
                                  const CardSigner& sign);
// DER of a certification request.
std::string certificateRequest(const CryptoPP::RSA::PublicKey& key, const std::string& subject,
                               const CardSigner& sign);

struct CertificateFacts {
    std::string der;
    std::string publicKeyDer;  // SubjectPublicKeyInfo
    std::string subjectDer, issuerDer, serialDer;
};
// A certificate read from PEM or DER bytes; a ToolError naming `source` when
// it holds none.
CertificateFacts readCertificate(const std::string& bytes, const std::string& source);

std::string certificatePem(const std::string& der);
std::string requestPem(const std::string& der);

}  // namespace tool

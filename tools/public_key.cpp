#include "tools/public_key.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace tool {

std::optional<CryptoPP::RSA::PublicKey> decodePublicKey(const ZEVByteArray& object) {
    if (object.getLength() == 0) {
        return std::nullopt;
    }
    try {
        CryptoPP::RSA::PublicKey key;
        CryptoPP::ArraySource source(object.getContent(), object.getLength(), true);
        key.BERDecode(source);
        return key;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

std::string publicKeyDer(const CryptoPP::RSA::PublicKey& key) {
    std::string der;
    CryptoPP::StringSink sink(der);
    key.DEREncode(sink);
    return der;
}

std::string publicKeyPem(const CryptoPP::RSA::PublicKey& key) {
    std::string body;
    constexpr bool kBreakLines = true;
    constexpr int kPemLineLength = 64;
    CryptoPP::StringSource(publicKeyDer(key), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(body), kBreakLines, kPemLineLength));
    return "-----BEGIN PUBLIC KEY-----\n" + body + "-----END PUBLIC KEY-----\n";
}

}  // namespace tool

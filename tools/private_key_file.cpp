#include "tools/private_key_file.h"

#include <optional>
#include <string_view>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>

#include "tools/file_bytes.h"
#include "tools/key_limits.h"
#include "tools/tool_error.h"

namespace tool {
namespace {

enum class KeySyntax { Pkcs1, Pkcs8, Either };

struct KeyEncoding {
    CryptoPP::SecByteBlock der;
    KeySyntax syntax;
};

ToolError notAKey(const std::string& path) {
    return ToolError(path + ": not an RSA private key in PEM or DER form (PKCS #1 or PKCS #8)");
}

// The DER inside PEM armour, or the file's bytes as they are when there is
// no armour. The label says which syntax the DER has.
KeyEncoding unwrapPem(const std::string& path, const CryptoPP::SecByteBlock& file) {
    std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    constexpr std::string_view kBegin = "-----BEGIN ";
    std::size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos) {
        return {file, KeySyntax::Either};
    }
    std::size_t labelStart = begin + kBegin.size();
    std::size_t labelEnd = text.find("-----", labelStart);
    if (labelEnd == std::string_view::npos) {
        throw notAKey(path);
    }
    std::string_view label = text.substr(labelStart, labelEnd - labelStart);
    std::string endLine = "-----END " + std::string(label) + "-----";
    std::size_t bodyStart = labelEnd + 5;
    std::size_t bodyEnd = text.find(endLine, bodyStart);
    if (bodyEnd == std::string_view::npos) {
        throw notAKey(path);
    }
    std::string_view body = text.substr(bodyStart, bodyEnd - bodyStart);
    if (label == "ENCRYPTED PRIVATE KEY" || body.find("ENCRYPTED") != std::string_view::npos) {
        throw ToolError(path + ": the key is encrypted; write it unencrypted first (openssl pkey -in " + path +
                        " -out PLAIN.pem)");
    }
    KeySyntax syntax;
    if (label == "PRIVATE KEY") {
        syntax = KeySyntax::Pkcs8;
    } else if (label == "RSA PRIVATE KEY") {
        syntax = KeySyntax::Pkcs1;
    } else {
        throw notAKey(path);
    }

    CryptoPP::Base64Decoder decoder;
    decoder.Put(reinterpret_cast<const CryptoPP::byte*>(body.data()), body.size());
    decoder.MessageEnd();
    CryptoPP::SecByteBlock der(static_cast<std::size_t>(decoder.MaxRetrievable()));
    decoder.Get(der.data(), der.size());
    return {der, syntax};
}

// Decodes the whole encoding as one key of the syntax, or gives nothing.
std::optional<CryptoPP::RSA::PrivateKey> decode(const CryptoPP::SecByteBlock& der, KeySyntax syntax) {
    try {
        CryptoPP::RSA::PrivateKey key;
        CryptoPP::ArraySource source(der.data(), der.size(), true);
        if (syntax == KeySyntax::Pkcs8) {
            key.BERDecode(source);
        } else {
            key.BERDecodePrivateKey(source, false, source.MaxRetrievable());
        }
        if (source.MaxRetrievable() != 0) {
            return std::nullopt;  // bytes after the key: not a file a tool wrote
        }
        return key;
    } catch (const CryptoPP::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

CryptoPP::RSA::PrivateKey readPrivateKeyFile(const std::string& path) {
    KeyEncoding encoding = unwrapPem(path, readFileBytes(path));
    std::optional<CryptoPP::RSA::PrivateKey> key;
    if (encoding.syntax != KeySyntax::Pkcs1) {
        key = decode(encoding.der, KeySyntax::Pkcs8);
    }
    if (!key && encoding.syntax != KeySyntax::Pkcs8) {
        key = decode(encoding.der, KeySyntax::Pkcs1);
    }
    if (!key) {
        throw notAKey(path);
    }

    CryptoPP::AutoSeededRandomPool random;
    constexpr unsigned kCheckPrimes = 2;
    if (!key->Validate(random, kCheckPrimes)) {
        throw ToolError(path + ": the key is damaged: its numbers do not form an RSA key");
    }
    unsigned bits = key->GetModulus().BitCount();
    if (bits < kMinimumModulusBits || bits > kMaximumModulusBits) {
        throw ToolError(path + ": the key has " + std::to_string(bits) + " bits; the card takes keys of " +
                        std::to_string(kMinimumModulusBits) + " to " + std::to_string(kMaximumModulusBits) +
                        " bits");
    }
    return *key;
}

}  // namespace tool

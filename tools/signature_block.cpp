#include "tools/signature_block.h"

#include <cstring>

#include <cryptopp/pkcspad.h>
#include <cryptopp/sha.h>

#include "tools/tool_error.h"

namespace tool {
namespace {

// At least eight FF bytes, as PKCS #1 v1.5 asks.
constexpr std::size_t kBlockOverhead = 3 + 8;

template <typename Hash>
CryptoPP::SecByteBlock digestInfo(const CryptoPP::SecByteBlock& message) {
    using Decoration = CryptoPP::PKCS_DigestDecoration<Hash>;
    CryptoPP::SecByteBlock info(Decoration::length + Hash::DIGESTSIZE);
    std::memcpy(info.data(), Decoration::decoration, Decoration::length);
    Hash().CalculateDigest(info.data() + Decoration::length, message.data(), message.size());
    return info;
}

CryptoPP::SecByteBlock digestInfoFor(const std::string& digest, const CryptoPP::SecByteBlock& message) {
    if (digest == "sha256") return digestInfo<CryptoPP::SHA256>(message);
    if (digest == "sha384") return digestInfo<CryptoPP::SHA384>(message);
    if (digest == "sha512") return digestInfo<CryptoPP::SHA512>(message);
    throw ToolError("unknown digest " + digest);
}

}  // namespace

const std::vector<std::string>& signatureDigests() {
    static const std::vector<std::string> digests{"sha256", "sha384", "sha512"};
    return digests;
}

CryptoPP::SecByteBlock signatureBlock(const std::string& digest, const CryptoPP::SecByteBlock& message,
                                      std::size_t modulusBytes) {
    CryptoPP::SecByteBlock info = digestInfoFor(digest, message);
    if (modulusBytes < info.size() + kBlockOverhead) {
        throw ToolError("the key is too short for a " + digest + " signature");
    }
    CryptoPP::SecByteBlock block(modulusBytes);
    std::size_t separator = modulusBytes - info.size() - 1;
    block[0] = 0x00;
    block[1] = 0x01;
    std::memset(block.data() + 2, 0xFF, separator - 2);
    block[separator] = 0x00;
    std::memcpy(block.data() + separator + 1, info.data(), info.size());
    return block;
}

}  // namespace tool

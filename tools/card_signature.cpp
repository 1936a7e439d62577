/*
 * Builds the signature block at the modulus's length, has the driver apply the private key to it,
 * and brings the result back to that fixed length.
 */
#include "tools/card_signature.h"

#include "tools/signature_block.h"
#include "tools/status_text.h"
#include "tools/tool_error.h"

namespace tool {

std::string signOnCard(const CardSession& session, const KeyOnCard& key, const std::string& digest,
                       const CryptoPP::SecByteBlock& message) {
    auto applyPrivateKey = session.operation<ApplyPrivateKeyFunction>(SLOT_APPLY_PRIVATE_KEY);
    CryptoPP::SecByteBlock block = signatureBlock(digest, message, key.modulusBytes());
    const ZEVByteArray input(block.data(), static_cast<uint32_t>(block.size()));
    ZEVByteArray result;
    constexpr int32_t kKeepBlock = 0;
    requireSuccess(applyPrivateKey(session.card(), key.id.c_str(), kKeepBlock, input, result), "ApplyPrivateKey");
    std::size_t length = result.getLength();
    // Keeps the subtraction below from wrapping round. With a 256-byte modulus, a 255-byte result
    // gets one zero byte in front, and a 256-byte result gets none.
    if (length > key.modulusBytes()) {
        throw ToolError("ApplyPrivateKey gave a result longer than the key's modulus");
    }
    // The driver gives the fewest bytes; a signature is as long as the modulus.
    std::string signature(key.modulusBytes() - length, '\0');
    signature.append(reinterpret_cast<const char*>(result.getContent()), length);
    return signature;
}

}  // namespace tool

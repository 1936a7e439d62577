// The private-key operation with a stored key: signing, and decryption with
// the PKCS #1 block taken off on request.
#include <algorithm>

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include "driver/trace.h"
#include "ferrandel.h"
#include "rsa/blinded_private_operation.h"
#include "rsa/companion_id.h"
#include "rsa/integer_bytes.h"
#include "rsa/key_objects.h"
#include "rsa/pkcs1_block.h"
#include "rsa/private_key.h"

namespace {

constexpr const char* kSource = "ApplyPrivateKey";

// Holds every message of a modulus up to 4096 bits; a larger modulus gets a
// buffer of its block's size instead.
constexpr uint32_t kMessageBufferSize = 512;
constexpr unsigned kRandomSeedSize = 32;

// The message inside the block 00 || result, appended to the output; false
// when the block is not valid.
bool appendMessage(const CryptoPP::SecByteBlock& result, ZEVByteArray& output) {
    FERRANDEL_TRACE(kSource, "Pad");
    CryptoPP::SecByteBlock block(result.size() + 1);
    block[0] = 0x00;
    std::copy(result.begin(), result.end(), block.begin() + 1);

    CryptoPP::SecByteBlock message(std::max<std::size_t>(kMessageBufferSize, block.size()));
    std::fill(message.begin(), message.end(), 0x00);
    uint32_t messageLength = static_cast<uint32_t>(message.size());
    if (UnpadPkcs1Block(block.data(), static_cast<int32_t>(block.size()), message.data(),
                        &messageLength) == 0) {
        return false;
    }
    FERRANDEL_TRACE(kSource, "lenBufResponse: %d", static_cast<int32_t>(messageLength));
    output.append(message.data(), messageLength);
    return true;
}

}  // namespace

int32_t ApplyPrivateKey(CardHandle card, const char* objectId, int32_t strip, const ZEVByteArray& input,
                        ZEVByteArray& output) {
    FERRANDEL_TRACE(kSource, "--> ApplyPrivateKey, %s", objectId);
    ZEVByteArray publicKeyObject;
    ZEVByteArray exponentObject;
    try {
        ReadObject(card, objectId, 0, publicKeyObject);
        FERRANDEL_TRACE(kSource, "ReadObject OK");
        CryptoPP::RSAFunction publicKey;
        rsa::decodePublicKeyObject(publicKeyObject, publicKey);
        FERRANDEL_TRACE(kSource, "rsaPublicKey OK");

        char companionId[rsa::kCompanionIdSize];
        if (!rsa::makeCompanionId(objectId, companionId)) {
            return VSC_E_FAILED;
        }
        FERRANDEL_TRACE(kSource, "szOID %s", companionId);
        ReadObject(card, companionId, 1, exponentObject);
        FERRANDEL_TRACE(kSource, "ReadObject OK");
        FERRANDEL_TRACE(kSource, "priExp");

        CryptoPP::TransparentFilter exponentSource;
        rsa::feedObject(exponentSource, exponentObject);
        FERRANDEL_TRACE(kSource, "priExpSink OK");
        CryptoPP::Integer privateExponent;
        privateExponent.BERDecode(exponentSource);

        FERRANDEL_TRACE(kSource, "inStream : %d", static_cast<int32_t>(input.getLength()));
        CryptoPP::Integer inputValue = rsa::integerOf(input);
        FERRANDEL_TRACE(kSource, "input ok ");

        CryptoPP::InvertibleRSAFunction privateKey;
        rsa::rebuildPrivateKey(publicKey.GetModulus(), publicKey.GetPublicExponent(), privateExponent,
                               privateKey);
        FERRANDEL_TRACE(kSource, "rsaPrivateKey.Initialize OK");

        CryptoPP::AutoSeededRandomPool pool(false, kRandomSeedSize);
        FERRANDEL_TRACE(kSource, "AutoSeededRandomPool OK");

        if (inputValue >= privateKey.GetModulus()) {
            return VSC_E_FAILED;
        }
        CryptoPP::Integer resultValue = rsa::blindedPrivateOperation(privateKey, pool, inputValue);
        FERRANDEL_TRACE(kSource, "CalculateInverse OK");

        CryptoPP::SecByteBlock result = rsa::minimalBytesOf(resultValue);
        FERRANDEL_TRACE(kSource, "nLen: %d", static_cast<int32_t>(result.size()));

        if (strip != 0) {
            return appendMessage(result, output) ? VSC_OK : VSC_E_BAD_PADDING;
        }
        FERRANDEL_TRACE(kSource, "No Pad");
        output.append(result.data(), static_cast<uint32_t>(result.size()));
        return VSC_OK;
    } catch (...) {
        return VSC_E_FAILED;
    }
}

// The private-key operation with a stored key: signing, and decryption with
// the PKCS #1 block taken off on request.
#include <algorithm>
#include <memory>
#include <optional>

#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include "rsa/blinded_private_operation.h"
#include "rsa/companion_id.h"
#include "rsa/integer_bytes.h"
#include "rsa/kept_state.h"
#include "rsa/key_objects.h"
#include "rsa/key_operations.h"
#include "rsa/pkcs1_block.h"
#include "rsa/prepared_key.h"
#include "rsa/private_key.h"

namespace rsa {
namespace {

constexpr const char* kSource = "ApplyPrivateKey";

// Holds every message of a modulus up to 4096 bits; a larger modulus gets a
// buffer of its block's size instead.
constexpr uint32_t kMessageBufferSize = 512;
constexpr unsigned kRandomSeedSize = 32;

// The message inside the block 00 || result, appended to the output; false
// when the block is not valid.
bool appendMessage(const store::Tracer& tracer, const CryptoPP::SecByteBlock& result, ZEVByteArray& output) {
    FERRANDEL_TRACE(tracer, kSource, "Pad");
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
    FERRANDEL_TRACE(tracer, kSource, "lenBufResponse: %d", static_cast<int32_t>(messageLength));
    output.append(message.data(), messageLength);
    return true;
}

CryptoPP::RSAFunction publicKeyOf(const ZEVByteArray& publicKeyObject) {
    CryptoPP::RSAFunction publicKey;
    decodePublicKeyObject(publicKeyObject, publicKey);
    return publicKey;
}

// The blinded operation with the prepared key, from a fresh random pool,
// and the result or the message of its block appended to the output.
ApplyResult applyPreparedKey(const store::Tracer& tracer, const PreparedKey& key, HalfWorker& worker, bool strip,
                             const CryptoPP::Integer& inputValue, ZEVByteArray& output) {
    CryptoPP::AutoSeededRandomPool pool(false, kRandomSeedSize);
    FERRANDEL_TRACE(tracer, kSource, "AutoSeededRandomPool OK");

    if (inputValue >= key.modulus) {
        throw Refused("the input is not below the modulus");
    }
    CryptoPP::Integer resultValue = blindedPrivateOperation(key, pool, inputValue, &worker);
    FERRANDEL_TRACE(tracer, kSource, "CalculateInverse OK");

    CryptoPP::SecByteBlock result = minimalBytesOf(resultValue);
    FERRANDEL_TRACE(tracer, kSource, "nLen: %d", static_cast<int32_t>(result.size()));

    if (strip) {
        return appendMessage(tracer, result, output) ? ApplyResult::Applied : ApplyResult::BadPadding;
    }
    FERRANDEL_TRACE(tracer, kSource, "No Pad");
    output.append(result.data(), static_cast<uint32_t>(result.size()));
    return ApplyResult::Applied;
}

}  // namespace

ApplyResult applyPrivateKey(store::Token& token, const store::Tracer& tracer, KeptState& kept, const char* objectId,
                            bool strip, const ZEVByteArray& input, ZEVByteArray& output) {
    ZEVByteArray publicKeyObject;
    ZEVByteArray exponentObject;
    token.readObject(tracer, objectId, publicKeyObject);
    FERRANDEL_TRACE(tracer, kSource, "ReadObject OK");
    // Bytes that a kept key was made from decode; others may fail here.
    std::optional<CryptoPP::RSAFunction> publicKey;
    if (!kept.keys.holdsPublicKey(publicKeyObject)) {
        publicKey = publicKeyOf(publicKeyObject);
    }
    FERRANDEL_TRACE(tracer, kSource, "rsaPublicKey OK");

    char companionId[kCompanionIdSize];
    if (!makeCompanionId(objectId, companionId)) {
        throw Refused("the object id is too long for a companion id");
    }
    FERRANDEL_TRACE(tracer, kSource, "szOID %s", companionId);
    token.readObject(tracer, companionId, exponentObject);
    FERRANDEL_TRACE(tracer, kSource, "ReadObject OK");
    FERRANDEL_TRACE(tracer, kSource, "priExp");

    std::shared_ptr<const PreparedKey> key = kept.keys.find(publicKeyObject, exponentObject);
    CryptoPP::TransparentFilter exponentSource;
    feedObject(exponentSource, exponentObject);
    FERRANDEL_TRACE(tracer, kSource, "priExpSink OK");
    CryptoPP::Integer privateExponent;
    if (!key) {
        privateExponent.BERDecode(exponentSource);
    }

    FERRANDEL_TRACE(tracer, kSource, "inStream : %d", static_cast<int32_t>(input.getLength()));
    CryptoPP::Integer inputValue = integerOf(input);
    FERRANDEL_TRACE(tracer, kSource, "input ok ");

    if (!key) {
        if (!publicKey) {
            publicKey = publicKeyOf(publicKeyObject);  // the kept key went meanwhile
        }
        key = prepareKey(rebuildPrivateKey(publicKey->GetModulus(), publicKey->GetPublicExponent(), privateExponent));
        kept.keys.keep(publicKeyObject, exponentObject, key);
    }
    FERRANDEL_TRACE(tracer, kSource, "rsaPrivateKey.Initialize OK");

    return applyPreparedKey(tracer, *key, kept.halfWorker, strip, inputValue, output);
}

}  // namespace rsa

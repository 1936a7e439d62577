// The card's RSA operations on the token: making a key pair, importing one,
// and the private-key operation with a stored key. A failure is raised as
// an exception; the caller decides what the host is told.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "rsa/kept_state.h"
#include "store/token.h"
#include "store/tracer.h"
#include "zev2.h"

namespace rsa {

// A key or an input that the operation refuses.
class Refused : public std::runtime_error {
public:
    explicit Refused(const char* what) : std::runtime_error(what) {}
};

// Makes a key pair of `bits` bits with the public exponent 17 and stores
// its two objects: the public key object under a new id made with
// `handle`, written into the id buffer, the private exponent under its
// companion id.
void generateKeyPair(store::Token& token, const store::Tracer& tracer, uintptr_t handle, int32_t bits,
                     char* idBuffer);

// The two card objects of a key that a host hands over.
struct KeyPairObjects {
    ZEVByteArray publicKey;
    ZEVByteArray privateExponent;
};

// The values are taken as they come, without a test that they form a key:
// a key that does not shows when it is used.
KeyPairObjects keyPairObjectsOf(const ZEVByteArray& modulus, const ZEVByteArray& privateExponent,
                                const ZEVByteArray& publicExponent);

enum class ApplyResult { Applied, BadPadding };

// Applies the private key stored under `objectId` to `input` and appends
// the result to `output`; with `strip`, only the message that the PKCS #1
// block holds, or BadPadding (output untouched) when the result is no block.
// The key comes from `kept` when its objects are the ones kept there, and
// is kept there when it was rebuilt; its halves may be raised on the
// worker kept there.
ApplyResult applyPrivateKey(store::Token& token, const store::Tracer& tracer, KeptState& kept, const char* objectId,
                            bool strip, const ZEVByteArray& input, ZEVByteArray& output);

}  // namespace rsa

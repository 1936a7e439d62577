/*
 * Stores the public key first because the exponent's id is built from the id that this first store
 * writes into idBuffer.
 */
#include "rsa/key_pair_store.h"

#include "rsa/companion_id.h"
#include "rsa/key_operations.h"
#include "store/add_object.h"

namespace rsa {

void storeKeyPair(store::Token& token, const store::Tracer& tracer, uintptr_t handle,
                  const ZEVByteArray& publicKeyObject, const ZEVByteArray& exponentObject, char* idBuffer) {
    token.addObject(tracer, handle, publicKeyObject, store::kNameAndStore, nullptr, idBuffer);
    char companionId[kCompanionIdSize];
    if (!makeCompanionId(idBuffer, companionId)) {
        throw Refused("no companion id");  // cannot happen for an id the token made
    }
    // companionId fills both id arguments, so idBuffer still holds the public key's id for the
    // caller.
    token.addObject(tracer, handle, exponentObject, store::kNameAndStore, companionId, companionId);
}

}  // namespace rsa

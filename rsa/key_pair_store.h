// Storing a key pair's two objects on the card.
#pragma once

#include <cstdint>

#include "ferrandel.h"

namespace rsa {

// Stores the public key object under a new object id, written into the id
// buffer, then the private-exponent object under "p" + that id. VSC_OK, or
// VSC_E_FAILED as soon as a store fails: a failed second store leaves the
// public key object in place.
int32_t storeKeyPair(CardHandle card, const ZEVByteArray& publicKeyObject,
                     const ZEVByteArray& exponentObject, char* idBuffer);

}  // namespace rsa

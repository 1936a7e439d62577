// Storing a key pair's two objects on the card.
#pragma once

#include <cstdint>

#include "store/token.h"
#include "store/tracer.h"
#include "zev2.h"

namespace rsa {

// Stores the public key object under a new object id, written into the id
// buffer, then the private-exponent object under "p" + that id. A failed
// store is raised at once: a failed second store leaves the public key
// object in place.
void storeKeyPair(store::Token& token, const store::Tracer& tracer, uintptr_t handle,
                  const ZEVByteArray& publicKeyObject, const ZEVByteArray& exponentObject, char* idBuffer);

}  // namespace rsa

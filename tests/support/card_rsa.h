// RSA calls through the driver table, for host tests.
#pragma once

#include <string>

#include "tests/support/driver_host.h"
#include "tests/support/rsa_referee.h"

namespace testing_support {

ZEVByteArray arrayOf(const Bytes& bytes);
Bytes bytesOf(const ZEVByteArray& array);

// Imports n, d, e with PutKeyPair and returns the new id; fails the test
// when the import fails.
std::string importKey(CardHandle card, const Bytes& modulus, const Bytes& privateExponent,
                      const Bytes& publicExponent);
std::string importKey(CardHandle card, const ReferenceKey& key);

struct Applied {
    int32_t status = 0;
    Bytes output;
};

// ApplyPrivateKey with an output array that already holds the prefix.
Applied applyKey(CardHandle card, const std::string& objectId, int32_t strip, const Bytes& input,
                 const Bytes& prefix = {});

Bytes readObject(CardHandle card, const std::string& objectId);
void updateObject(CardHandle card, const std::string& objectId, const Bytes& value);

}  // namespace testing_support

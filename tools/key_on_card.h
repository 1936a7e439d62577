// A key on the card, named by the id of its public key object.
#pragma once

#include <cstddef>
#include <string>

#include <cryptopp/rsa.h>

#include "tools/card_session.h"

namespace tool {

struct KeyOnCard {
    std::string id;
    CryptoPP::RSA::PublicKey publicKey;

    std::size_t modulusBytes() const { return publicKey.GetModulus().ByteCount(); }
    unsigned modulusBits() const { return publicKey.GetModulus().BitCount(); }
};

// The key through GetPublicKey; "no such key" when the id names none.
KeyOnCard findKey(const CardSession& session, const std::string& id);

// The driver's new key id, as the tool prints it; or, when the driver
// failed after it named the key, the two objects it may have left behind
// are removed and the failure reported.
void reportStoredKey(const CardSession& session, int32_t status, const char* idBuffer, const char* operation);

}  // namespace tool

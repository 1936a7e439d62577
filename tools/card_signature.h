// An RSA PKCS #1 v1.5 signature made by the card: the tool builds the block,
// the driver applies the private key (ApplyPrivateKey) to it.
#pragma once

#include <string>

#include <cryptopp/secblock.h>

#include "tools/card_session.h"
#include "tools/key_on_card.h"

namespace tool {

// The signature of the message's digest, as long as the key's modulus; the
// session must be logged in.
std::string signOnCard(const CardSession& session, const KeyOnCard& key, const std::string& digest,
                       const CryptoPP::SecByteBlock& message);

}  // namespace tool

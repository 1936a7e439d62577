// How a PIN or PUK is kept in the token: never the code itself, but a
// salted, slow hash that carries its own parameters.
//
// Stored form: "pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>". The
// iteration count lives in each value, so it can be raised later without
// making older tokens unreadable.
#pragma once

#include <string_view>

#include "zev2.h"

namespace pin {

// The stored form of `code`, with a fresh random salt.
zev::SecureString storedFormOf(std::string_view code);

// Whether `offered` is the code that `stored` holds. A stored value that is
// not in the hash form (a token file edited by hand) is the code itself; one
// in the hash form with parameters this driver does not write (an iteration
// count above its own, another salt or hash length) is damaged and matches
// nothing, at once.
bool matchesStored(std::string_view stored, std::string_view offered);

}  // namespace pin

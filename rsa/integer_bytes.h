// Card bytes and Crypto++ integers: unsigned, big-endian.
#pragma once

#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include "zev2.h"

namespace rsa {

// Leading zero bytes do not change the value; no bytes are the integer 0.
CryptoPP::Integer integerOf(const ZEVByteArray& bytes);

// The fewest bytes that hold the value, at least one: 0 is the byte 00.
CryptoPP::SecByteBlock minimalBytesOf(const CryptoPP::Integer& value);

}  // namespace rsa

// The two card objects of an RSA key.
//
// Public key object: DER SubjectPublicKeyInfo, rsaEncryption with NULL
// parameters, holding the RSAPublicKey (n, e). Private-exponent object: one
// DER INTEGER of d, nothing else. The primes are never stored: they are
// derived again from n, e and d at each use.
#pragma once

#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/rsa.h>

#include "zev2.h"

namespace rsa {

ZEVByteArray encodePublicKeyObject(const CryptoPP::RSAFunction& publicKey);
ZEVByteArray encodePrivateExponentObject(const CryptoPP::Integer& privateExponent);

// Hands a stored object to a decoder, as one message. Bytes after the first
// complete encoding stay unread.
void feedObject(CryptoPP::TransparentFilter& source, const ZEVByteArray& object);

// n and e; throws unless the object is a SubjectPublicKeyInfo of an RSA key.
void decodePublicKeyObject(const ZEVByteArray& object, CryptoPP::RSAFunction& publicKey);

}  // namespace rsa
